// Internal entry points of the fast transform.
#pragma once

#include "vexa.h"

namespace vexa::detail {

// The d-dimensional pipeline (step D, FFT, window step visited point by
// point) for a plan whose window fits, whatever its dimension. vexa_trafo
// and vexa_adjoint use it for d >= 4.
void trafo_general(vexa_plan *plan);
void adjoint_general(vexa_plan *plan);

// Window step of PRE_FULL_PSI over the stored products, visiting node
// order[2k+1] at step k (natural order when order is null). A node without
// stored entries (NaN or infinite, or the table not filled yet) gets a NaN
// sample and adds nothing to the grid.
void stored_products_step(vexa_plan *plan, bool adjoint, const int *order);

}  // namespace vexa::detail
