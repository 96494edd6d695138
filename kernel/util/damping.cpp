// Damping factors for the coefficients of a bandwidth-N expansion, meant for
// indices kk = -N/2 ... N/2 - 1: Fejer, Jackson of orders 2 and 4, Sobolev and
// multiquadric. All but the Fejer factor are a base function taken at |kk|
// plus the same at |kk + 1|.
#include "util/damping.hpp"

#include <cmath>
#include <cstdlib>

#include "vexa.h"

namespace vexa::detail {

// Gives 1 at c = 0, and the two cubics meet at c = d/2, where both equal g * (d^3/8 - d/2). There
// is no cut-off past c = d: r = -2 already yields -6g, so callers must keep c <= d.
double jackson2_base(double c, double d) {
  const double g = 1.0 / (d * (d * d / 2.0 + 1.0));
  if (c < d / 2.0) return 1.0 + g * (3.0 * c * c * c - 3.0 * d * c * c - 3.0 * c);
  const double r = d - c;
  return g * r * (r * r - 1.0);
}

double jackson4_base(double c, double e) {
  const double F = c / e;
  const double e2 = e * e, e3 = e2 * e, e4 = e3 * e, e5 = e4 * e, e6 = e5 * e, e7 = e6 * e;
  const double o = 1.0 / (2416.0 * e7 + 1120.0 * e5 + 784.0 * e3 + 720.0 * e);
  const double c2 = c * c, c3 = c2 * c, c4 = c3 * c, c5 = c4 * c, c6 = c5 * c, c7 = c6 * c;
  // The leading 1 stands outside the bracket, so c = 0 gives exactly 1; the next two pieces carry
  // their constant term inside it.
  if (F < 1.0)
    return 1.0 + o * (35.0 * c7 - 140.0 * e * c6 - 490.0 * c5 + (560.0 * e3 + 1400.0 * e) * c4 +
                      1715.0 * c3 - (1680.0 * e5 + 2240.0 * e3 + 2940.0 * e) * c2 - 1260.0 * c);
  if (F < 2.0)
    return o * (-21.0 * c7 + 252.0 * e * c6 + (294.0 - 1176.0 * e2) * c5 + 2520.0 * (e3 - e) * c4 +
                (7840.0 * e2 - 1960.0 * e4 - 1029.0) * c3 +
                (5292.0 * e - 10080.0 * e3 - 504.0 * e5) * c2 +
                (3920.0 * e4 - 392.0 * e6 - 8232.0 * e2 + 756.0) * c +
                (2472.0 * e7 + 336.0 * e5 + 3528.0 * e3 - 1296.0 * e));
  if (F < 3.0)
    return o * (7.0 * c7 - 140.0 * e * c6 + (1176.0 * e2 - 98.0) * c5 +
                (1400.0 * e - 5320.0 * e3) * c4 + (13720.0 * e4 - 7840.0 * e2 + 343.0) * c3 +
                (21280.0 * e3 - 19320.0 * e5 - 2940.0 * e) * c2 +
                (12152.0 * e6 - 27440.0 * e4 + 8232.0 * e2 - 252.0) * c +
                (12880.0 * e5 - 1112.0 * e7 - 7448.0 * e3 + 720.0 * e));
  if (F < 4.0) {
    // q is the distance to the end of the support, and the product vanishes at q = 0, 1, 2 and 3.
    // For N = 32, e = 4.75: c = 16 gives q = 3 and the value 0, c = 15 gives q = 4 and 5040 * o.
    const double q = 4.0 * e - c, q2 = q * q;
    return o * q * (q2 - 1.0) * (q2 - 4.0) * (q2 - 9.0);
  }
  return 0.0;
}

}  // namespace vexa::detail

namespace {

double sobolev_base(double mu, int j) {
  // Zero is set apart because pow(0, -2 mu) is infinite for mu > 0.
  return j == 0 ? 1.0 : std::pow(static_cast<double>(j), -2.0 * mu);
}

}  // namespace

extern "C" {

double vexa_modified_fejer(int N, int kk) {
  const double n = static_cast<double>(N);
  const int n_squared = N * N;
  // For N = 4 this is 0.03125 at kk = -2 and 1, and 0.09375 at kk = -1 and 0.
  return 2.0 * (1.0 - std::fabs(2.0 * kk + 1.0) / n) / static_cast<double>(n_squared);
}

double vexa_modified_jackson2(int N, int kk) {
  // The largest distance, N/2, falls on the zero at r = 1. For N = 8, d = 5 and kk = -4 keeps only
  // the base at 3, 6/67.5.
  const double d = N / 2.0 + 1.0;
  return vexa::detail::jackson2_base(std::abs(kk), d) +
         vexa::detail::jackson2_base(std::abs(kk + 1), d);
}

double vexa_modified_jackson4(int N, int kk) {
  const double e = (N / 2.0 + 3.0) / 4.0;
  return vexa::detail::jackson4_base(std::abs(kk), e) +
         vexa::detail::jackson4_base(std::abs(kk + 1), e);
}

double vexa_modified_sobolev(double mu, int kk) {
  return sobolev_base(mu, std::abs(kk)) + sobolev_base(mu, std::abs(kk + 1));
}

double vexa_modified_multiquadric(double mu, double c, int kk) {
  const int k0 = kk * kk, k1 = (kk + 1) * (kk + 1);
  // At kk = 0 and kk = -1 one square is 0, so with mu > 0 a finite result needs a nonzero c.
  return std::pow(k0 + c * c, -mu) + std::pow(k1 + c * c, -mu);
}

}  // extern "C"
