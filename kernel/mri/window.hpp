// The window of the MRI operators' extra dimension: the Kaiser-Bessel window
// on a grid of N_extra points, cut off at m/N_extra, and its Fourier
// transform. With them
//   e^{-2 pi i N_extra w t} ~ 1/phi_hat(w) sum_l phi(t - l/N_extra) e^{-2 pi i l w}
// and symmetrically with w and t exchanged.
#pragma once

#include <cmath>

#include "util/complex.hpp"
#include "util/window.hpp"
#include "vexa.h"

namespace vexa::detail::mri {

struct ExtraWindow {
  int m;
  int n;  // N_extra
  double b;

  ExtraWindow(int cut_off, int N_extra, double sigma_extra)
      : m(cut_off), n(N_extra), b(window_shape(sigma_extra)) {}

  // True where phi(delta) is non-zero: |delta| < m/n.
  bool covers(double delta) const { return std::fabs(delta) < static_cast<double>(m) / n; }

  double phi(double delta) const { return covers(delta) ? window_phi(delta, n, m, b) : 0.0; }

  double phi_hat(double v) const { return window_phi_hat_at(two_pi * v, m, b); }
};

}  // namespace vexa::detail::mri
