// Accuracy of the fast core transform against the exact sums as a function
// of the window cut-off m and the oversampling factor sigma, for d = 1, 2, 3.
// Prints a Markdown table (relative l2 error of the forward transform).
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "vexa.h"

namespace {

// Builds a plan, fills it with random nodes and coefficients, and returns the relative l2 distance
// between the fast and the direct forward sums. main calls it once per table cell, and each call
// owns its plan from init to finalize. The fixed seed gives equal d, N and M the same data, so
// cells of one setting differ only through m and sigma.
double forward_error(int d, int N, int sigma_num, int sigma_den, int m, int M) {
  int Ns[3] = {N, N, N}, ns[3];
  for (int t = 0; t < d; ++t) ns[t] = N * sigma_num / sigma_den;
  vexa_plan plan;
  vexa_init_guru(&plan, d, Ns, M, ns, m,
                 PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT |
                     CREATE_FFT_PLAN | SORT_NODES,
                 FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  std::mt19937_64 generator(42);
  std::uniform_real_distribution<double> node(-0.5, 0.5), value(-1.0, 1.0);
  for (int j = 0; j < d * M; ++j) plan.x[j] = node(generator);
  for (int k = 0; k < plan.N_total; ++k) {
    plan.f_hat[k][0] = value(generator);
    plan.f_hat[k][1] = value(generator);
  }
  // The precomputation depends on the nodes, so it has to follow the filling of plan.x.
  vexa_precompute_one_psi(&plan);
  vexa_trafo(&plan);
  // Both transforms write plan.f, so the fast result is copied out before the direct sums replace
  // it.
  std::vector<double> fast(2 * static_cast<size_t>(M));
  for (int j = 0; j < M; ++j) {
    fast[2 * j] = plan.f[j][0];
    fast[2 * j + 1] = plan.f[j][1];
  }
  vexa_trafo_direct(&plan);
  double num = 0.0, den = 0.0;
  for (int j = 0; j < M; ++j) {
    const double dr = fast[2 * j] - plan.f[j][0], di = fast[2 * j + 1] - plan.f[j][1];
    num += dr * dr + di * di;
    den += plan.f[j][0] * plan.f[j][0] + plan.f[j][1] * plan.f[j][1];
  }
  vexa_finalize(&plan);
  return std::sqrt(num / den);
}

}  // namespace

int main() {
  struct Setting {
    int d, N, M;
  };
  const Setting settings[] = {{1, 512, 2000}, {2, 48, 2000}, {3, 16, 1000}};
  struct Oversampling {
    int num, den;
    const char *label;
  };
  const Oversampling oversampling[] = {{5, 4, "1.25"}, {3, 2, "1.5"}, {2, 1, "2"}};
  std::printf(
      "Relative l2 error of vexa_trafo against vexa_trafo_direct (random nodes and "
      "coefficients)\n\n");
  std::printf("| m |");
  for (const Setting &s : settings)
    for (const Oversampling &o : oversampling) std::printf(" d=%d, σ=%s |", s.d, o.label);
  std::printf("\n|---|");
  // Nine is three settings times three oversampling factors; a change to either array must change
  // it too.
  for (size_t i = 0; i < 9; ++i) std::printf("---|");
  std::printf("\n");
  for (int m = 1; m <= 12; ++m) {
    std::printf("| %d |", m);
    for (const Setting &s : settings) {
      for (const Oversampling &o : oversampling) {
        // Must match the grid length computed in forward_error.
        const int n = s.N * o.num / o.den;
        // With N = 16 and sigma = 1.25, n is 20, so m = 9 gives 2m + 2 = 20 and prints a dash.
        if (2 * m + 2 >= n || m >= s.N)
          std::printf(" — |");
        else
          std::printf(" %.1e |", forward_error(s.d, s.N, o.num, o.den, m, s.M));
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
