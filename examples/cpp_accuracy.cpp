// The C++ owners for a requested accuracy, an owner that adopts a plan made
// by a C init routine, and a refused size as an exception.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "vexa.hpp"

// Relative l2 error of the fast forward transform against the exact sums.
double forward_error(vexa::Plan &plan, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-0.5, 0.5);
  for (double &x : plan.x()) x = uniform(generator);
  for (vexa::complex &c : plan.f_hat()) c = {uniform(generator), uniform(generator)};
  plan.precompute();
  plan.trafo();
  const std::vector<vexa::complex> fast(plan.f().begin(), plan.f().end());
  plan.trafo_direct();
  double err = 0.0, norm = 0.0;
  for (std::size_t j = 0; j < fast.size(); ++j) {
    err += std::norm(fast[j] - plan.f()[j]);
    norm += std::norm(plan.f()[j]);
  }
  return std::sqrt(err / norm);
}

int main() {
  // m and n chosen for the accuracy (vexa_init_eps, no window table).
  vexa::Plan plan({48, 40}, 500, vexa::eps(1e-10));
  const double error = forward_error(plan, 1);
  std::printf("eps 1e-10: m = %d, n = %d x %d, error %.2e\n", plan.get()->m, plan.get()->n[0],
              plan.get()->n[1], error);

  // Any C init routine, run on the owner's record under the planner mutex;
  // the owner finalizes it.
  const int N[1] = {64}, n[1] = {128};
  vexa::Plan table(vexa::adopt, [&](vexa_plan *p) {
    vexa_init_lin(p, 1, N, 200, n, 6, vexa_m2K(6) * 64,
                  PRE_PHI_HUT | PRE_LIN_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | CREATE_FFT_PLAN,
                  VEXA_FFTW_FLAGS);
  });
  const double table_error = forward_error(table, 2);
  std::printf("PRE_LIN_PSI plan adopted: error %.2e\n", table_error);

  // Accuracies and sizes the library refuses are exceptions here.
  try {
    vexa::Plan too_fine({48, 40}, 500, vexa::eps(1e-20));
  } catch (const vexa::EpsError &e) {
    std::printf("eps 1e-20: %s\n", e.what());
  }
  try {
    vexa::Plan empty({48, 0}, 500);
  } catch (const vexa::Failure &e) {
    std::printf("N = 48 x 0: %s\n", e.what());
  }
  return error <= 1e-10 && table_error <= 1e-7 ? 0 : 1;
}
