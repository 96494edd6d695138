// Field-inhomogeneity operators over a 2-d core plan: one core transform per
// grid point l of the extra (time) dimension, the window applied in t,
//   trafo    f_j = sum_l phi(t_j - l/N_extra) g_l(x_j),
//            g_l = A (f_hat e^{-2 pi i l w} / phi_hat(w)),
//   adjoint  f_hat = 1/phi_hat(w) sum_l e^{+2 pi i l w} A^H (phi(t - l/N_extra) f).
// Each call writes its result into a new array that replaces the header's
// output array; the input is restored from a backup after every l, so it
// leaves the call as it came in.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "mri/window.hpp"
#include "util/complex.hpp"
#include "util/inner_plan.hpp"
#include "util/memory.hpp"
#include "util/plan_operation.hpp"
#include "vexa.h"

namespace {

namespace mri = vexa::detail::mri;
using vexa::detail::allocate_zeroed;
using vexa::detail::complex;

constexpr double undefined = std::numeric_limits<double>::quiet_NaN();

void copy_values(complex *to, const complex *from, int count) {
  // An empty array may be null (a memory hook's answer to a zero-size request).
  if (count > 0)
    std::memcpy(static_cast<void *>(to), from, static_cast<std::size_t>(count) * sizeof(complex));
}

}  // namespace

extern "C" {

void mri_inh_2d1d_init_guru(mri_inh_2d1d_plan *plan, const int *N, int M, const int *n, int m,
                            double sigma, unsigned int flags, unsigned int fft_flags) {
  vexa_init_guru(&plan->core_plan, 2, N, M, n, m, flags, fft_flags);
  plan->N_extra = N[2];
  plan->sigma_extra = sigma;
  plan->N_total = plan->core_plan.N_total;
  plan->M_total = plan->core_plan.M_total;
  plan->f_hat = plan->core_plan.f_hat;
  plan->f = plan->core_plan.f;
  // Cleared, so that an operator run before the caller fills them sees
  // defined values.
  plan->times = allocate_zeroed<double>(static_cast<std::size_t>(plan->M_total));
  plan->field_map = allocate_zeroed<double>(static_cast<std::size_t>(plan->N_total));
  // The core plan's own nodes start at 0, so that an operator run before
  // the caller fills them sees defined values.
  vexa_plan *core = &plan->core_plan;
  if (core->x != nullptr && M > 0)
    std::memset(core->x, 0, 2 * static_cast<std::size_t>(M) * sizeof(double));
  plan->trafo_op = &vexa::detail::plan_operation<mri_inh_2d1d_plan, mri_inh_2d1d_trafo>;
  plan->adjoint_op = &vexa::detail::plan_operation<mri_inh_2d1d_plan, mri_inh_2d1d_adjoint>;
}

void mri_inh_2d1d_trafo(mri_inh_2d1d_plan *plan) {
  const int N_total = plan->N_total;
  const int M = plan->M_total;
  const mri::ExtraWindow window(plan->core_plan.m, plan->N_extra, plan->sigma_extra);
  complex *result = vexa::detail::allocate<complex>(static_cast<std::size_t>(M));
  complex *backup = vexa::detail::allocate<complex>(static_cast<std::size_t>(N_total));
  plan->core_plan.f = plan->f;
  plan->core_plan.f_hat = plan->f_hat;
  complex *f_hat = vexa::detail::as_complex(plan->f_hat);
  const complex *g = vexa::detail::as_complex(plan->f);
  for (int j = 0; j < M; ++j) result[j] = 0.0;
  copy_values(backup, f_hat, N_total);

  const int half = plan->N_extra / 2;
  for (int l = -half; l <= half; ++l) {
    for (int k = 0; k < N_total; ++k) {
      const double w = plan->field_map[k];
      f_hat[k] *= std::polar(1.0 / window.phi_hat(w), -vexa::detail::two_pi * l * w);
    }
    vexa::detail::inner_trafo(&plan->core_plan);
    const double grid_point = static_cast<double>(l) / plan->N_extra;
    for (int j = 0; j < M; ++j) {
      const double delta = plan->times[j] - grid_point;
      if (window.covers(delta)) result[j] += g[j] * window.phi(delta);
    }
    copy_values(f_hat, backup, N_total);
  }
  // A time that is not a finite number lies under no window; its sample is
  // undefined, as in the exact sum.
  for (int j = 0; j < M; ++j)
    if (!std::isfinite(plan->times[j])) result[j] = complex(undefined, undefined);

  vexa_free(plan->f);
  plan->f = vexa::detail::as_fftw(result);
  plan->core_plan.f = plan->f;
  vexa_free(backup);
}

void mri_inh_2d1d_adjoint(mri_inh_2d1d_plan *plan) {
  const int N_total = plan->N_total;
  const int M = plan->M_total;
  const mri::ExtraWindow window(plan->core_plan.m, plan->N_extra, plan->sigma_extra);
  complex *backup = vexa::detail::allocate<complex>(static_cast<std::size_t>(M));
  complex *result = vexa::detail::allocate<complex>(static_cast<std::size_t>(N_total));
  plan->core_plan.f = plan->f;
  plan->core_plan.f_hat = plan->f_hat;
  complex *f = vexa::detail::as_complex(plan->f);
  const complex *h = vexa::detail::as_complex(plan->f_hat);
  for (int k = 0; k < N_total; ++k) result[k] = 0.0;
  copy_values(backup, f, M);

  const int half = plan->N_extra / 2;
  for (int l = -half; l <= half; ++l) {
    const double grid_point = static_cast<double>(l) / plan->N_extra;
    for (int j = 0; j < M; ++j) {
      const double delta = plan->times[j] - grid_point;
      f[j] = window.covers(delta) ? f[j] * window.phi(delta) : complex(0.0);
    }
    vexa::detail::inner_adjoint(&plan->core_plan);
    for (int k = 0; k < N_total; ++k)
      result[k] += h[k] * std::polar(1.0, vexa::detail::two_pi * l * plan->field_map[k]);
    copy_values(f, backup, M);
  }
  for (int k = 0; k < N_total; ++k) result[k] /= window.phi_hat(plan->field_map[k]);

  vexa_free(plan->f_hat);
  plan->f_hat = vexa::detail::as_fftw(result);
  plan->core_plan.f_hat = plan->f_hat;
  vexa_free(backup);
}

// The threads of the core plan's transforms.
void mri_inh_2d1d_set_threads(mri_inh_2d1d_plan *plan, int threads) {
  if (plan != nullptr) vexa_set_threads(&plan->core_plan, threads);
}

void mri_inh_2d1d_finalize(mri_inh_2d1d_plan *plan) {
  if (plan == nullptr) return;
  vexa::detail::release(plan->times);
  vexa::detail::release(plan->field_map);
  // The operators replace the header's arrays; the core plan releases the
  // current ones. The cleared core plan and header make a second finalize
  // release nothing.
  plan->core_plan.f = plan->f;
  plan->core_plan.f_hat = plan->f_hat;
  vexa::detail::finalize_inner(&plan->core_plan);
  plan->f = nullptr;
  plan->f_hat = nullptr;
}

}  // extern "C"
