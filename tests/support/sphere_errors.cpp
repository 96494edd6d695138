#include "sphere_errors.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "reference.hpp"

namespace vexa::testing {

namespace {

double relative_error(const double *value, const double *exact, std::size_t count) {
  long double num = 0, den = 0;
  for (std::size_t i = 0; i < count; ++i) {
    num += static_cast<long double>(value[i] - exact[i]) * (value[i] - exact[i]);
    den += static_cast<long double>(exact[i]) * exact[i];
  }
  return static_cast<double>(std::sqrt(num / den));
}

std::vector<double> copy(const fftw_complex *a, std::size_t count) {
  return {&a[0][0], &a[0][0] + 2 * count};
}

}  // namespace

SphereErrors spherical_errors(sfera_plan &p, unsigned seed) {
  const int N = p.N, M = p.M_total;
  std::vector<double> u(2 * static_cast<std::size_t>(M));
  fill_uniform(u.data(), u.size(), 0.0, 1.0, seed);
  for (int j = 0; j < M; ++j) {
    p.x[2 * j] = u[2 * j] - 0.5;
    p.x[2 * j + 1] = 0.5 * u[2 * j + 1];
  }
  sfera_precompute_x(&p);
  const std::size_t total = static_cast<std::size_t>(p.N_total);
  std::memset(p.f_hat, 0, total * sizeof(fftw_complex));
  std::vector<double> c(2 * total);
  fill_uniform(c.data(), c.size(), -1.0, 1.0, seed + 1);
  for (int n = -N; n <= N; ++n)
    for (int k = std::abs(n); k <= N; ++k) {
      const std::size_t i = sphere_index(N, k, n);
      p.f_hat[i][0] = c[2 * i];
      p.f_hat[i][1] = c[2 * i + 1];
    }
  const auto coefficients = copy(p.f_hat, total);
  sfera_trafo(&p);
  const auto fast_f = copy(p.f, static_cast<std::size_t>(M));
  std::memcpy(p.f_hat, coefficients.data(), total * sizeof(fftw_complex));
  sfera_trafo_direct(&p);
  SphereErrors e;
  e.trafo = relative_error(fast_f.data(), &p.f[0][0], 2 * static_cast<std::size_t>(M));
  sfera_adjoint(&p);
  const auto fast_hat = copy(p.f_hat, total);
  sfera_adjoint_direct(&p);
  // Compare on the coefficients only: the padding is working space.
  std::vector<double> a, b;
  for (int n = -N; n <= N; ++n)
    for (int k = std::abs(n); k <= N; ++k) {
      const std::size_t i = sphere_index(N, k, n);
      a.insert(a.end(), {fast_hat[2 * i], fast_hat[2 * i + 1]});
      b.insert(b.end(), {p.f_hat[i][0], p.f_hat[i][1]});
    }
  e.adjoint = relative_error(a.data(), b.data(), a.size());
  return e;
}

}  // namespace vexa::testing
