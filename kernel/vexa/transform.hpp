// Internal entry points of the fast transform.
#pragma once

#include "vexa.h"
#include "vexa/tolerance_window.hpp"

namespace vexa::detail {

// The grids of a run: g_hat, written by the deconvolution (read by the
// transposed one), and g, read (forward) or written (adjoint) by the window
// step. A one-dimensional tolerance plan transforms in place in grid_b;
// every other plan runs FFTW's plans between grid_a and grid_b. Computed
// per run from the plan, never stored by it, so that a run writes nothing
// into the plan.
struct RunGrids {
  fftw_complex *g_hat;
  fftw_complex *g;
};

inline RunGrids run_grids(const vexa_plan *p) {
  const bool in_line = p->d == 1 && core::line_fft(p, false);
  return {in_line ? p->grid_b : p->grid_a, p->grid_b};
}

// The d-dimensional pipeline (step D, FFT, window step visited point by
// point) for a plan whose window fits, whatever its dimension. vexa_trafo
// and vexa_adjoint use it for d >= 4.
void trafo_general(vexa_plan *plan);
void adjoint_general(vexa_plan *plan);

// Window step of PRE_FULL_PSI over the stored products on grid g, visiting
// node order[2k+1] at step k (natural order when order is null). A node without
// stored entries (NaN or infinite, or the table not filled yet) gets a NaN
// sample and adds nothing to the grid.
void stored_products_step(const vexa_plan *plan, fftw_complex *g, bool adjoint, const int *order);

}  // namespace vexa::detail
