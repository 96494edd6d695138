// The arbitrary-frequency plan's two windows.
//
// Spreading side: the coefficient of frequency v (one coordinate) is spread
// onto the grid positions l of a grid with N1 points per unit of frequency,
// weighted by the Kaiser-Bessel window PHI(v - l/N1) of that grid. Node side:
// the exponential e^{-2 pi i N x v} then factors as
//   e^{-2 pi i N x v} ~ 1/phi_hat(x) sum_l PHI(v - l/N1) e^{-2 pi i l x/sigma},
// sigma = N1/N, with phi_hat(x) = I0(m sqrt(b^2 - (2 pi N x/N1)^2)): the
// window's Fourier transform at the real frequency N x of that grid. The sum
// over l is the inner core plan's trigonometric polynomial at x/sigma.
#pragma once

#include <cmath>
#include <cstddef>

#include "util/complex.hpp"
#include "util/window.hpp"
#include "vexa.h"

namespace vexa::detail::quib {

// A frequency coordinate as the spreading grid places it. The window of
// v at grid position l depends on N1 v - l only, and the grid repeats every
// aN1 positions, so a coordinate too far out for int positions is first
// reduced modulo aN1/N1 (which changes its window's place on the grid by
// whole periods only). A NaN or infinite coordinate has no place: it is
// marked undefined and put at 0.
struct FrequencyCoordinate {
  double value;
  bool defined;
};

inline FrequencyCoordinate place_frequency(double v, int N1, int aN1) {
  constexpr double position_limit = 0x1p30;
  const double h = static_cast<double>(N1) * v;
  if (std::fabs(h) < position_limit) return {v, true};
  if (!std::isfinite(h)) return {0.0, false};
  return {std::fmod(h, static_cast<double>(aN1)) / static_cast<double>(N1), true};
}

// First of the 2m+2 grid positions of a frequency coordinate v. The
// positions are centred on h = N1 v truncated toward zero, so for negative h
// the window starts one position lower than for the mirrored positive one.
inline int frequency_window_start(double v, int N1, int m) {
  const double h = static_cast<double>(N1) * v;
  const int c = static_cast<int>(h);
  return h >= 0.0 ? c - m : c - m - 1;
}

// PHI(v - l/N1): the window of one frequency coordinate at grid position l.
inline double frequency_window(double v, int l, int N1, int m, double b) {
  return window_phi(v - static_cast<double>(l) / static_cast<double>(N1), N1, m, b);
}

// 1/phi_hat at node coordinate x of the dimension with scale N, grid N1.
inline double node_deconv_factor(double x, int N, int N1, int m, double b) {
  return 1.0 /
         window_phi_hat_at(two_pi * static_cast<double>(N) * x / static_cast<double>(N1), m, b);
}

// Product over the dimensions of the node factors of node j.
inline double node_deconv_product(const quib_plan *p, int j) {
  const double *xj = p->x + static_cast<std::size_t>(j) * static_cast<std::size_t>(p->d);
  double c = 1.0;
  for (int t = 0; t < p->d; ++t) c *= node_deconv_factor(xj[t], p->N[t], p->N1[t], p->m, p->b[t]);
  return c;
}

// Divides (divide = true) or multiplies every node coordinate by sigma of its
// dimension, in place: the inner plan sees the nodes x/sigma.
inline void scale_nodes(quib_plan *p, bool divide) {
  const int d = p->d;
  const std::size_t M = static_cast<std::size_t>(p->M_total);
  for (std::size_t j = 0; j < M; ++j) {
    double *xj = p->x + j * static_cast<std::size_t>(d);
    for (int t = 0; t < d; ++t) xj[t] = divide ? xj[t] / p->sigma[t] : xj[t] * p->sigma[t];
  }
}

// Whether the fast path can be trusted with the plan. The inner plan sees
// the nodes x/sigma, which stay in the core's node domain [-1/2, 1/2) for
// every node of that domain only when sigma_t = N1_t/N_t >= 1; a smaller N1
// would wrap them around the inner grid. The inner plan must also have its
// FFTs (FFTW may refuse a plan). Plans that fail either test get the exact
// sums from the fast routines.
inline bool fast_path_usable(const quib_plan *p) {
  const vexa_plan *inner = p->inner_plan;
  if (inner == nullptr || inner->fft_forward_plan == nullptr || inner->fft_backward_plan == nullptr)
    return false;
  if (p->d < 1 || p->m < 0) return false;
  for (int t = 0; t < p->d; ++t)
    if (!(p->N[t] > 0 && p->N1[t] >= p->N[t])) return false;
  return true;
}

// Runs an operation of the inner plan on the nodes x/sigma: binds the inner
// plan to the plan's current x and f, scales x in place, runs the operation
// and scales x back (which may change the last bit of a coordinate).
template <typename InnerOperation>
void on_scaled_nodes(quib_plan *p, InnerOperation operation) {
  p->inner_plan->x = p->x;
  p->inner_plan->f = p->f;
  scale_nodes(p, true);
  operation(p->inner_plan);
  scale_nodes(p, false);
}

}  // namespace vexa::detail::quib
