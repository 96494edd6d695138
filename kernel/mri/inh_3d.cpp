// Field-inhomogeneity operators over one 3-d core plan whose third node
// coordinate is the time: the field value w_k of image coefficient k is
// spread onto the N_extra frequencies l of the third dimension,
//   trafo    f_j = 1/phi_hat(t_j) sum_k sum_l f_hat_k phi(w_k - l/N_extra)
//                    e^{-2 pi i (k.x_j + l t_j)},
//   adjoint  the transposed steps in reverse order.
// The third dimension's frequencies are those of the core plan,
// l = -N_extra/2 ... N_extra - 1 - N_extra/2.
#include <cmath>
#include <cstddef>
#include <limits>

#include "mri/plan.hpp"
#include "mri/window.hpp"
#include "util/complex.hpp"
#include "util/inner_plan.hpp"
#include "vexa.h"

namespace {

namespace mri = vexa::detail::mri;
using vexa::detail::complex;

constexpr double undefined = std::numeric_limits<double>::quiet_NaN();

double time_of(const mri_inh_3d_plan *p, int j) {
  return p->core_plan.x[3 * static_cast<std::size_t>(j) + 2];
}

// Row k of the core plan's coefficients: the N_extra frequencies of image
// coefficient k, frequency l at l - low.
complex *row_of(const mri_inh_3d_plan *p, int k) {
  return vexa::detail::as_complex(p->core_plan.f_hat) +
         static_cast<std::size_t>(k) * static_cast<std::size_t>(p->N_extra);
}

}  // namespace

extern "C" {

void mri_inh_3d_init_guru(mri_inh_3d_plan *plan, const int *N, int M, const int *n, int m,
                          double sigma, unsigned int flags, unsigned int fft_flags) {
  mri::init_plan<mri_inh_3d_plan, mri_inh_3d_trafo, mri_inh_3d_adjoint>(plan, 3, N, M, n, m, 0,
                                                                        sigma, flags, fft_flags);
}

void mri_inh_3d_trafo(mri_inh_3d_plan *plan) {
  const mri::ExtraWindow window(plan->core_plan.m, plan->N_extra, plan->sigma_extra);
  const mri::CoreArrays bound(&plan->core_plan, plan->f, plan->core_plan.f_hat);
  const mri::ExtraRange range = mri::frequency_grid(plan->N_extra);
  const complex *f_hat = vexa::detail::as_complex(plan->f_hat);
  for (int k = 0; k < plan->N_total; ++k) {
    complex *row = row_of(plan, k);
    const double w = plan->field_map[k];
    // A field value that is not a finite number makes the coefficient's
    // terms undefined (as in the exact sum) instead of silently absent.
    const double spoiled = std::isfinite(w) ? 1.0 : undefined;
    for (int l = range.low; l <= range.high; ++l)
      row[l - range.low] =
          spoiled * f_hat[k] * window.phi(w - static_cast<double>(l) / plan->N_extra);
  }
  vexa::detail::inner_trafo(&plan->core_plan);
  complex *f = vexa::detail::as_complex(plan->f);
  for (int j = 0; j < plan->M_total; ++j) f[j] /= window.phi_hat(time_of(plan, j));
}

void mri_inh_3d_adjoint(mri_inh_3d_plan *plan) {
  const mri::ExtraWindow window(plan->core_plan.m, plan->N_extra, plan->sigma_extra);
  const mri::CoreArrays bound(&plan->core_plan, plan->f, plan->core_plan.f_hat);
  // The samples are divided in place and left so.
  complex *f = vexa::detail::as_complex(plan->f);
  for (int j = 0; j < plan->M_total; ++j) f[j] /= window.phi_hat(time_of(plan, j));
  vexa::detail::inner_adjoint(&plan->core_plan);

  const mri::ExtraRange range = mri::frequency_grid(plan->N_extra);
  complex *f_hat = vexa::detail::as_complex(plan->f_hat);
  for (int k = 0; k < plan->N_total; ++k) {
    const complex *row = row_of(plan, k);
    const double w = plan->field_map[k];
    complex sum = 0.0;
    for (int l = range.low; l <= range.high; ++l) {
      const double delta = w - static_cast<double>(l) / plan->N_extra;
      if (window.covers(delta)) sum += row[l - range.low] * window.phi(delta);
    }
    f_hat[k] = std::isfinite(w) ? sum : complex(undefined, undefined);
  }
}

void mri_inh_3d_finalize(mri_inh_3d_plan *plan) {
  if (plan == nullptr) return;
  vexa::detail::release(plan->field_map);
  vexa::detail::release(plan->f_hat);
  // The core plan's f is its own (the operators bind the header's only for
  // the call). The cleared core plan makes a second finalize release nothing.
  vexa::detail::finalize_inner(&plan->core_plan);
  plan->f = nullptr;
}

}  // extern "C"
