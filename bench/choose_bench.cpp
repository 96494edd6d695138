// Measures the constants behind vexa_choose_parameters and prints them as the
// header kernel/vexa/cost_table.hpp:
//
//   build/release/bench/choose_bench > kernel/vexa/cost_table.hpp
//
// Error law: for random nodes and coefficients the relative l2 error of the
// fast transform follows C_d exp(-2 pi m sqrt(1 - 1/sigma)) until it reaches a
// rounding floor that depends on sigma (the deconvolution factors grow like
// exp(m (b - sqrt(b^2 - (pi/sigma)^2))) per dimension and amplify rounding).
// C_d is the largest ratio of measured error to exp(-2 pi m sqrt(1 - 1/sigma))
// over the points well above the floor (forward and adjoint, two sizes per
// d); the floor per sigma is the smallest error reached over m.
//
// Cost model: one transform with its window precomputation takes about
//   M (c_node + c_window (2m+2)^d + c_value d (2m+2)) + c_fft n log2 n
// seconds (n the oversampled grid size); the direct sums take
// c_direct M N. The constants come from timings on this machine (medians).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "measures.hpp"
#include "vexa.h"
#include "vexa/tolerance_window.hpp"

namespace {

constexpr unsigned common_flags =
    PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
constexpr double two_pi = 6.283185307179586;

// Oversampling factors of the floor table; the kernel interpolates between them.
constexpr double sigmas[] = {1.25, 1.375, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr int sigma_count = sizeof(sigmas) / sizeof(sigmas[0]);

void fill_random(vexa_plan &plan, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> node(-0.5, 0.5), value(-1.0, 1.0);
  for (int j = 0; j < plan.d * plan.M_total; ++j) plan.x[j] = node(generator);
  for (int k = 0; k < plan.N_total; ++k) {
    plan.f_hat[k][0] = value(generator);
    plan.f_hat[k][1] = value(generator);
  }
  for (int j = 0; j < plan.M_total; ++j) {
    plan.f[j][0] = value(generator);
    plan.f[j][1] = value(generator);
  }
}

// A plan of either window: the Kaiser-Bessel window with its PRE_PSI table,
// or the tolerance plans' semicircle window without a table (rows from its
// fit at every run, fitted as closely as it goes).
void make_plan(vexa_plan &plan, int d, int *Ns, int M, int *ns, int m, bool semicircle,
               unsigned flags) {
  if (semicircle)
    vexa::detail::core::init_tolerance_plan(&plan, d, Ns, M, ns, m, flags & ~PRE_PSI,
                                            FFTW_ESTIMATE | FFTW_DESTROY_INPUT, 1e-16);
  else
    vexa_init_guru(&plan, d, Ns, M, ns, m, flags, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
}

// The larger of the forward and the adjoint relative l2 error.
double transform_error(int d, int N, int n, int m, int M, bool semicircle) {
  int Ns[3] = {N, N, N}, ns[3] = {n, n, n};
  vexa_plan plan;
  make_plan(plan, d, Ns, M, ns, m, semicircle, common_flags | (d > 1 ? SORT_NODES : 0u));
  fill_random(plan, 7u + static_cast<unsigned>(m));
  vexa_precompute_one_psi(&plan);
  std::vector<double> copy_f(2 * static_cast<size_t>(M)),
      copy_hat(2 * static_cast<size_t>(plan.N_total));
  vexa_trafo(&plan);
  std::memcpy(copy_f.data(), plan.f, copy_f.size() * sizeof(double));
  vexa_trafo_direct(&plan);
  const double forward = relative_error(copy_f.data(), plan.f, M);
  vexa_adjoint(&plan);
  std::memcpy(copy_hat.data(), plan.f_hat, copy_hat.size() * sizeof(double));
  vexa_adjoint_direct(&plan);
  const double adjoint = relative_error(copy_hat.data(), plan.f_hat, plan.N_total);
  vexa_finalize(&plan);
  return std::max(forward, adjoint);
}

// The semicircle window on 2m+2 points decays as the Kaiser-Bessel window of
// cut-off m + 1.
double law(int m, double sigma, bool semicircle) {
  return std::exp(-two_pi * (semicircle ? m + 1 : m) * std::sqrt(1.0 - 1.0 / sigma));
}

template <typename F>
double median_seconds(F &&run, int repeats) {
  std::vector<double> times;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct Costs {
  double node, window, value, fft, direct;
};

Costs measure_costs(int d, bool semicircle) {
  const int side = d == 1 ? 1 << 16 : d == 2 ? 256 : 32;
  const int M = 1 << 17;
  int Ns[3] = {side, side, side}, ns[3] = {2 * side, 2 * side, 2 * side};
  const unsigned flags = common_flags | (d > 1 ? SORT_NODES : 0u);
  auto both_directions = [](vexa_plan &p) {
    return 0.5 * (median_seconds([&] { vexa_trafo(&p); }, 5) +
                  median_seconds([&] { vexa_adjoint(&p); }, 5));
  };

  vexa_plan empty;
  make_plan(empty, d, Ns, 1, ns, 6, semicircle, flags);
  fill_random(empty, 1u);
  vexa_precompute_one_psi(&empty);
  const double grid_time = both_directions(empty);
  const double n_total = empty.n_total;
  vexa_finalize(&empty);

  // Time per node at two cut-offs: a fixed part plus a part per window term.
  const int cutoffs[2] = {3, 8};
  double per_node[2], terms[2], precompute = 0.0;
  for (int i = 0; i < 2; ++i) {
    const int m = cutoffs[i];
    vexa_plan plan;
    make_plan(plan, d, Ns, M, ns, m, semicircle, flags);
    fill_random(plan, 2u);
    precompute = median_seconds([&] { vexa_precompute_one_psi(&plan); }, 3) /
                 (static_cast<double>(M) * d * (2 * m + 2));
    per_node[i] = std::max(both_directions(plan) - grid_time, 0.0) / M;
    terms[i] = std::pow(2.0 * m + 2.0, d);
    vexa_finalize(&plan);
  }
  const int m = 6;

  // Direct sums on a small problem.
  const int small_side = d == 1 ? 1024 : d == 2 ? 32 : 10;
  int small_N[3] = {small_side, small_side, small_side}, small_n[3];
  for (int t = 0; t < d; ++t) small_n[t] = 2 * small_side;
  const int small_M = 1000;
  vexa_plan direct;
  vexa_init_guru(&direct, d, small_N, small_M, small_n, m, common_flags,
                 FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  fill_random(direct, 3u);
  const double direct_time = median_seconds([&] { vexa_trafo_direct(&direct); }, 3);
  const double direct_terms = static_cast<double>(direct.N_total) * small_M;
  vexa_finalize(&direct);

  Costs c;
  c.fft = grid_time / (n_total * std::log2(n_total));
  c.window = std::max((per_node[1] - per_node[0]) / (terms[1] - terms[0]), 0.0);
  c.node = std::max(per_node[0] - c.window * terms[0], 0.0);
  c.value = precompute;
  c.direct = direct_time / direct_terms;
  return c;
}

}  // namespace

int main() {
  struct Size {
    int d, N, M;
  };
  const Size sizes[3][2] = {{{1, 64, 400}, {1, 512, 2000}},
                            {{2, 16, 400}, {2, 48, 2000}},
                            {{3, 16, 300}, {3, 24, 1000}}};
  double constants[2][3], floors[2][3][sigma_count];
  for (int window = 0; window < 2; ++window) {
  const bool semicircle = window == 1;
  double *constant = constants[window];
  double (*floor_error)[sigma_count] = floors[window];
  for (int d = 1; d <= 3; ++d) {
    constant[d - 1] = 0.0;
    bool floor_seen[sigma_count] = {};
    for (int s = 0; s < sigma_count; ++s) floor_error[d - 1][s] = 1.0;
    for (const Size &size : sizes[d - 1]) {
      for (int s = 0; s < sigma_count; ++s) {
        const int n = 2 * static_cast<int>(std::lround(0.5 * sigmas[s] * size.N));
        const double sigma = static_cast<double>(n) / size.N;
        std::vector<double> errors;
        double best = 1.0;
        int best_m = 0;
        for (int m = 1; m <= 16 && 2 * m + 2 < n && m < size.N; ++m) {
          const double e = transform_error(d, size.N, n, m, size.M, semicircle);
          errors.push_back(e);
          if (e < best) {
            best = e;
            best_m = m;
          }
          if (m - best_m >= 3) break;  // past the optimum
        }
        // A size whose error still falls at the largest m that fits its grid
        // shows no floor; the others bound it from below.
        if (best_m < static_cast<int>(errors.size()))
          floor_error[d - 1][s] = floor_seen[s] ? std::max(floor_error[d - 1][s], best) : best;
        floor_seen[s] = floor_seen[s] || best_m < static_cast<int>(errors.size());
        if (!floor_seen[s]) floor_error[d - 1][s] = std::min(floor_error[d - 1][s], best);
        for (int i = 0; i + 1 < best_m; ++i)
          if (errors[i] > 1e3 * best)
            constant[d - 1] = std::max(constant[d - 1], errors[i] / law(i + 1, sigma, semicircle));
        std::fprintf(stderr, "%s d=%d N=%d sigma=%.3f:", semicircle ? "semicircle" : "kaiser-bessel",
                     d, size.N, sigma);
        for (double e : errors) std::fprintf(stderr, " %.1e", e);
        std::fprintf(stderr, "\n");
      }
    }
  }
  }
  Costs costs[2][3];
  for (int window = 0; window < 2; ++window)
    for (int d = 1; d <= 3; ++d) costs[window][d - 1] = measure_costs(d, window == 1);
  auto print_costs = [](const char *name, const Costs *row) {
    std::printf("inline constexpr MeasuredCosts %s[3] = {\n", name);
    for (int d = 0; d < 3; ++d)
      std::printf("    {%.3e, %.3e, %.3e, %.3e, %.3e},\n", row[d].node, row[d].window,
                  row[d].value, row[d].fft, row[d].direct);
    std::printf("};\n");
  };
  auto print_floors = [](const char *name, const double (*row)[sigma_count]) {
    std::printf("inline constexpr double %s[3][floor_sigma_count] = {\n", name);
    for (int d = 0; d < 3; ++d) {
      std::printf("    {");
      for (int s = 0; s < sigma_count; ++s) std::printf("%s%.2e", s ? ", " : "", row[d][s]);
      std::printf("},\n");
    }
    std::printf("};\n");
  };

  std::printf("// Constants of the parameter choice, measured on the build machine.\n");
  std::printf("// Generated by bench/choose_bench.cpp; regenerate after changes to the\n");
  std::printf("// window step, the FFT path or the window itself with\n");
  std::printf("//   build/release/bench/choose_bench > kernel/vexa/cost_table.hpp\n");
  std::printf("#pragma once\n\nnamespace vexa::detail::core {\n\n");
  std::printf("// Per dimension d = 1, 2, 3, in seconds: per node of the window step, per\n");
  std::printf("// window term, per window value (precompute), per n log2 n of the grid\n");
  std::printf("// steps, per term of the direct sums.\n");
  std::printf("struct MeasuredCosts {\n  double node, window, value, fft, direct;\n};\n");
  std::printf("// Kaiser-Bessel window with PRE_PSI rows.\n");
  print_costs("measured_costs", costs[0]);
  std::printf("// Semicircle window, rows from its fit at every run.\n");
  print_costs("semicircle_costs", costs[1]);
  std::printf("\n// C_d of the error law C_d exp(-2 pi m sqrt(1 - 1/sigma)).\n");
  std::printf("inline constexpr double error_constant[3] = {%.3g, %.3g, %.3g};\n\n",
              constants[0][0], constants[0][1], constants[0][2]);
  std::printf("// The same for the semicircle window, C_d exp(-2 pi (m + 1) sqrt(1 - 1/sigma)).\n");
  std::printf("inline constexpr double semicircle_error_constant[3] = {%.3g, %.3g, %.3g};\n\n",
              constants[1][0], constants[1][1], constants[1][2]);
  std::printf("// Smallest relative error reached over m, per d and oversampling factor.\n");
  std::printf("inline constexpr int floor_sigma_count = %d;\n", sigma_count);
  std::printf("inline constexpr double floor_sigma[floor_sigma_count] = {");
  for (int s = 0; s < sigma_count; ++s) std::printf("%s%.4g", s ? ", " : "", sigmas[s]);
  std::printf("};\n");
  print_floors("floor_error", floors[0]);
  print_floors("semicircle_floor_error", floors[1]);
  std::printf("\n}  // namespace vexa::detail::core\n");
  return 0;
}
