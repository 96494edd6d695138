// The Kaiser-Bessel window and its Fourier transform, shared by every module
// that grids (core, cosine, sine, arbitrary-frequency, MRI), each on its own
// grid length n and shape parameter b = pi (2 - 1/sigma).
#pragma once

#include <cmath>
#include <numbers>

#include "vexa.h"

namespace vexa::detail {

// Shape parameter for oversampling factor sigma.
inline double window_shape(double sigma) {
  return (2.0 - 1.0 / sigma) * std::numbers::pi;
}

// Window value for the grid-unit distance u = n * v (v the distance on the
// torus). The formula continues past |u| = m with the sine branch; the
// transforms evaluate it at distances up to m + 1.
inline double window_from_distance(double u, int m, double b) {
  const double z = static_cast<double>(m) * m - u * u;
  if (z > 0.0) {
    const double r = std::sqrt(z);
    return std::sinh(b * r) / (r * std::numbers::pi);
  }
  if (z < 0.0) {
    const double r = std::sqrt(-z);
    return std::sin(b * r) / (r * std::numbers::pi);
  }
  return b * std::numbers::inv_pi;
}

// Window value at a distance v on the real line, for grid length n.
inline double window_phi(double v, int n, int m, double b) {
  return window_from_distance(static_cast<double>(n) * v, m, b);
}

// Fourier transform of the window at the angular frequency w (radians per
// grid point): I0(m sqrt(b^2 - w^2)), positive while |w| < b.
inline double window_phi_hat_at(double w, int m, double b) {
  return vexa_bessel_i0(static_cast<double>(m) * std::sqrt(b * b - w * w));
}

// The same at integer frequency k of a grid of length n, w = 2 pi k / n.
inline double window_phi_hat(int k, int n, int m, double b) {
  return window_phi_hat_at(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n),
                           m, b);
}

// One window row: w[i] = phi at the grid-unit distance a - i, i = 0 ... L-1,
// for a node whose support starts at grid index u and a = n x - u (the
// distance to the first support point, in [m, m+1) for u = floor(n x) - m).
// u is an integer held in a double (u + i is exact), so that no node value
// overflows an int.
inline void window_row(double *w, double nx, double u, int L, int m, double b) {
  for (int i = 0; i < L; ++i) w[i] = window_from_distance(nx - (u + static_cast<double>(i)), m, b);
}

// Table E[i] = exp(-i^2 / b), i = 0 ... L-1, of the factorised evaluation,
// by the recurrence q^{i^2} = q^{(i-1)^2} q q^{2(i-1)} with q = exp(-1/b).
inline void window_factor_table(double *E, int L, double b) {
  const double q = std::exp(-1.0 / b);
  double s = 1.0;
  E[0] = 1.0;
  for (int i = 1; i < L; ++i) {
    E[i] = E[i - 1] * q * s;
    s *= q * q;
  }
}

// Factorised row from its first value w0 and e = exp(2 a / b):
// w[i] = w0 e^i E[i]. For a Gaussian exp(-(a-i)^2/b) this is the identity
// exp(-(a-i)^2/b) = exp(-a^2/b) exp(2ai/b) exp(-i^2/b); for the Kaiser-Bessel
// window only w[0] is a window value.
inline void window_row_factorised(double *w, double w0, double e, const double *E, int L) {
  double power = 1.0;
  w[0] = w0;
  for (int i = 1; i < L; ++i) {
    power *= e;
    w[i] = w0 * (power * E[i]);
  }
}

// Second input of the factorised row: exp(2 a / b) for a = n x - u.
inline double window_factor_growth(double a, double b) {
  return std::exp(2.0 * a / b);
}

// Linear-interpolation table: T[j] = phi at grid distance j (m+2) / K,
// j = 0 ... K.
inline void window_interpolation_table(double *T, int K, int m, double b) {
  for (int j = 0; j <= K; ++j)
    T[j] = window_from_distance(static_cast<double>(j) * (m + 2) / K, m, b);
}

// Row by linear interpolation in T, for a = n x - u. The table is indexed in
// steps of K/(m+2) per grid point (K is a multiple of m+2), and the window is
// even, so |p| folds the points on both sides of the node onto one table.
inline void window_row_interpolated(double *w, const double *T, double a, int K, int m, int L) {
  const double scale = static_cast<double>(K) / (m + 2);
  const int step = K / (m + 2);
  const double J = scale * a;
  const double J0 = std::floor(J);
  const double f = J - J0;
  const int base = static_cast<int>(J0);
  for (int i = 0; i < L; ++i) {
    const int p = base - i * step;
    const int lo = p < 0 ? -p : p;
    const int hi = p + 1 < 0 ? -(p + 1) : p + 1;
    w[i] = (1.0 - f) * T[lo] + f * T[hi];
  }
}

}  // namespace vexa::detail
