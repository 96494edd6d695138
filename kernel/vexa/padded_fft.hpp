// Multi-dimensional FFT of an oversampled grid that skips the padding.
//
// Along dimension t only N_t (even) of the n_t grid positions carry
// coefficients: the first N_t/2 (frequencies 0, 1, ...) and the last N_t/2
// (the negative ones), the deconvolution's layout. A row-column FFT done one
// dimension at a time then needs, in the pass along dimension t, only the
// lines whose earlier indices (dimensions s < t) lie in those kept ranges:
//
// - forward (coefficients to grid): passes t = d-1, ..., 0; lines with an
//   earlier index in the padding are still zero when their pass comes, and
//   stay zero, so they are written as zeros instead of transformed;
// - transposed (grid to coefficients): passes t = 0, ..., d-1; only the
//   kept positions of the result are read afterwards, and a line with an
//   earlier index in the padding contributes to none of them.
//
// In both the pass along t covers prod_{s<t} N_s prod_{s>t} n_s lines
// instead of n_total / n_t: at sigma = 2 a quarter (2-d) and about 40%
// (3-d) fewer line transforms. The forward result equals the full FFT's up
// to rounding everywhere; the transposed one at the kept positions only
// (the other entries of the output are left as working values).
#pragma once

#include <fftw3.h>

namespace vexa::detail::core {

struct PaddedFft {
  int d = 0;
  int n[3] = {1, 1, 1};
  int N[3] = {1, 1, 1};
  bool transposed = false;
  bool in_place = false;
  fftw_complex *in = nullptr, *out = nullptr;
  // Pass along dimension t: one plan for one corner block of the kept
  // ranges of dimensions s < t (all blocks share its shape).
  fftw_plan pass[3] = {nullptr, nullptr, nullptr};
};

// Plans the passes for in (read) and out (written; may equal in), lengths
// n[t] >= N[t] >= 2 with N[t] even, 1 <= d <= 3, FFTW sign and planner
// flags (FFTW_MEASURE overwrites both arrays, as FFTW's planners do). Returns
// false (nothing left to destroy) for other sizes or when FFTW refuses a
// pass. transposed selects the pass order and pruning above.
bool make_padded_fft(PaddedFft &plan, int d, const int *n, const int *N, fftw_complex *in,
                     fftw_complex *out, int sign, unsigned flags, bool transposed);
void execute_padded_fft(const PaddedFft &plan);
void destroy_padded_fft(PaddedFft &plan);

}  // namespace vexa::detail::core
