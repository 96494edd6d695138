// The parameters vexa_init_eps chooses for eps = 1e-1 ... 1e-13 in d = 1, 2, 3
// and the relative l2 errors they reach (the larger of forward and adjoint,
// against the direct sums; random nodes and coefficients). Prints a Markdown
// table; with a file name as argument also writes the points as CSV
// (d, requested, measured) for bench/plot_accuracy.py.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "measures.hpp"
#include "vexa.h"

namespace {

struct Result {
  int m;
  double sigma, error;
};

Result run(int d, int side, int M, double eps) {
  const int N[3] = {side, side, side};
  const unsigned flags = d < 2 ? 2001u : 4049u;
  vexa_plan p;
  if (vexa_init_eps(&p, d, N, M, eps, flags, FFTW_ESTIMATE) != VEXA_EPS_REACHED)
    return {0, 0.0, -1.0};
  std::mt19937_64 generator(99);
  std::uniform_real_distribution<double> node(-0.5, 0.5), value(-1.0, 1.0);
  for (int j = 0; j < d * M; ++j) p.x[j] = node(generator);
  for (int k = 0; k < p.N_total; ++k)
    p.f_hat[k][0] = value(generator), p.f_hat[k][1] = value(generator);
  vexa_precompute_one_psi(&p);
  std::vector<double> fast(2 * static_cast<size_t>(std::max(M, p.N_total)));
  vexa_trafo(&p);
  std::memcpy(fast.data(), p.f, 2 * sizeof(double) * M);
  vexa_trafo_direct(&p);
  const double forward = relative_error(fast.data(), p.f, M);
  vexa_adjoint(&p);
  std::memcpy(fast.data(), p.f_hat, 2 * sizeof(double) * p.N_total);
  vexa_adjoint_direct(&p);
  const double adjoint = relative_error(fast.data(), p.f_hat, p.N_total);
  double sigma = p.sigma[0];
  for (int t = 1; t < d; ++t) sigma = std::min(sigma, p.sigma[t]);
  const Result r{p.m, sigma, std::max(forward, adjoint)};
  vexa_finalize(&p);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  struct Setting {
    int d, side, M;
  };
  const Setting settings[] = {{1, 512, 2000}, {2, 48, 2000}, {3, 24, 1000}};
  std::FILE *csv = argc > 1 ? std::fopen(argv[1], "w") : nullptr;
  if (csv) std::fprintf(csv, "d,requested,measured,m,sigma\n");
  std::printf("| eps | d=1: m, σ | d=1 error | d=2: m, σ | d=2 error | d=3: m, σ | d=3 error |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (int k = 1; k <= 13; ++k) {
    const double eps = std::pow(10.0, -k);
    std::printf("| 1e-%d |", k);
    for (const Setting &s : settings) {
      const Result r = run(s.d, s.side, s.M, eps);
      if (r.error < 0) {
        std::printf(" — | — |");
        continue;
      }
      std::printf(" %d, %.3g | %.1e |", r.m, r.sigma, r.error);
      if (csv) std::fprintf(csv, "%d,%.3e,%.3e,%d,%.4f\n", s.d, eps, r.error, r.m, r.sigma);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  if (csv) std::fclose(csv);
  return 0;
}
