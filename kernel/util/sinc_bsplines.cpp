// sinc and the cardinal B-spline.
#include <alloca.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "vexa.h"

extern "C" {

// sin(x)/x with the limit 1 at 0. Below 2^-13 the Taylor series
// 1 - x^2/6 + x^4/120 is accurate to rounding without a sin call; below 2^-26
// the x^4 term no longer changes the sum, below 2^-52 neither does x^2.
double vexa_sinc(double x) {
  constexpr double one_sixth = 1.0 / 6.0;
  constexpr double one_over_120 = 1.0 / 120.0;
  const double a = std::fabs(x);
  if (a >= 0x1p-13) return std::sin(x) / x;
  if (a >= 0x1p-26) {
    const double x2 = x * x;
    return 1.0 - x2 * one_sixth + x2 * x2 * one_over_120;
  }
  if (a >= 0x1p-52) return 1.0 - x * x * one_sixth;
  return 1.0;
}

// Cardinal B-spline N_k of order k on the knots 0, 1, ..., k, by the de Boor-Cox
// recurrence N_{r,i}(x) = ((x - i) N_{r-1,i}(x) + (i + r - x) N_{r-1,i+1}(x)) / (r - 1).
// The spline is symmetric about k/2, so x is first reflected into [0, k/2];
// order 1 is then the indicator of the one unit interval j that holds it.
double vexa_bsplines(int k, double x) {
  if (!(x > 0.0 && x < k)) return 0.0;
  const double e = std::min(x, k - x);
  const int j = static_cast<int>(std::ceil(e)) - 1;

  // scratch[i] holds N_{r,i}(e); only N_{r,0} .. N_{r,k-r} are needed at order r.
  double *scratch = static_cast<double *>(alloca(static_cast<std::size_t>(k) * sizeof(double)));
  std::fill(scratch, scratch + k, 0.0);
  scratch[j] = 1.0;
  for (int r = 2; r <= k; ++r) {
    const double knot_span = r - 1;
    for (int i = 0; i <= k - r; ++i)
      scratch[i] = ((e - i) * scratch[i] + (i + r - e) * scratch[i + 1]) / knot_span;
  }
  return scratch[0];
}

}  // extern "C"
