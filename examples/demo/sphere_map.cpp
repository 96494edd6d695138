/*
 * Evaluates one random expansion on the sphere twice with the same plan, first by the fast
 * transform and then by direct summation, and records values, errors and timings. Both runs write
 * to plan.f, so the fast result is copied out before the direct one replaces it.
 */
#include "sphere_map.hpp"

#include <algorithm>
#include <cmath>
#include <random>

#include "vexa.h"

namespace demo {

SphereMap sphere_map(int bandwidth, int width, int height) {
  const int N = bandwidth, M = width * height;
  SphereMap map;
  map.bandwidth = N;
  map.width = width;
  map.height = height;
  map.values.resize(static_cast<std::size_t>(M));
  map.error.resize(static_cast<std::size_t>(M));

  double t = vexa_clock_gettime_seconds();
  sfera_precompute(N, 1000.0, 0U, 0U);
  sfera_plan plan;
  // SFERA_KEEP_F_HAT matters because the direct sums reuse the coefficients after the fast
  // transform.
  sfera_init_advanced(
      &plan, N, M,
      SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_ORTHONORMAL | SFERA_KEEP_F_HAT);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const int j = row * width + col;
      // Pixel centres keep this strictly between -0.5 and 0.5, and the colatitude below between 0
      // and 0.5, so no node falls on a pole.
      plan.x[2 * j] = (col + 0.5) / width - 0.5;       // longitude / (2 pi)
      plan.x[2 * j + 1] = 0.5 * (row + 0.5) / height;  // colatitude / (2 pi)
    }
  }
  // Random orthonormal coefficients with a decaying spectrum; the map shows
  // the real part of the expansion.
  std::mt19937_64 generator(48);
  std::normal_distribution<double> gauss(0.0, 1.0);
  // The loops below fill just the entries with |n| <= k, so the rest of the array is cleared
  // first.
  for (int i = 0; i < plan.N_total; ++i) plan.f_hat[i][0] = plan.f_hat[i][1] = 0.0;
  for (int k = 0; k <= N; ++k) {
    const double amplitude = 1.0 / std::pow(1.0 + k, 1.2);
    for (int n = -k; n <= k; ++n) {
      // Each order n has a row of 2N + 2 entries, with n descending. For N = 64, k = 1, n = -1
      // this is 130 * 66 + 66 = 8646.
      const int index = (2 * N + 2) * (N + 1 - n) + N + 1 + k;
      plan.f_hat[index][0] = amplitude * gauss(generator);
      plan.f_hat[index][1] = amplitude * gauss(generator);
    }
  }
  // Needs the final nodes, so it follows the loop that fills plan.x.
  sfera_precompute_x(&plan);
  sfera_trafo(&plan);
  map.fast_seconds = vexa_clock_gettime_seconds() - t;
  std::vector<double> fast(2 * static_cast<std::size_t>(M));
  for (int j = 0; j < M; ++j) {
    map.values[j] = plan.f[j][0];
    fast[2 * j] = plan.f[j][0];
    fast[2 * j + 1] = plan.f[j][1];
  }
  // The map needs at least one pixel, since both iterators are dereferenced.
  const auto [lo, hi] = std::minmax_element(map.values.begin(), map.values.end());
  map.lo = *lo;
  map.hi = *hi;

  // The exact sums at the same pixels, term by term (the coefficients are kept).
  t = vexa_clock_gettime_seconds();
  sfera_trafo_direct(&plan);
  map.exact_seconds = vexa_clock_gettime_seconds() - t;
  double num = 0.0, den = 0.0;
  for (int j = 0; j < M; ++j) {
    const double dr = fast[2 * j] - plan.f[j][0], di = fast[2 * j + 1] - plan.f[j][1];
    map.error[j] = std::hypot(dr, di);
    num += dr * dr + di * di;
    den += plan.f[j][0] * plan.f[j][0] + plan.f[j][1] * plan.f[j][1];
  }
  map.relative_error = std::sqrt(num / den);
  sfera_finalize(&plan);
  sfera_forget();
  return map;
}

}  // namespace demo
