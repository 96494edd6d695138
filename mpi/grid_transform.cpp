// Precompute, trafo and adjoint of the distributed-grid plan: the core's
// three steps (deconvolution D, FFT, window step B) on slabs. D goes with
// the coefficients' exchange to and from FFTW's transposed spectrum. B is
// the core's window step, run by the rank's engine plan on the slab and the
// ghost rows after it, which hold every row its nodes' supports reach. The
// FFT runs line passes around one global transpose (grid_fft.hpp).
#include <cstddef>
#include <cstring>

#include "coefficient_exchange.hpp"
#include "ghost_rows.hpp"
#include "grid_fft.hpp"
#include "util/complex.hpp"
#include "util/grid_cell.hpp"
#include "util/memory.hpp"
#include "vexa/slab_engine.hpp"
#include "vexa_mpi.h"

namespace {

using vexa::detail::as_complex;
using vexa::detail::complex;
using namespace vexa::detail::mpi;

vexa_plan *engine_of(const vexa_mpi_plan *p) {
  return static_cast<vexa_plan *>(p->engine);
}

// Whether node j goes to the engine: its support starts in this rank's slab
// (the first support row of its cell, periodically reduced as in the serial
// plans), or it has none (a coordinate that is not finite: the engine gives
// it a NaN sample and no share in the adjoint). Nodes given to the wrong
// rank (see vexa_mpi_plan_check) stay out: sample 0, no share in the
// adjoint, and the block is never left.
bool engine_holds(const vexa_mpi_plan *p, const double *x) {
  if (!vexa::detail::finite_node(x, p->d)) return true;
  vexa::detail::GridCell cell;
  vexa::detail::grid_cell(x[0], p->n[0], p->m, cell);
  return cell.start >= p->slab_start && cell.start < p->slab_start + p->slab_rows;
}

// The ghost rows between their exchange order in plan->ghost and their
// places after the slab in the block.
void ghosts_to_block(const vexa_mpi_plan *p) {
  const std::size_t length = row_length(p);
  const int *position = ghost_positions(p);
  for (int i = 0; i < p->ghost_rows; ++i)
    std::memcpy(p->grid + (static_cast<std::size_t>(p->slab_rows) + i) * length,
                p->ghost + static_cast<std::size_t>(position[i]) * length,
                sizeof(fftw_complex) * length);
}

void block_to_ghosts(const vexa_mpi_plan *p) {
  const std::size_t length = row_length(p);
  const int *position = ghost_positions(p);
  for (int i = 0; i < p->ghost_rows; ++i)
    std::memcpy(p->ghost + static_cast<std::size_t>(position[i]) * length,
                p->grid + (static_cast<std::size_t>(p->slab_rows) + i) * length,
                sizeof(fftw_complex) * length);
}

void clear(fftw_complex *a, std::size_t count) {
  std::memset(a, 0, count * sizeof(fftw_complex));
}

// The window step of the engine's nodes on the block, if this rank has any.
void window_step(const vexa_mpi_plan *p, bool adjoint) {
  const vexa_plan *engine = engine_of(p);
  if (p->precomputed && engine->M_total > 0)
    vexa_internal_slab_step(engine, p->grid, p->slab_start, adjoint ? 1 : 0);
}

}  // namespace

extern "C" {

void vexa_mpi_plan_precompute(vexa_mpi_plan *p) {
  vexa_plan *engine = engine_of(p);
  const int d = p->d;
  int held = 0;
  for (int j = 0; j < p->M_total; ++j) {
    const double *xj = p->x + static_cast<std::size_t>(j) * d;
    if (!engine_holds(p, xj)) continue;
    std::memcpy(engine->x + static_cast<std::size_t>(held) * d, xj, sizeof(double) * d);
    p->engine_nodes[held++] = j;
  }
  engine->M_total = held;
  vexa_precompute_one_psi(engine);
  p->precomputed = 1;
}

void vexa_mpi_plan_trafo(vexa_mpi_plan *p) {
  spread_coefficients(p);
  forward_grid_fft(p);
  fill_ghost_rows(p);
  ghosts_to_block(p);
  window_step(p, false);
  complex *f = as_complex(p->f);
  for (int j = 0; j < p->M_total; ++j) f[j] = 0.0;
  if (!p->precomputed) return;
  const vexa_plan *engine = engine_of(p);
  const complex *engine_f = as_complex(engine->f);
  for (int k = 0; k < engine->M_total; ++k) f[p->engine_nodes[k]] = engine_f[k];
}

void vexa_mpi_plan_adjoint(vexa_mpi_plan *p) {
  const std::size_t length = row_length(p);
  clear(p->grid, static_cast<std::size_t>(p->slab_rows + p->ghost_rows) * length);
  if (p->precomputed) {
    vexa_plan *engine = engine_of(p);
    const complex *f = as_complex(p->f);
    complex *engine_f = as_complex(engine->f);
    for (int k = 0; k < engine->M_total; ++k) engine_f[k] = f[p->engine_nodes[k]];
  }
  window_step(p, true);
  block_to_ghosts(p);
  add_ghost_rows(p);
  backward_grid_fft(p);
  gather_coefficients(p);
}

}  // extern "C"
