// Exact sums with arbitrary frequencies, term by term (node loop outer):
//   trafo    f[j]     = sum_k f_hat[k] e^{-2 pi i theta_jk}
//   adjoint  f_hat[k] = sum_j f[j]     e^{+2 pi i theta_jk}
// with theta_jk = sum_t N[t] x[j*d+t] v[k*d+t].
#include <cstddef>

#include "util/complex.hpp"
#include "vexa.h"

namespace {

using vexa::detail::complex;

double scaled_product(const quib_plan *p, const double *xj, const double *vk) {
  double s = 0.0;
  for (int t = 0; t < p->d; ++t) s += p->N[t] * xj[t] * vk[t];
  return s;
}

}  // namespace

extern "C" {

void quib_trafo_direct(quib_plan *plan) {
  const std::size_t d = static_cast<std::size_t>(plan->d);
  const complex *f_hat = vexa::detail::as_complex(plan->f_hat);
  complex *f = vexa::detail::as_complex(plan->f);
  for (int j = 0; j < plan->M_total; ++j) {
    const double *xj = plan->x + static_cast<std::size_t>(j) * d;
    complex sum = 0.0;
    for (int k = 0; k < plan->N_total; ++k) {
      const double theta = -vexa::detail::two_pi *
                           scaled_product(plan, xj, plan->v + static_cast<std::size_t>(k) * d);
      sum += f_hat[k] * std::exp(complex(0.0, theta));
    }
    f[j] = sum;
  }
}

void quib_adjoint_direct(quib_plan *plan) {
  const std::size_t d = static_cast<std::size_t>(plan->d);
  complex *f_hat = vexa::detail::as_complex(plan->f_hat);
  const complex *f = vexa::detail::as_complex(plan->f);
  for (int k = 0; k < plan->N_total; ++k) f_hat[k] = 0.0;
  for (int j = 0; j < plan->M_total; ++j) {
    const double *xj = plan->x + static_cast<std::size_t>(j) * d;
    for (int k = 0; k < plan->N_total; ++k) {
      const double theta = vexa::detail::two_pi *
                           scaled_product(plan, xj, plan->v + static_cast<std::size_t>(k) * d);
      f_hat[k] += f[j] * std::exp(complex(0.0, theta));
    }
  }
}

}  // extern "C"
