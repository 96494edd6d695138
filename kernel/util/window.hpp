// The Kaiser-Bessel window and its Fourier transform, shared by every module
// that grids (core, cosine, sine, arbitrary-frequency, MRI), each on its own
// grid length n and shape parameter b = pi (2 - 1/sigma).
#pragma once

#include <cmath>

#include "util/complex.hpp"
#include "vexa.h"

namespace vexa::detail {

// Shape parameter for oversampling factor sigma.
inline double window_shape(double sigma) { return (2.0 - 1.0 / sigma) * pi; }

// Window value for the grid-unit distance u = n * v (v the distance on the
// torus). The formula continues past |u| = m with the sine branch; the
// transforms evaluate it at distances up to m + 1.
inline double window_from_distance(double u, int m, double b) {
  const double z = static_cast<double>(m) * m - u * u;
  if (z > 0.0) {
    const double r = std::sqrt(z);
    return std::sinh(b * r) / (r * pi);
  }
  if (z < 0.0) {
    const double r = std::sqrt(-z);
    return std::sin(b * r) / (r * pi);
  }
  return b * 0.3183098861837907;
}

// Window value at a distance v on the real line, for grid length n.
inline double window_phi(double v, int n, int m, double b) {
  return window_from_distance(static_cast<double>(n) * v, m, b);
}

// Fourier transform of the window at integer frequency k, grid length n.
inline double window_phi_hat(int k, int n, int m, double b) {
  const double w = two_pi * static_cast<double>(k) / static_cast<double>(n);
  return vexa_bessel_i0(static_cast<double>(m) * std::sqrt(b * b - w * w));
}

}  // namespace vexa::detail
