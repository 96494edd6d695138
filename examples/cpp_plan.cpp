// The C++ interface: a 2-d plan owned by vexa::Plan, its arrays as spans,
// one fast forward transform against the exact sums, and a few CGNR steps
// that recover the coefficients from the samples.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "vexa.hpp"

int main() {
  vexa::Plan plan({16, 12}, 1000);  // N = 16 x 12 frequencies, M = 1000 nodes

  std::mt19937 generator(7);
  std::uniform_real_distribution<double> uniform(-0.5, 0.5);
  for (double &x : plan.x()) x = uniform(generator);  // x[2j], x[2j+1]: node j
  std::vector<vexa::complex> truth(plan.f_hat().size());
  for (vexa::complex &c : truth) c = {uniform(generator), uniform(generator)};
  std::copy(truth.begin(), truth.end(), plan.f_hat().begin());
  if (auto problem = plan.check()) {
    std::fprintf(stderr, "plan not usable: %.*s\n", static_cast<int>(problem->size()),
                 problem->data());
    return 1;
  }

  plan.precompute();  // window tables for these nodes
  plan.trafo();       // f_j = sum_k f_hat_k exp(-2 pi i k.x_j)
  const std::vector<vexa::complex> fast(plan.f().begin(), plan.f().end());
  plan.trafo_direct();  // the same sums, term by term
  double err = 0.0, norm = 0.0;
  for (std::size_t j = 0; j < fast.size(); ++j) {
    err += std::norm(fast[j] - plan.f()[j]);
    norm += std::norm(plan.f()[j]);
  }
  const double trafo_error = std::sqrt(err / norm);
  std::printf("fast against exact sums: relative l2 error %.2e\n", trafo_error);

  // Recover the coefficients from the samples: CGNR over the same plan (the
  // solver keeps a pointer to the plan, which must outlive it).
  double gap = 0.0, size = 0.0;
  {
    vexa::Solver solver(plan);
    std::copy(plan.f().begin(), plan.f().end(), solver.rhs().begin());
    std::fill(solver.iterate().begin(), solver.iterate().end(), 0.0);
    solver.before_loop();
    for (int l = 0; l < 60 && solver.dot_residual() > 1e-24; ++l) solver.step();
    for (std::size_t k = 0; k < truth.size(); ++k) {
      gap += std::norm(solver.iterate()[k] - truth[k]);
      size += std::norm(truth[k]);
    }
  }
  const double solve_error = std::sqrt(gap / size);
  std::printf("CGNR from 1000 samples: relative l2 error %.2e\n", solve_error);

  // Owners are move-only; the one moved from is empty.
  vexa::Plan moved = std::move(plan);
  std::printf("moved-from plan holds %zu nodes, the new owner %zu\n", plan.x().size() / 2,
              moved.x().size() / 2);
  return trafo_error < 1e-10 && solve_error < 1e-6 ? 0 : 1;
}
