// The accuracy a single-precision plan can reach: float rounding in the
// FFT, the deconvolution and the window sums adds a relative l2 error that
// depends little on the lengths (it grows like the square root of log n).
#pragma once

namespace vexa::detail {

// The rounding error of a float plan in d dimensions, relative l2, as
// measured with m = 5 and 7 at sigma = 2 (uniformly random nodes and
// coefficients; 1-d N = 4096: 2.4e-7 and 3.0e-7, 2-d 512^2: 3.3e-7 and
// 4.6e-7, 3-d 64^3: 9.0e-7 and 9.4e-7, the larger of both directions): the
// window sums of (2m+2)^d float products dominate. In 3-d the sweep of
// the tests (16 x 12 x 20) needs the margin above that.
inline double single_rounding(int d) {
  return d <= 1 ? 3e-7 : d == 2 ? 4.5e-7 : 1.5e-6;
}

// The smallest eps a float plan accepts: three times its rounding, so that
// the window keeps at least a third of eps.
inline double single_floor(int d) {
  return 3.0 * single_rounding(d);
}

}  // namespace vexa::detail
