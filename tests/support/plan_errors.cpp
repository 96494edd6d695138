/*
 * Drives one plan forward and back on seeded data and reduces the results to three relative
 * errors. The nodes must be set before the precomputation. The input coefficients and forward
 * samples are copied, because the adjoint stage overwrites both arrays and the inner products
 * still need them.
 */
#include "plan_errors.hpp"

#include <complex>
#include <cstddef>
#include <vector>

#include "reference.hpp"

namespace vexa::testing {

PlanErrors random_data_errors(vexa_plan &p, unsigned seed) {
  using Complex = std::complex<double>;
  const int d = p.d, M = p.M_total;
  fill_uniform(p.x, static_cast<std::size_t>(d) * M, -0.5, 0.5, seed);
  fill_uniform(&p.f_hat[0][0], 2 * static_cast<std::size_t>(p.N_total), -1.0, 1.0, seed + 1);
  vexa_precompute_one_psi(&p);
  const Complex *hat = reinterpret_cast<const Complex *>(p.f_hat);
  const std::vector<Complex> f_hat(hat, hat + p.N_total);
  vexa_trafo(&p);
  PlanErrors e;
  e.forward = relative_l2_error(&p.f[0][0], reference_trafo(d, p.N, M, p.x, &p.f_hat[0][0]));
  const Complex *samples = reinterpret_cast<const Complex *>(p.f);
  const std::vector<Complex> forward(samples, samples + M);
  fill_uniform(&p.f[0][0], 2 * static_cast<std::size_t>(M), -1.0, 1.0, seed + 2);
  vexa_adjoint(&p);
  e.adjoint = relative_l2_error(&p.f_hat[0][0], reference_adjoint(d, p.N, M, p.x, &p.f[0][0]));
  Complex left = 0.0, right = 0.0;
  double scale = 0.0;
  for (int j = 0; j < M; ++j) {
    const Complex v(p.f[j][0], p.f[j][1]);
    left += std::conj(v) * forward[j];
    scale += std::abs(v) * std::abs(forward[j]);
  }
  for (int k = 0; k < p.N_total; ++k)
    right += std::conj(Complex(p.f_hat[k][0], p.f_hat[k][1])) * f_hat[k];
  // Scaling by the summed magnitudes keeps cancellation from inflating the error: terms 1 and -1
  // give left = 0 but scale = 2.
  e.transpose = std::abs(left - right) / scale;
  return e;
}

}  // namespace vexa::testing
