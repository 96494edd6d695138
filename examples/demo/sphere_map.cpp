#include "sphere_map.hpp"

#include <algorithm>
#include <cmath>
#include <random>

#include "vexa.h"

namespace demo {

SphereMap sphere_map(int bandwidth, int width, int height) {
  const int N = bandwidth, M = width * height;
  SphereMap map;
  map.width = width;
  map.height = height;
  map.values.resize(static_cast<std::size_t>(M));

  sfera_precompute(N, 1000.0, 0U, 0U);
  sfera_plan plan;
  sfera_init_advanced(&plan, N, M,
                      SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_ORTHONORMAL |
                          SFERA_KEEP_F_HAT);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const int j = row * width + col;
      plan.x[2 * j] = (col + 0.5) / width - 0.5;        // longitude / (2 pi)
      plan.x[2 * j + 1] = 0.5 * (row + 0.5) / height;  // colatitude / (2 pi)
    }
  }
  // Random orthonormal coefficients with a decaying spectrum; the map shows
  // the real part of the expansion.
  std::mt19937_64 generator(48);
  std::normal_distribution<double> gauss(0.0, 1.0);
  for (int i = 0; i < plan.N_total; ++i) plan.f_hat[i][0] = plan.f_hat[i][1] = 0.0;
  for (int k = 0; k <= N; ++k) {
    const double amplitude = 1.0 / std::pow(1.0 + k, 1.2);
    for (int n = -k; n <= k; ++n) {
      const int index = (2 * N + 2) * (N + 1 - n) + N + 1 + k;
      plan.f_hat[index][0] = amplitude * gauss(generator);
      plan.f_hat[index][1] = amplitude * gauss(generator);
    }
  }
  sfera_precompute_x(&plan);
  sfera_trafo(&plan);
  for (int j = 0; j < M; ++j) map.values[j] = plan.f[j][0];
  const auto [lo, hi] = std::minmax_element(map.values.begin(), map.values.end());
  map.lo = *lo;
  map.hi = *hi;

  // Check a sample of pixels against the direct sums on a small plan.
  const int sample = std::min(M, 256);
  sfera_plan check;
  sfera_init_advanced(&check, N, sample,
                      SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_ORTHONORMAL |
                          SFERA_KEEP_F_HAT);
  for (int i = 0; i < plan.N_total; ++i) {
    check.f_hat[i][0] = plan.f_hat[i][0];
    check.f_hat[i][1] = plan.f_hat[i][1];
  }
  const int stride = M / sample;
  for (int s = 0; s < sample; ++s) {
    check.x[2 * s] = plan.x[2 * s * stride];
    check.x[2 * s + 1] = plan.x[2 * s * stride + 1];
  }
  sfera_trafo_direct(&check);
  double num = 0.0, den = 0.0;
  for (int s = 0; s < sample; ++s) {
    const double dr = check.f[s][0] - plan.f[s * stride][0];
    const double di = check.f[s][1] - plan.f[s * stride][1];
    num += dr * dr + di * di;
    den += check.f[s][0] * check.f[s][0] + check.f[s][1] * check.f[s][1];
  }
  map.error = std::sqrt(num / den);
  sfera_finalize(&check);
  sfera_finalize(&plan);
  sfera_forget();
  return map;
}

}  // namespace demo
