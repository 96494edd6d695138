// The ghost rows of a distributed grid: the 2m+1 grid rows of dimension 0
// that follow a rank's slab (cyclically), which the window supports of the
// rank's nodes reach. They belong to the next ranks; a slab thinner than the
// support draws them from several.
#pragma once

#include <cstddef>

#include "vexa_mpi.h"

namespace vexa::detail::mpi {

// Builds plan->exchange, plan->send_rows and plan->exchange_buffer from the
// slab layout (every rank knows every slab, so no message is needed).
void plan_ghost_exchange(vexa_mpi_plan *plan);
void release_ghost_exchange(vexa_mpi_plan *plan);

// Forward: every rank's ghost rows become copies of the rows they stand for.
void fill_ghost_rows(vexa_mpi_plan *plan);

// Adjoint: every rank's ghost rows are added into the rows they stand for.
void add_ghost_rows(vexa_mpi_plan *plan);

// The rank whose slab holds grid row `row` of dimension 0 (0 <= row < n0).
int owner_of_row(const vexa_mpi_plan *plan, int row);

// Elements of one grid row of dimension 0.
std::size_t row_length(const vexa_mpi_plan *plan);

// Where ghost row i (the row i after the slab) is stored in plan->ghost: the
// rows are kept in the order they arrive, grouped by the rank that sends
// them, so that the exchange reads and writes them in place.
const int *ghost_positions(const vexa_mpi_plan *plan);

}  // namespace vexa::detail::mpi
