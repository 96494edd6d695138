// The window of a tolerance plan (vexa_init_eps without a table flag that
// needs the Kaiser-Bessel window): the exponential of a semicircle on the
// same 2m+2 support points per dimension (util/semicircle.hpp), which
// reaches a given error with a smaller m, its values from a polynomial fit
// per dimension to the plan's accuracy, and its deconvolution factors by
// quadrature. The plan's field `window` holds it; the guru inits leave the
// field null and keep the Kaiser-Bessel window.
#pragma once

#include <cstddef>

#include "util/window_fit.hpp"
#include "vexa.h"
#include "vexa/padded_fft.hpp"

namespace vexa::detail::core {

// The window's shape and its fits, fixed at init.
struct WindowShape {
  int d;
  double *beta;           // shape per dimension
  const WindowFit **fit;  // fit per dimension; dimensions of equal shape share one
  WindowFit *fits;        // the distinct fits
  int fit_count;
};

// Without a table and with SORT_NODES: the coordinates in the sorted order,
// copied by the precomputation (ready), so that the window step reads them
// in sequence rather than all over x.
struct SortedNodes {
  double *nodes;
  bool ready;
};

// How the runs transform the grid, made next to the plan's FFTW plans.
struct FftPaths {
  // A two-dimensional plan with sorted nodes whose FFT runs in place has no
  // free grid for the window step's ring of slabs: a block of its own for
  // the L slabs of a band (a few hundred KB against a second grid), of
  // ring_capacity complex values; null otherwise.
  double *ring;
  std::size_t ring_capacity;
  // FFTs of the padded grid in 2-d and 3-d (grid_a -> grid_b forward,
  // grid_b -> grid_a transposed). A direction without one (none made, FFTW
  // refused it, or a measured plan found FFTW's full plan faster) runs the
  // full FFT.
  bool has_padded_forward;
  bool has_padded_backward;
  PaddedFft padded_forward;
  PaddedFft padded_backward;
  // In one dimension: FFTs in place in grid_b (line_grid), where FFTW's
  // estimated plans of long lines run 1.3-1.9 times as fast as out of place
  // (n = 1.5 ... 2 10^6 measured); null where FFTW refused one.
  fftw_plan line_forward;
  fftw_plan line_backward;
  fftw_complex *line_grid;
};

// The plan state of the tolerance window, by stage: shape and fits (init),
// sorted nodes (precompute), FFT paths (init, next to the FFTW plans).
struct ToleranceWindow {
  WindowShape shape;
  SortedNodes sorted;
  FftPaths fft;
};

// The window's fit of a plan made for a requested error eps is accurate to
// this share of eps.
inline constexpr double tolerance_fit_share = 0.05;

// The window for cut-off m on grids of lengths n[t] for bandwidths N[t],
// its values fitted to `accuracy` (relative to a row's peak).
ToleranceWindow *make_tolerance_window(int d, const int *N, const int *n, int m, double accuracy);

// Frees a window made by make_tolerance_window (its padded and line FFTs
// too); null is ignored.
void destroy_tolerance_window(ToleranceWindow *w);

// Window rows in table order, 2m+2 values for entry j d + t of M nodes x on
// grids of lengths n[t], from the fits (one per dimension) at the nodes'
// exact offsets in their cells; a coordinate that is not finite gets the
// row of offset 0.
void fitted_table_rows(const double *x, int M, int d, const int *n, int m,
                       const WindowFit *const *fits, double *rows);

// row[i] = 1 / Phi(2 pi (i - N/2) / n), i = 0 ... N - 1, for the window of
// cut-off m and shape beta: one dimension's deconvolution factors.
void semicircle_deconvolution_row(int N, int n, int m, double beta, double *row);

// With SORT_NODES and no table: room for the sorted copy of the nodes.
void reserve_sorted_nodes(vexa_plan *p);

// The ring block of a two-dimensional plan with SORT_NODES whose FFT runs
// in place (ToleranceWindow::ring); other plans get none.
void reserve_ring(vexa_plan *p);

// Low key bits a tolerance plan's sort leaves out: cells in blocks of
// 2^bits along the last dimension, up to half the window's row (the
// block's nodes still share most of their support), where that saves the
// sort a pass over its buckets (keys of more than 22 bits); 0 elsewhere.
int coarse_order_bits(const vexa_plan *p);

// After the plan's nodes were sorted: the copy in that order.
void copy_sorted_nodes(vexa_plan *p);

// Sorts the plan's nodes on the coarse cells (coarse_order_bits) and, where
// there is room for it, writes the copy in the same passes.
void sort_sorted_nodes(vexa_plan *p);

// The sorted copy when it is ready, else null.
inline const double *sorted_nodes(const vexa_plan *p) {
  const ToleranceWindow *w = static_cast<const ToleranceWindow *>(p->window);
  return w && w->sorted.ready ? w->sorted.nodes : nullptr;
}

// Frees the plan's window (its padded FFTs first) and leaves the field null.
void release_tolerance_window(vexa_plan *p);

// Plans the padded FFTs of a tolerance plan of dimension 2 or 3 whose grids
// and FFTW plans exist, with the plan's fft_flags; other plans get none.
// With planner flags other than FFTW_ESTIMATE (the caller pays for measured
// plans) a 2-d plan keeps the padded FFT of a direction only where one timed
// run on the plan's grids beats FFTW's full plan: a measured full 2-d plan
// can beat the padded passes. The grids are overwritten, as FFTW's planners
// do.
void make_padded_ffts(vexa_plan *p);

// In one dimension, the in-place FFTs of a tolerance plan whose grids and
// FFTW plans exist; other plans get none.
void make_line_ffts(vexa_plan *p);

// The in-place FFT of one direction while it still fits the plan's grid,
// otherwise null (the caller runs FFTW's out-of-place plan).
fftw_plan line_fft(const vexa_plan *p, bool backward);

// The plan's padded FFT of one direction when it has one that still fits its
// grids and lengths, otherwise null (the caller runs FFTW's full plan).
const PaddedFft *padded_fft(const vexa_plan *p, bool transposed);

// Whether padded passes planned for a direction still fit the plan's grids
// and lengths (a plan whose grids or lengths were changed afterwards takes
// the full FFT).
bool fits_plan(const PaddedFft &fft, const vexa_plan *p, bool transposed);

inline const ToleranceWindow *tolerance_window(const vexa_plan *p) {
  return static_cast<const ToleranceWindow *>(p->window);
}

// vexa_init_guru with the tolerance window fitted to window_accuracy.
void init_tolerance_plan(vexa_plan *plan, int d, const int *N, int M, const int *n, int m,
                         unsigned int flags, unsigned int fft_flags, double window_accuracy);

// row[i] = 1 / Phi_t(2 pi (i - N_t/2) / n_t), i = 0 ... N_t - 1.
void tolerance_deconvolution_row(const vexa_plan *p, int t, double *row);

}  // namespace vexa::detail::core
