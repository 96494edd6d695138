// The exact sign of the orientation determinant p . (a x b), for the cases
// the floating-point filter in mesh.hpp cannot decide.
//
// The determinant is a sum of six products of three coordinates. Each product
// is split without error into four doubles (two error-free products in a
// row), and the 24 parts are summed into a nonoverlapping expansion (an
// unevaluated sum of doubles of increasing magnitude, each smaller than half
// an ulp of the next). The sign of such an expansion is the sign of its
// largest component. All of this holds in round-to-nearest arithmetic without
// overflow or underflow, which unit vectors with coordinates above about
// 1e-90 in magnitude (or exactly zero) guarantee.
#include <cmath>

#include "mesh.hpp"

namespace vexa::detail::sphere {
namespace {

// a + b = sum + error exactly.
inline void two_sum(double a, double b, double &sum, double &error) {
  sum = a + b;
  const double b_virtual = sum - a;
  const double a_virtual = sum - b_virtual;
  error = (a - a_virtual) + (b - b_virtual);
}

// a * b = product + error exactly. With a hardware fused multiply-add the
// error is one instruction; otherwise Dekker's splitting into 26-bit halves,
// which needs every product below rounded on its own (the triangulation's
// files are compiled without contraction).
inline void two_product(double a, double b, double &product, double &error) {
  product = a * b;
#if defined(__FMA__) || defined(__FP_FAST_FMA)
  error = std::fma(a, b, -product);
#else
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  auto split = [](double v, double &high, double &low) {
    const double c = splitter * v;
    high = c - (c - v);
    low = v - high;
  };
  double a_high, a_low, b_high, b_low;
  split(a, a_high, a_low);
  split(b, b_high, b_low);
  error = a_low * b_low - (((product - a_high * b_high) - a_low * b_high) - a_high * b_low);
#endif
}

// Adds b to the nonoverlapping expansion e[0..length) in place, dropping
// zero components; returns the new length (at most length + 1).
int grow(double *e, int length, double b) {
  double q = b;
  int out = 0;
  for (int i = 0; i < length; ++i) {
    double sum, error;
    two_sum(q, e[i], sum, error);
    q = sum;
    if (error != 0.0) e[out++] = error;
  }
  if (q != 0.0 || out == 0) e[out++] = q;
  return out;
}

// Adds the exact value of sign * u * v * w to the expansion.
int grow_product(double *e, int length, double sign, double u, double v, double w) {
  double h, l;
  two_product(sign * u, v, h, l);
  double parts[4];
  two_product(h, w, parts[0], parts[1]);
  two_product(l, w, parts[2], parts[3]);
  for (const double part : parts) length = grow(e, length, part);
  return length;
}

}  // namespace

int orientation_exact(Vec3 a, Vec3 b, Vec3 p) {
  const double estimate = side(a, b, p);
  if (!std::isfinite(estimate)) return estimate > 0.0 ? 1 : estimate < 0.0 ? -1 : 0;
  double e[25];
  int length = 0;
  length = grow_product(e, length, 1.0, p.x, a.y, b.z);
  length = grow_product(e, length, -1.0, p.x, b.y, a.z);
  length = grow_product(e, length, -1.0, p.y, a.x, b.z);
  length = grow_product(e, length, 1.0, p.y, b.x, a.z);
  length = grow_product(e, length, 1.0, p.z, a.x, b.y);
  length = grow_product(e, length, -1.0, p.z, b.x, a.y);
  const double largest = e[length - 1];
  return largest > 0.0 ? 1 : largest < 0.0 ? -1 : 0;
}

}  // namespace vexa::detail::sphere
