// Quadrature of the semicircle window's transform and the deconvolution rows.
#include "util/semicircle.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numbers>

#include "util/scratch.hpp"

namespace vexa::detail {
namespace {

// Gauss-Legendre points and weights on [-1, 1], q <= max_points, by Newton's
// method on P_q from Chebyshev-like first guesses, in long double.
void gauss_legendre(int q, long double *nodes, long double *weights) {
  const long double pi_l = std::numbers::pi_v<long double>;
  for (int i = 0; i < (q + 1) / 2; ++i) {
    long double z = std::cos(pi_l * (i + 0.75L) / (q + 0.5L)), derivative = 1.0L;
    for (int iteration = 0; iteration < 100; ++iteration) {
      long double p0 = 1.0L, p1 = z;
      for (int k = 2; k <= q; ++k) {
        const long double p2 = ((2.0L * k - 1.0L) * z * p1 - (k - 1.0L) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = q * (z * p1 - p0) / (z * z - 1.0L);
      const long double step = p1 / derivative;
      z -= step;
      if (std::fabs(step) < 1e-19L) break;
    }
    nodes[i] = -z;
    nodes[q - 1 - i] = z;
    weights[i] = weights[q - 1 - i] = 2.0L / ((1.0L - z * z) * derivative * derivative);
  }
}

// Points enough for rounding over |w| <= pi: the integrand over theta is an
// entire function whose oscillation and peak width grow with h and beta.
int quadrature_points(double h, double beta) {
  const int q = 16 + static_cast<int>(std::ceil(1.5 * (2.0 * h) + 0.5 * std::sqrt(beta)));
  return std::min(q, SemicircleTransform::max_points);
}

// Cosines of the low part of k per quadrature point: a block of 256 makes
// the exact sines and cosines of the high parts a small share of the work.
constexpr int block = 256;

}  // namespace

SemicircleTransform::SemicircleTransform(double h, double beta)
    : points_(quadrature_points(h, beta)) {
  long double z[max_points], w[max_points];
  gauss_legendre(points_, z, w);
  // theta = (pi/4)(z + 1) maps [-1, 1] onto [0, pi/2].
  const long double pi_l = std::numbers::pi_v<long double>;
  for (int i = 0; i < points_; ++i) {
    const long double theta = 0.25L * pi_l * (z[i] + 1.0L);
    const long double c = std::cos(theta);
    scaled_sine_[i] = static_cast<double>(static_cast<long double>(h) * std::sin(theta));
    weight_[i] = static_cast<double>(2.0L * h * 0.25L * pi_l * w[i] *
                                     std::exp(static_cast<long double>(beta) * (c - 1.0L)) * c);
  }
}

double SemicircleTransform::at(double w) const {
  double sum = 0.0;
  for (int i = 0; i < points_; ++i) sum += weight_[i] * std::cos(w * scaled_sine_[i]);
  return sum;
}

void SemicircleTransform::reciprocal_row(double *row, int first, int count, int n) const {
  if (count <= 0) return;
  const long long last = static_cast<long long>(first) + count - 1;
  const long long top = std::max(std::llabs(first), std::llabs(last));
  const std::size_t values_count = static_cast<std::size_t>(top) + 1;
  Scratch<double> values(values_count);
  const int q = points_;
  // alpha_i = 2 pi h sin(theta_i) / n: the angle step of point i per
  // frequency; cos(k alpha) = cos(K alpha) cos(b alpha) - sin(K alpha) sin(b alpha)
  // for k = K + b, K a multiple of the block.
  double alpha[max_points];
  for (int i = 0; i < q; ++i) alpha[i] = 2.0 * std::numbers::pi * scaled_sine_[i] / n;
  Scratch<double> low_cos(static_cast<std::size_t>(block) * q),
      low_sin(static_cast<std::size_t>(block) * q);
  // Point-major, so that the sums below run over consecutive frequencies
  // (vector lanes) rather than over the points (a serial reduction).
  for (int i = 0; i < q; ++i)
    for (int b = 0; b < block; ++b) {
      low_cos[static_cast<std::size_t>(i) * block + b] = std::cos(b * alpha[i]);
      low_sin[static_cast<std::size_t>(i) * block + b] = std::sin(b * alpha[i]);
    }
  double sums[block];
  double high_cos[max_points], high_sin[max_points];
  for (std::size_t base = 0; base < values_count; base += block) {
    for (int i = 0; i < q; ++i) {
      const double angle = static_cast<double>(base) * alpha[i];
      high_cos[i] = weight_[i] * std::cos(angle);
      high_sin[i] = weight_[i] * std::sin(angle);
    }
    const std::size_t end = std::min(values_count - base, static_cast<std::size_t>(block));
    for (std::size_t b = 0; b < end; ++b) sums[b] = 0.0;
    for (int i = 0; i < q; ++i) {
      const double hc = high_cos[i], hs = high_sin[i];
      const double *c = low_cos.data() + static_cast<std::size_t>(i) * block;
      const double *s = low_sin.data() + static_cast<std::size_t>(i) * block;
      for (std::size_t b = 0; b < end; ++b) sums[b] += hc * c[b] - hs * s[b];
    }
    for (std::size_t b = 0; b < end; ++b) values[base + b] = sums[b];
  }
  for (int i = 0; i < count; ++i)
    row[i] = 1.0 / values[static_cast<std::size_t>(std::llabs(first + static_cast<long long>(i)))];
}

}  // namespace vexa::detail
