/*
 * Fills a ready plan with seeded random data and returns the relative errors of its fast
 * transforms against direct sums. In both functions the nodes are written before the
 * precomputation, and the caller's plan stays initialised with its arrays overwritten. The
 * spherical check runs both algorithms on one plan, so it copies each fast result before the
 * direct sum replaces it. The rotation check feeds the same inputs to a second plan instead.
 */
#include "sphere_errors.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "reference.hpp"

namespace vexa::testing {

namespace {

std::vector<double> copy(const fftw_complex *a, std::size_t count) {
  // The braces select the iterator-range constructor, as pointers do not convert to double; the
  // range covers count interleaved pairs.
  return {&a[0][0], &a[0][0] + 2 * count};
}

}  // namespace

SphereErrors spherical_errors(sfera_plan &p, unsigned seed) {
  const int N = p.N, M = p.M_total;
  std::vector<double> u(2 * static_cast<std::size_t>(M));
  fill_uniform(u.data(), u.size(), 0.0, 1.0, seed);
  for (int j = 0; j < M; ++j) {
    // Both coordinates are in units of a full turn: the first falls in [-0.5, 0.5), the second in
    // [0, 0.5).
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
      // Only entries with |n| <= k are set, the rest stay zero. For N = 2, k = 1, n = 0 the index
      // is 6 * 3 + 3 + 1 = 22.
      const std::size_t i = sphere_index(N, k, n);
      p.f_hat[i][0] = c[2 * i];
      p.f_hat[i][1] = c[2 * i + 1];
    }
  const auto coefficients = copy(p.f_hat, total);
  sfera_trafo(&p);
  const auto fast_f = copy(p.f, static_cast<std::size_t>(M));
  // The direct sum must start from the coefficients the fast one was given, whatever that run left
  // in f_hat.
  std::memcpy(p.f_hat, coefficients.data(), total * sizeof(fftw_complex));
  sfera_trafo_direct(&p);
  SphereErrors e;
  e.trafo = relative_error(fast_f.data(), &p.f[0][0], 2 * static_cast<std::size_t>(M));
  // Both adjoints take as input the samples that the direct forward sum left in p.f.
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

namespace vexa::testing {

SphereErrors rotation_errors(gyra_plan &p, unsigned seed) {
  const int N = p.N, M = p.M_total;
  const std::size_t points = static_cast<std::size_t>(M);
  const std::size_t total = static_cast<std::size_t>(p.N_total);
  gyra_plan exact;
  // The normalisation and phase flags are carried over from p, otherwise the two plans would
  // compute differently scaled or signed sums and the error would measure that.
  gyra_init_advanced(&exact, N, M,
                     GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F | GYRA_CORE_EXACT | GYRA_FPT_EXACT |
                         (p.flags & (GYRA_ORTHONORMAL | GYRA_PHASE_FLIP)));
  std::vector<double> u(3 * points);
  fill_uniform(u.data(), u.size(), 0.0, 1.0, seed);
  const double pi = 3.141592653589793;
  for (std::size_t j = 0; j < points; ++j) {
    p.x[3 * j] = pi * (2.0 * u[3 * j] - 1.0);
    p.x[3 * j + 1] = pi * u[3 * j + 1];
    p.x[3 * j + 2] = pi * (2.0 * u[3 * j + 2] - 1.0);
  }
  std::memcpy(exact.x, p.x, 3 * points * sizeof(double));
  gyra_precompute(&p);
  gyra_precompute(&exact);
  fill_uniform(&p.f_hat[0][0], 2 * total, -1.0, 1.0, seed + 1);
  std::memcpy(exact.f_hat, p.f_hat, total * sizeof(fftw_complex));
  gyra_trafo(&p);
  gyra_trafo(&exact);
  SphereErrors e;
  e.trafo = relative_error(&p.f[0][0], &exact.f[0][0], 2 * points);
  // Fresh samples replace the forward results in both plans, so the adjoint error does not inherit
  // the forward one.
  fill_uniform(&p.f[0][0], 2 * points, -1.0, 1.0, seed + 2);
  std::memcpy(exact.f, p.f, points * sizeof(fftw_complex));
  gyra_adjoint(&p);
  gyra_adjoint(&exact);
  e.adjoint = relative_error(&p.f_hat[0][0], &exact.f_hat[0][0], 2 * total);
  // Only the local plan is released here; p remains the caller's to finalize.
  gyra_finalize(&exact);
  return e;
}

}  // namespace vexa::testing
