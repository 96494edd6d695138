// The window of a tolerance plan (vexa_init_eps without a table flag that
// needs the Kaiser-Bessel window): the exponential of a semicircle on the
// same 2m+2 support points per dimension (util/semicircle.hpp), which
// reaches a given error with a smaller m, its values from a polynomial fit
// per dimension to the plan's accuracy, and its deconvolution factors by
// quadrature. The plan's field `window` holds it; the guru inits leave the
// field null and keep the Kaiser-Bessel window.
#pragma once

#include "util/window_fit.hpp"
#include "vexa.h"
#include "vexa/padded_fft.hpp"

namespace vexa::detail::core {

struct ToleranceWindow {
  int d;
  double *beta;            // shape per dimension
  const WindowFit **fit;   // fit per dimension; dimensions of equal shape share one
  WindowFit *fits;         // the distinct fits
  int fit_count;
  // FFTs of the padded grid in 2-d and 3-d (grid_a -> grid_b forward,
  // grid_b -> grid_a transposed), made next to the plan's FFTW plans. A
  // direction without one (none made, FFTW refused it, or a measured plan
  // found FFTW's full plan faster) runs the full FFT.
  bool has_padded_forward;
  bool has_padded_backward;
  PaddedFft padded_forward;
  PaddedFft padded_backward;
};

// The window for cut-off m on grids of lengths n[t] for bandwidths N[t],
// its values fitted to `accuracy` (relative to a row's peak).
ToleranceWindow *make_tolerance_window(int d, const int *N, const int *n, int m,
                                       double accuracy);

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

// The plan's padded FFT of one direction when it has one that still fits its
// grids and lengths, otherwise null (the caller runs FFTW's full plan).
const PaddedFft *padded_fft(const vexa_plan *p, bool transposed);

inline const ToleranceWindow *tolerance_window(const vexa_plan *p) {
  return static_cast<const ToleranceWindow *>(p->window);
}

// vexa_init_guru with the tolerance window fitted to window_accuracy.
void init_tolerance_plan(vexa_plan *plan, int d, const int *N, int M, const int *n, int m,
                         unsigned int flags, unsigned int fft_flags, double window_accuracy);

// row[i] = 1 / Phi_t(2 pi (i - N_t/2) / n_t), i = 0 ... N_t - 1.
void tolerance_deconvolution_row(const vexa_plan *p, int t, double *row);

}  // namespace vexa::detail::core
