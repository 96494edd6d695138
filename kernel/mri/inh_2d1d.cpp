// Field-inhomogeneity operators over a 2-d core plan: one core transform per
// grid point l of the extra (time) dimension, the window applied in t,
//   trafo    f_j = sum_l phi(t_j - l/N_extra) g_l(x_j),
//            g_l = A (f_hat e^{-2 pi i l w} / phi_hat(w)),
//   adjoint  f_hat = 1/phi_hat(w) sum_l e^{+2 pi i l w} A^H (phi(t - l/N_extra) f).
// The core plan runs on scratch of the call (the scaled coefficients or the
// windowed samples, and its output of one l); the sum over l accumulates in
// the header's output array, and the input is only read.
#include <cmath>
#include <cstddef>
#include <limits>

#include "mri/plan.hpp"
#include "mri/window.hpp"
#include "util/complex.hpp"
#include "util/inner_plan.hpp"
#include "util/memory.hpp"
#include "util/scratch.hpp"
#include "vexa.h"

namespace {

namespace mri = vexa::detail::mri;
using vexa::detail::as_complex;
using vexa::detail::as_fftw;
using vexa::detail::complex;
using Values = vexa::detail::Scratch<complex, 64>;

constexpr double undefined = std::numeric_limits<double>::quiet_NaN();

}  // namespace

extern "C" {

void mri_inh_2d1d_init_guru(mri_inh_2d1d_plan *plan, const int *N, int M, const int *n, int m,
                            double sigma, unsigned int flags, unsigned int fft_flags) {
  mri::init_plan<mri_inh_2d1d_plan, mri_inh_2d1d_trafo, mri_inh_2d1d_adjoint>(
      plan, 2, N, M, n, m, 0, sigma, flags, fft_flags);
}

void mri_inh_2d1d_trafo(mri_inh_2d1d_plan *plan) {
  const int N_total = plan->N_total;
  const int M = plan->M_total;
  const mri::ExtraWindow window(plan->core_plan.m, plan->N_extra, plan->sigma_extra);
  Values scaled(static_cast<std::size_t>(N_total)), g(static_cast<std::size_t>(M));
  const mri::CoreArrays bound(&plan->core_plan, as_fftw(g.data()), as_fftw(scaled.data()));
  const complex *f_hat = as_complex(plan->f_hat);
  complex *f = as_complex(plan->f);
  for (int j = 0; j < M; ++j) f[j] = 0.0;

  const mri::ExtraRange range = mri::time_grid(plan->N_extra);
  for (int l = range.low; l <= range.high; ++l) {
    for (int k = 0; k < N_total; ++k) {
      const double w = plan->field_map[k];
      scaled[k] = f_hat[k] * std::polar(1.0 / window.phi_hat(w), -vexa::detail::two_pi * l * w);
    }
    vexa::detail::inner_trafo(&plan->core_plan);
    const double grid_point = static_cast<double>(l) / plan->N_extra;
    for (int j = 0; j < M; ++j) {
      const double delta = plan->times[j] - grid_point;
      if (window.covers(delta)) f[j] += g[j] * window.phi(delta);
    }
  }
  // A time that is not a finite number lies under no window; its sample is
  // undefined, as in the exact sum.
  for (int j = 0; j < M; ++j)
    if (!std::isfinite(plan->times[j])) f[j] = complex(undefined, undefined);
}

void mri_inh_2d1d_adjoint(mri_inh_2d1d_plan *plan) {
  const int N_total = plan->N_total;
  const int M = plan->M_total;
  const mri::ExtraWindow window(plan->core_plan.m, plan->N_extra, plan->sigma_extra);
  Values windowed(static_cast<std::size_t>(M)), h(static_cast<std::size_t>(N_total));
  const mri::CoreArrays bound(&plan->core_plan, as_fftw(windowed.data()), as_fftw(h.data()));
  const complex *f = as_complex(plan->f);
  complex *f_hat = as_complex(plan->f_hat);
  for (int k = 0; k < N_total; ++k) f_hat[k] = 0.0;

  const mri::ExtraRange range = mri::time_grid(plan->N_extra);
  for (int l = range.low; l <= range.high; ++l) {
    const double grid_point = static_cast<double>(l) / plan->N_extra;
    for (int j = 0; j < M; ++j) {
      const double delta = plan->times[j] - grid_point;
      windowed[j] = window.covers(delta) ? f[j] * window.phi(delta) : complex(0.0);
    }
    vexa::detail::inner_adjoint(&plan->core_plan);
    for (int k = 0; k < N_total; ++k)
      f_hat[k] += h[k] * std::polar(1.0, vexa::detail::two_pi * l * plan->field_map[k]);
  }
  for (int k = 0; k < N_total; ++k) f_hat[k] /= window.phi_hat(plan->field_map[k]);
}

void mri_inh_2d1d_finalize(mri_inh_2d1d_plan *plan) {
  if (plan == nullptr) return;
  vexa::detail::release(plan->times);
  vexa::detail::release(plan->field_map);
  // The header's arrays are the core plan's own (the operators bind others
  // only for the call). The cleared core plan and header make a second
  // finalize release nothing.
  vexa::detail::finalize_inner(&plan->core_plan);
  plan->f = nullptr;
  plan->f_hat = nullptr;
}

}  // extern "C"
