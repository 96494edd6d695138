// Multi-dimensional FFT of an oversampled grid that skips the padding.
//
// Along dimension t only N_t (even) of the n_t grid positions carry
// coefficients: the first N_t/2 (frequencies 0, 1, ...) and the last N_t/2
// (the negative ones), the deconvolution's layout. A row-column FFT done one
// dimension at a time then needs, in each pass, only the lines whose indices
// in the dimensions not yet transformed (forward) or already transformed
// back (transposed) lie in those kept ranges:
//
// - forward (coefficients to grid): lines with an index in the padding of a
//   dimension whose pass is still to come are zero, and stay zero, so they
//   are written as zeros instead of transformed;
// - transposed (grid to coefficients): only the kept positions of the result
//   are read afterwards, and a line with an index in the padding of a
//   dimension already transformed contributes to none of them.
//
// The pass order decides which passes are pruned. With the outer dimensions
// pruned (the default) the forward passes run t = 0, ..., d-1 and the pass
// along t covers prod_{s<t} n_s prod_{s>t} N_s lines; the strided passes,
// the expensive ones, are the short ones, and the contiguous last pass is
// full. With the inner dimensions pruned the forward passes run t = d-1,
// ..., 0 over prod_{s<t} N_s prod_{s>t} n_s lines. The transposed passes run
// in the opposite order. Either way, at sigma = 2 a quarter (2-d) and about
// 40% (3-d) fewer line transforms than n_total / n_t per pass. The forward
// result equals the full FFT's up to rounding everywhere; the transposed one
// at the kept positions only (the other entries of the output are left as
// working values).
#pragma once

#include <fftw3.h>

#include <cstddef>

#include "vexa/fftw_of.hpp"

namespace vexa::detail::core {

enum class PrunedPasses { outer, inner };

// For grids of Real (double or float) complex values.
template <typename Real>
struct BasicPaddedFft {
  using Fftw = FftwOf<Real>;
  int d = 0;
  int n[3] = {1, 1, 1};
  int N[3] = {1, 1, 1};
  bool transposed = false;
  bool in_place = false;
  PrunedPasses pruned = PrunedPasses::outer;
  typename Fftw::complex *in = nullptr, *out = nullptr;
  // Pass along dimension t: one plan for one corner block of the kept
  // ranges of the dimensions it prunes (all blocks share its shape).
  typename Fftw::plan pass[3] = {nullptr, nullptr, nullptr};
  // Made in pieces (pieces > 1): pass[t] covers `chunk[t]` lines of the
  // pass's outermost loop, from `full[t]` starts chunk[t] * stride[t]
  // elements apart, and tail[t] the rest of the loop (null: none), so that
  // the pieces of a pass can run on different threads. The pieces depend on
  // the lengths only, never on the threads that run them.
  int pieces = 1;
  int chunk[3] = {0, 0, 0};
  int full[3] = {0, 0, 0};
  std::ptrdiff_t stride[3] = {0, 0, 0};
  typename Fftw::plan tail[3] = {nullptr, nullptr, nullptr};
};

using PaddedFft = BasicPaddedFft<double>;

// Plans the passes for in (read) and out (written; may equal in), lengths
// n[t] >= N[t] >= 2 with N[t] even, 1 <= d <= 3, FFTW sign and planner
// flags (FFTW_MEASURE overwrites both arrays, as FFTW's planners do). Returns
// false (nothing left to destroy) for other sizes or when FFTW refuses a
// pass. transposed and pruned select the pass order and pruning above.
// pieces > 1 cuts every pass into about that many pieces (PaddedFft).
// Instantiated for double and float.
template <typename Real>
bool make_padded_fft(BasicPaddedFft<Real> &plan, int d, const int *n, const int *N,
                     typename FftwOf<Real>::complex *in, typename FftwOf<Real>::complex *out,
                     int sign, unsigned flags, bool transposed,
                     PrunedPasses pruned = PrunedPasses::outer, int pieces = 1);
template <typename Real>
void execute_padded_fft(const BasicPaddedFft<Real> &plan);
// The same with the pieces of each pass on up to `threads` threads; the
// result is that of execute_padded_fft on the same plan, bit for bit.
template <typename Real>
void execute_padded_fft(const BasicPaddedFft<Real> &plan, int threads);
template <typename Real>
void destroy_padded_fft(BasicPaddedFft<Real> &plan);

}  // namespace vexa::detail::core
