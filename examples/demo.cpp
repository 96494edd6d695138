// Demo: a small 2-d problem evaluated by the exact sums.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vexa.h"

int main() {
  const int N0 = 64, N1 = 64, M = 4096;
  vexa_plan plan;
  vexa_init_2d(&plan, N0, N1, M);
  // The fixed seed makes the nodes, coefficients and checksum repeat from run to run with the same
  // C library.
  std::srand(7);
  // Dividing by RAND_MAX + 1.0 keeps the quotient below 1, so each of the 2M coordinates lies in
  // [-1/2, 1/2).
  for (int j = 0; j < 2 * M; ++j) plan.x[j] = std::rand() / (RAND_MAX + 1.0) - 0.5;
  for (int k = 0; k < plan.N_total; ++k) {
    plan.f_hat[k][0] = std::rand() / (RAND_MAX + 1.0) - 0.5;
    plan.f_hat[k][1] = std::rand() / (RAND_MAX + 1.0) - 0.5;
  }
  // The timer brackets the sums alone, leaving out plan setup and random input.
  const double start = vexa_clock_gettime_seconds();
  vexa_trafo_direct(&plan);
  const double seconds = vexa_clock_gettime_seconds() - start;
  double checksum = 0.0;
  for (int j = 0; j < M; ++j) checksum += plan.f[j][0] + plan.f[j][1];
  std::printf("exact sums: N = %d x %d, M = %d: %.3f s, checksum %.12e\n", N0, N1, M, seconds,
              checksum);
  vexa_finalize(&plan);
  return 0;
}
