// Modified Bessel function of the first kind, order zero.
//
// Both branches sum series of positive terms in extended precision, so the
// result is I0 correctly rounded to within a unit or two of the last place
// of a double:
//   |x| <= 30:  I0(x) = sum_k (x^2/4)^k / (k!)^2
//   |x| >  30:  I0(x) = e^x / sqrt(2 pi x) * sum_k ((2k-1)!!)^2 / (k! (8x)^k),
// the asymptotic series, whose smallest term near k = 2|x| is below e^(-2|x|)
// (under 1e-26 here), so it is truncated long before it diverges.
#include <cmath>

#include "vexa.h"

namespace {

constexpr long double tolerance = 1e-21L;
constexpr int max_terms = 400;

long double power_series(long double x) {
  const long double q = 0.25L * x * x;
  long double term = 1.0L;
  long double sum = 1.0L;
  for (int k = 1; k < max_terms; ++k) {
    term *= q / (static_cast<long double>(k) * k);
    sum += term;
    if (term < tolerance * sum) break;
  }
  return sum;
}

long double asymptotic_series(long double x) {
  long double term = 1.0L;
  long double sum = 1.0L;
  for (int k = 1; k < max_terms; ++k) {
    const long double odd = 2.0L * k - 1.0L;
    term *= odd * odd / (8.0L * k * x);
    sum += term;
    if (term < tolerance * sum) break;
  }
  // e^x split in two halves so that I0 stays finite where e^x alone overflows.
  const long double half = std::exp(0.5L * x);
  return half * (half * sum / std::sqrt(2.0L * 3.14159265358979323846264338327950288L * x));
}

}  // namespace

extern "C" double vexa_bessel_i0(double x) {
  const double ax = std::fabs(x);
  if (ax == 0.0) return 1.0;
  if (std::isnan(ax)) return ax;
  const long double value = ax <= 30.0 ? power_series(ax) : asymptotic_series(ax);
  return static_cast<double>(value);
}
