// The exponential-of-semicircle window of the tolerance plans and its
// Fourier transform.
//
// On W = 2h grid points (h = m + 1 for a row of 2m+2 entries) the window at
// grid distance u is
//   phi(u) = exp(beta (sqrt(1 - (u/h)^2) - 1)),  |u| <= h,  0 beyond,
// and its transform at angular frequency w (radians per grid point) is
//   Phi(w) = h int_{-1}^{1} exp(beta (sqrt(1 - z^2) - 1)) cos(w h z) dz
//          = 2h int_0^{pi/2} exp(beta (cos theta - 1)) cos(w h sin theta) cos theta dtheta
// after z = sin theta, which leaves a smooth integrand: Gauss-Legendre
// quadrature over theta converges fast.
//
// The shape beta = c pi (1 - 1/(2 sigma)) W, with c measured on this
// library's transforms (bench/semicircle_kernel_bench: the best factor sits
// within 2% of c = 0.99 for every W >= 6 and sigma in [1.25, 2.5]).
#pragma once

#include <cmath>
#include <numbers>

namespace vexa::detail {

inline constexpr double semicircle_shape_factor = 0.99;

// beta for a row of 2m+2 points on a grid oversampled by sigma.
inline double semicircle_shape(int m, double sigma) {
  return semicircle_shape_factor * std::numbers::pi * (1.0 - 0.5 / sigma) * (2.0 * m + 2.0);
}

// phi at grid distance u for half width h.
inline double semicircle_value(double u, double h, double beta) {
  const double z = u / h;
  const double r = 1.0 - z * z;
  return r >= 0.0 ? std::exp(beta * (std::sqrt(r) - 1.0)) : 0.0;
}

inline long double semicircle_value(long double u, long double h, long double beta) {
  const long double z = u / h;
  const long double r = 1.0L - z * z;
  return r >= 0.0L ? std::exp(beta * (std::sqrt(r) - 1.0L)) : 0.0L;
}

// The transform Phi by quadrature, with the points for one (h, beta).
class SemicircleTransform {
 public:
  static constexpr int max_points = 96;

  SemicircleTransform(double h, double beta);

  // Phi(w).
  double at(double w) const;

  // row[i] = 1 / Phi(2 pi (first + i) / n), i = 0 ... count-1: the
  // deconvolution factors of one dimension. The cosines come from two exact
  // tables per quadrature point (angle addition), so a row of N entries
  // costs about N q multiply-adds and q (N / block + block) sines and
  // cosines instead of N q cosines.
  void reciprocal_row(double *row, int first, int count, int n) const;

  int points() const { return points_; }

 private:
  int points_;
  double scaled_sine_[max_points];  // h sin theta_i
  double weight_[max_points];       // 2h w_i exp(beta (cos theta_i - 1)) cos theta_i
};

}  // namespace vexa::detail
