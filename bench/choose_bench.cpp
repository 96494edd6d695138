// The error law behind vexa_choose_parameters and vexa_init_eps, and a check
// of the choice against its neighbours on the machine that runs it.
//
//   choose_bench                 measures the error law and prints the header
//                                kernel/vexa/error_law.hpp:
//                                  build/release/bench/choose_bench > kernel/vexa/error_law.hpp
//   choose_bench --neighbours [--quick]
//                                the chosen plans of the reference workloads
//                                next to their neighbours, measured here
//
// Error law: for random nodes and coefficients the relative l2 error of the
// fast transform follows C_d exp(-2 pi m sqrt(1 - 1/sigma)) until it reaches a
// rounding floor that depends on sigma (the deconvolution factors grow like
// exp(m (b - sqrt(b^2 - (pi/sigma)^2))) per dimension and amplify rounding).
// C_d is the largest ratio of measured error to exp(-2 pi m sqrt(1 - 1/sigma))
// over the points well above the floor (forward and adjoint, two sizes per
// d); the floor per sigma is the smallest error reached over m.
//
// Neighbours: for each workload (d = 1: N = 2^20, M = 2^21; d = 2: 512^2,
// 10^6 nodes; d = 3: 64^3, 10^6 nodes; --quick: small sizes) at eps = 3e-7 and
// 4e-13, with and without a PRE_PSI table, the plan vexa_init_eps chooses and
// the plans one cut-off away (m - 1, m + 1) and one grid length away in every
// dimension (the next FFT-friendly lengths up and down), each with the
// window the tolerance plan would fit for eps. A row gives the cost model's
// prediction and the measured time of one run with its precomputation (the
// precomputation, then the median of three forward and three adjoint runs),
// both relative to the chosen plan, and the forward error at a sample of
// nodes against exact sums: a neighbour that is faster than the choice and
// still reaches eps is a fault of the cost model on this machine.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "measures.hpp"
#include "util/fft_length.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"
#include "vexa/cost_model.hpp"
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
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return median(times);
}

// Relative l2 error of the forward transform at a sample of nodes.
double sampled_forward_error(const vexa_plan &plan) {
  constexpr int samples = 8;
  long double num = 0, den = 0;
  std::vector<int> k(static_cast<std::size_t>(plan.d));
  for (int s = 0; s < samples; ++s) {
    const int j = static_cast<int>((static_cast<long>(s) * 7919 + 3) % plan.M_total);
    std::complex<long double> sum = 0;
    for (long index = 0; index < plan.N_total; ++index) {
      long rest = index;
      for (int t = plan.d - 1; t >= 0; --t) {
        k[t] = static_cast<int>(rest % plan.N[t]) - plan.N[t] / 2;
        rest /= plan.N[t];
      }
      const std::complex<double> unit =
          exact_unit(plan.d, k.data(), plan.x + static_cast<long>(j) * plan.d, -1.0);
      sum += std::complex<long double>(plan.f_hat[index][0], plan.f_hat[index][1]) *
             std::complex<long double>(unit.real(), unit.imag());
    }
    num += std::norm(sum - std::complex<long double>(plan.f[j][0], plan.f[j][1]));
    den += std::norm(sum);
  }
  return static_cast<double>(std::sqrt(num / den));
}

struct Measured {
  double setup_ms, forward_ms, adjoint_ms, error;
  double run_ms() const { return setup_ms + 0.5 * (forward_ms + adjoint_ms); }
};

Measured measure(vexa_plan &plan) {
  fill_random(plan, 5u);
  Measured r;
  vexa_precompute_one_psi(&plan);  // the first one also makes the pages
  r.setup_ms = 1e3 * median_seconds([&] { vexa_precompute_one_psi(&plan); }, 2);
  vexa_trafo(&plan);
  r.forward_ms = 1e3 * median_seconds([&] { vexa_trafo(&plan); }, 3);
  r.error = sampled_forward_error(plan);
  vexa_adjoint(&plan);
  r.adjoint_ms = 1e3 * median_seconds([&] { vexa_adjoint(&plan); }, 3);
  return r;
}

void neighbours(bool quick) {
  using namespace vexa::detail::core;
  struct Workload {
    int d, N, M;
  };
  const Workload full[] = {{1, 1 << 20, 1 << 21}, {2, 512, 1000000}, {3, 64, 1000000}};
  const Workload small[] = {{1, 1 << 14, 1 << 15}, {2, 64, 20000}, {3, 16, 20000}};
  std::printf("# %s sizes, FFTW_ESTIMATE plans; times of one run with its precomputation\n",
              quick ? "quick" : "full");
  std::printf("%-4s %-8s %-9s %-11s %3s %-16s %9s %9s %9s %9s %9s %9s %9s\n", "d", "eps", "variant",
              "row", "m", "n", "pred_ms", "setup_ms", "fwd_ms", "adj_ms", "pred/ch", "meas/ch",
              "error");
  for (const Workload &w : quick ? small : full)
    for (double eps : {3e-7, 4e-13})
      for (bool table : {false, true}) {
        int N[3] = {w.N, w.N, w.N}, chosen_n[3];
        const unsigned flags =
            (common_flags & ~PRE_PSI) | (table ? PRE_PSI : 0u) | (w.d > 1 ? SORT_NODES : 0u);
        vexa_plan chosen;
        if (vexa_init_eps(&chosen, w.d, N, w.M, eps, flags, FFTW_ESTIMATE | FFTW_DESTROY_INPUT) !=
            VEXA_EPS_REACHED)
          continue;
        const int m = chosen.m;
        const unsigned plan_flags = chosen.flags;
        for (int t = 0; t < w.d; ++t) chosen_n[t] = chosen.n[t];
        ChoiceRequest request{w.d, N, w.M, eps, flags};
        request.semicircle = takes_semicircle(flags);
        struct Row {
          const char *what;
          int m, step;  // step: -1 the next lengths down, +1 up
        };
        const Row rows[] = {{"chosen", m, 0},     {"m-1", m - 1, 0}, {"m+1", m + 1, 0},
                            {"n-", m, -1},        {"n+", m, +1},     {"m+1,n-", m + 1, -1},
                            {"m-1,n+", m - 1, +1}};
        double chosen_predicted = 0.0, chosen_measured = 0.0;
        for (const Row &row : rows) {
          if (row.m < 1) continue;
          int n[3];
          for (int t = 0; t < w.d; ++t)
            n[t] = row.step > 0 ? static_cast<int>(vexa::detail::next_fft_length(chosen_n[t] + 2))
                   : row.step < 0
                       ? static_cast<int>(vexa::detail::previous_fft_length(chosen_n[t] - 2))
                       : chosen_n[t];
          if (2 * row.m + 2 >= n[0] || n[0] <= w.N) continue;
          vexa_plan plan;
          if (row.step == 0 && row.m == m) {
            plan = chosen;
          } else {
            init_tolerance_plan(&plan, w.d, N, w.M, n, row.m, plan_flags,
                                FFTW_ESTIMATE | FFTW_DESTROY_INPUT, tolerance_fit_share * eps);
          }
          const Measured r = measure(plan);
          vexa_finalize(&plan);
          const double predicted = 1e3 * predicted_seconds(request, row.m, n, default_costs);
          if (row.step == 0 && row.m == m) {
            chosen_predicted = predicted;
            chosen_measured = r.run_ms();
          }
          char lengths[32];
          std::snprintf(lengths, sizeof lengths, "%d%s", n[0],
                        w.d == 1   ? ""
                        : w.d == 2 ? "^2"
                                   : "^3");
          std::printf(
              "%-4d %-8.1e %-9s %-11s %3d %-16s %9.1f %9.1f %9.1f %9.1f %9.2f %9.2f %9.2e\n", w.d,
              eps, table ? "PRE_PSI" : "no_table", row.what, row.m, lengths, predicted, r.setup_ms,
              r.forward_ms, r.adjoint_ms, predicted / chosen_predicted,
              r.run_ms() / chosen_measured, r.error);
          std::fflush(stdout);
        }
      }
}

}  // namespace

int main(int argc, char **argv) {
  bool quick = false, show_neighbours = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0)
      quick = true;
    else if (std::strcmp(argv[i], "--neighbours") == 0)
      show_neighbours = true;
    else {
      std::fprintf(stderr, "usage: choose_bench [--neighbours [--quick]]\n");
      return 2;
    }
  }
  if (show_neighbours) {
    neighbours(quick);
    return 0;
  }
  struct Size {
    int d, N, M;
  };
  const Size sizes[3][2] = {
      {{1, 64, 400}, {1, 512, 2000}}, {{2, 16, 400}, {2, 48, 2000}}, {{3, 16, 300}, {3, 24, 1000}}};
  double constants[2][3], floors[2][3][sigma_count];
  for (int window = 0; window < 2; ++window) {
    const bool semicircle = window == 1;
    double *constant = constants[window];
    double(*floor_error)[sigma_count] = floors[window];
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
              constant[d - 1] =
                  std::max(constant[d - 1], errors[i] / law(i + 1, sigma, semicircle));
          std::fprintf(stderr,
                       "%s d=%d N=%d sigma=%.3f:", semicircle ? "semicircle" : "kaiser-bessel", d,
                       size.N, sigma);
          for (double e : errors) std::fprintf(stderr, " %.1e", e);
          std::fprintf(stderr, "\n");
        }
      }
    }
  }
  auto print_floors = [](const char *name, const double(*row)[sigma_count]) {
    std::printf("inline constexpr double %s[3][floor_sigma_count] = {\n", name);
    for (int d = 0; d < 3; ++d) {
      std::printf("    {");
      for (int s = 0; s < sigma_count; ++s) std::printf("%s%.2e", s ? ", " : "", row[d][s]);
      std::printf("},\n");
    }
    std::printf("};\n");
  };

  std::printf("// The measured error law of the parameter choice: the constant C_d of each\n");
  std::printf("// window and the rounding floor per oversampling factor. These depend on the\n");
  std::printf("// windows and on double-precision arithmetic, not on the processor. Generated\n");
  std::printf("// by bench/choose_bench.cpp; regenerate after a change to a window with\n");
  std::printf("//   build/release/bench/choose_bench > kernel/vexa/error_law.hpp\n");
  std::printf("#pragma once\n\nnamespace vexa::detail::core {\n");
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
