// Spherical transform: time per point of the fast transform and adjoint at
// random points, with the relative l2 error against the direct sums next to
// it, the direct sums themselves, and the shared precomputation per
// bandwidth.
//
// The error of the forward transform is measured on the first
// kSamplePoints points. For the adjoint, f is zero except on those points,
// so the direct adjoint over them is the exact reference for the same plan.
//
// Next to the totals, each transform row splits one transform into its
// stages (polynomial transforms of all orders, Chebyshev/Fourier rewriting,
// two-dimensional core transform), timed apart with the module's own pieces:
// fpt_ns, rewrite_ns and core_ns per point, medians of a few runs.
//
// BM_SferaTolerance times plans of sfera_init_eps (trafo and adjoint, error
// against the direct sums at the sample points, the chosen m and n) at
// N = 256, per accuracy and precomputation threshold, next to the plan that
// sfera_init_eps made before it had a core tolerance plan: the Kaiser-Bessel
// window with a table on the fixed 4N grid, at the cut-off its error law
// gives for eps (variant 1).
//
// BM_SferaSweep is the accuracy sweep of the tests at N = 512 and 1024:
// time, errors against the direct sums and worst error / eps per eps.
//
// BM_SferaThreads times a plan of sfera_init_eps given 1 or 8 threads
// (sfera_set_threads), forward or adjoint alone, with its error against the
// direct sums, its polynomial stage timed alone on the same threads
// (stage_ns per point) and whether its bits equal those of one thread
// (bits_match). Run it pinned (taskset -c 0-7) and quote the load.
//
// BM_SferaPolynomialStage times the polynomial stage alone per N, the
// recurrences that tolerance plans carry against the precomputed polynomial
// transforms: the crossover of the two.
//
// The default run covers M = 10^5; pass --large for M = 10^6 as well (about
// 0.5 GB at N = 512).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sfera/sfera.hpp"
#include "util/first_touch.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"

namespace {

constexpr double kThreshold = 1000.0;
constexpr int kSamplePoints = 64;

// Keeps the shared precomputation at the bandwidth limit (and threshold) of
// the running benchmark.
void ensure_wisdom(int N, double threshold = kThreshold, unsigned flags = 0U) {
  int limit = 0, exponent = 0;
  vexa_next_power_of_2_exp_int(N, &limit, &exponent);
  if (vexa::detail::wisdom.ready && vexa::detail::wisdom.max_degree == limit &&
      vexa::detail::wisdom.threshold == threshold && vexa::detail::wisdom.flags == flags)
    return;
  sfera_forget();
  sfera_precompute(N, threshold, flags, 0U);
}

void fill_random(double *values, std::size_t count, double lo, double hi, unsigned seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> draw(lo, hi);
  for (std::size_t i = 0; i < count; ++i) values[i] = draw(engine);
}

void fill_points(sfera_plan &plan, unsigned seed) {
  const std::size_t M = static_cast<std::size_t>(plan.M_total);
  fill_random(plan.x, 2 * M, 0.0, 1.0, seed);
  for (std::size_t j = 0; j < M; ++j) {
    plan.x[2 * j] -= 0.5;
    plan.x[2 * j + 1] *= 0.5;
  }
}

double relative_error(const fftw_complex *values, const fftw_complex *reference,
                      std::size_t count) {
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double re = values[i][0] - reference[i][0];
    const double im = values[i][1] - reference[i][1];
    num += re * re + im * im;
    den += reference[i][0] * reference[i][0] + reference[i][1] * reference[i][1];
  }
  return std::sqrt(num / den);
}

// Relative l2 error of a fast adjoint's coefficients against a direct one,
// over the coefficients only: the fast adjoint keeps working values in the
// padding.
double coefficient_error(const sfera_plan &fast_plan, const sfera_plan &exact_plan) {
  const int N = fast_plan.N;
  double num = 0.0, den = 0.0;
  for (int n = -N; n <= N; ++n) {
    const auto *fast = vexa::detail::sfera::sfera_row(fast_plan.f_hat, N, n);
    const auto *exact = vexa::detail::sfera::sfera_row(exact_plan.f_hat, N, n);
    for (int k = std::abs(n); k <= N; ++k) {
      num += std::norm(fast[k] - exact[k]);
      den += std::norm(exact[k]);
    }
  }
  return std::sqrt(num / den);
}

// A direct-only plan on the first kSamplePoints points of another plan.
struct SamplePlan {
  sfera_plan p;
  explicit SamplePlan(const sfera_plan &of) {
    sfera_init_advanced(&p, of.N, kSamplePoints,
                        SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_WITHOUT_FAST);
    std::memcpy(p.x, of.x, 2 * kSamplePoints * sizeof(double));
  }
  ~SamplePlan() { sfera_finalize(&p); }
};

void set_time_per_point(benchmark::State &state, int M) {
  state.counters["ns_per_point"] = benchmark::Counter(
      static_cast<double>(M) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void set_counters(benchmark::State &state, int M, double error) {
  set_time_per_point(state, M);
  state.counters["rel_l2_error"] = error;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Medians of kSplitRuns runs of each stage, in ns per point, as counters.
constexpr int kSplitRuns = 3;
struct Split {
  std::vector<double> fpt, rewrite, core;
  void report(benchmark::State &state, int M) {
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    state.counters["fpt_ns"] = median(fpt) * 1e9 / M;
    state.counters["rewrite_ns"] = median(rewrite) * 1e9 / M;
    state.counters["core_ns"] = median(core) * 1e9 / M;
  }
};

// The stages of sfera_trafo on a plan with SFERA_KEEP_F_HAT.
void split_trafo(benchmark::State &state, sfera_plan &plan) {
  using namespace vexa::detail;
  using namespace vexa::detail::sfera;
  const int N = plan.N;
  Split split;
  for (int run = 0; run < kSplitRuns; ++run) {
    std::memcpy(plan.f_hat_work, plan.f_hat,
                static_cast<std::size_t>(plan.N_total) * sizeof(fftw_complex));
    auto start = std::chrono::steady_clock::now();
    sfera_for_each_order(N, [&](int n, int m) {
      complex *row = sfera_row(plan.f_hat_work, N, n);
      fpt_trafo(wisdom.polynomial_set, m, as_fftw(row + m), as_fftw(row), N, 0U);
    });
    split.fpt.push_back(seconds_since(start));
    start = std::chrono::steady_clock::now();
    std::memset(plan.f_hat_work, 0, sfera_row_length(N) * sizeof(fftw_complex));
    for (int n = -N; n <= N; ++n) chebyshev_to_fourier(sfera_row(plan.f_hat_work, N, n), N, n);
    split.rewrite.push_back(seconds_since(start));
    plan.core_plan.f_hat = plan.f_hat_work;
    start = std::chrono::steady_clock::now();
    vexa_trafo_2d(&plan.core_plan);
    split.core.push_back(seconds_since(start));
  }
  split.report(state, plan.M_total);
}

// The stages of sfera_adjoint.
void split_adjoint(benchmark::State &state, sfera_plan &plan) {
  using namespace vexa::detail;
  using namespace vexa::detail::sfera;
  const int N = plan.N;
  Split split;
  for (int run = 0; run < kSplitRuns; ++run) {
    plan.core_plan.f_hat = plan.f_hat;
    auto start = std::chrono::steady_clock::now();
    vexa_adjoint_2d(&plan.core_plan);
    split.core.push_back(seconds_since(start));
    start = std::chrono::steady_clock::now();
    for (int n = -N; n <= N; ++n) fourier_to_chebyshev(sfera_row(plan.f_hat, N, n), N, n);
    split.rewrite.push_back(seconds_since(start));
    start = std::chrono::steady_clock::now();
    sfera_for_each_order(N, [&](int n, int m) {
      complex *row = sfera_row(plan.f_hat, N, n);
      fpt_transposed(wisdom.polynomial_set, m, as_fftw(row + m), as_fftw(row), N, 0U);
    });
    split.fpt.push_back(seconds_since(start));
  }
  split.report(state, plan.M_total);
}

void BM_SferaTrafo(benchmark::State &state) {
  const int N = static_cast<int>(state.range(0));
  const int M = static_cast<int>(state.range(1));
  ensure_wisdom(N);
  sfera_plan plan;
  sfera_init_advanced(&plan, N, M, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_KEEP_F_HAT);
  fill_points(plan, 1);
  sfera_precompute_x(&plan);
  fill_random(reinterpret_cast<double *>(plan.f_hat), 2 * static_cast<std::size_t>(plan.N_total),
              -1.0, 1.0, 2);
  for (auto _ : state) {
    sfera_trafo(&plan);
    benchmark::DoNotOptimize(plan.f);
  }
  split_trafo(state, plan);
  SamplePlan sample(plan);
  std::memcpy(sample.p.f_hat, plan.f_hat,
              static_cast<std::size_t>(plan.N_total) * sizeof(fftw_complex));
  sfera_trafo_direct(&sample.p);
  set_counters(state, M, relative_error(plan.f, sample.p.f, kSamplePoints));
  sfera_finalize(&plan);
}

void BM_SferaAdjoint(benchmark::State &state) {
  const int N = static_cast<int>(state.range(0));
  const int M = static_cast<int>(state.range(1));
  ensure_wisdom(N);
  sfera_plan plan;
  sfera_init(&plan, N, M);
  fill_points(plan, 3);
  sfera_precompute_x(&plan);
  fill_random(reinterpret_cast<double *>(plan.f), 2 * static_cast<std::size_t>(M), -1.0, 1.0, 4);
  for (auto _ : state) {
    sfera_adjoint(&plan);
    benchmark::DoNotOptimize(plan.f_hat);
  }
  split_adjoint(state, plan);
  // Same plan, f restricted to the sample points.
  SamplePlan sample(plan);
  std::memcpy(sample.p.f, plan.f, kSamplePoints * sizeof(fftw_complex));
  std::memset(plan.f + kSamplePoints, 0,
              static_cast<std::size_t>(M - kSamplePoints) * sizeof(fftw_complex));
  sfera_adjoint(&plan);
  sfera_adjoint_direct(&sample.p);
  set_counters(state, M, coefficient_error(plan, sample.p));
  sfera_finalize(&plan);
}

constexpr double kTolerances[] = {3e-12, 4e-13, 3e-7};
constexpr double kThresholds[] = {100.0, 1000.0};

// Args: N, M, tolerance index, threshold index, variant (0: sfera_init_eps,
// 1: the fixed-grid Kaiser-Bessel plan).
void BM_SferaTolerance(benchmark::State &state) {
  const int N = static_cast<int>(state.range(0));
  const int M = static_cast<int>(state.range(1));
  const double eps = kTolerances[state.range(2)];
  const double threshold = kThresholds[state.range(3)];
  const bool fixed_grid = state.range(4) == 1;
  ensure_wisdom(N, threshold);
  const unsigned flags = SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_KEEP_F_HAT;
  sfera_plan plan;
  if (fixed_grid) {
    const int m = vexa::detail::core::cutoff_at(2, eps, 4.0 * N / (2.0 * N + 2.0));
    if (m == 0) {
      state.SkipWithError("below the Kaiser-Bessel floor");
      return;
    }
    sfera_init_guru(&plan, N, M, flags,
                    PRE_PHI_HUT | PRE_PSI | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | BLOCKWISE_ADJOINT,
                    m);
    vexa::detail::touch_grids(&plan.core_plan);
  } else if (sfera_init_eps(&plan, N, M, eps, flags) != VEXA_EPS_REACHED) {
    state.SkipWithError("VEXA_EPS_BELOW_FLOOR");
    return;
  }
  fill_points(plan, 7);
  sfera_precompute_x(&plan);
  fill_random(reinterpret_cast<double *>(plan.f_hat), 2 * static_cast<std::size_t>(plan.N_total),
              -1.0, 1.0, 8);
  vexa::detail::sfera::sfera_clear_padding(plan.f_hat, N);
  fill_random(reinterpret_cast<double *>(plan.f), 2 * static_cast<std::size_t>(M), -1.0, 1.0, 9);
  for (auto _ : state) {
    sfera_trafo(&plan);
    sfera_adjoint(&plan);
    benchmark::DoNotOptimize(plan.f_hat);
  }
  // Errors of both directions after the timing (the adjoint overwrote
  // f_hat, f still holds the forward result).
  SamplePlan sample(plan);
  fill_random(reinterpret_cast<double *>(plan.f_hat), 2 * static_cast<std::size_t>(plan.N_total),
              -1.0, 1.0, 8);
  vexa::detail::sfera::sfera_clear_padding(plan.f_hat, N);
  std::memcpy(sample.p.f_hat, plan.f_hat,
              static_cast<std::size_t>(plan.N_total) * sizeof(fftw_complex));
  sfera_trafo(&plan);
  sfera_trafo_direct(&sample.p);
  state.counters["trafo_error"] = relative_error(plan.f, sample.p.f, kSamplePoints);
  std::memset(plan.f + kSamplePoints, 0,
              static_cast<std::size_t>(M - kSamplePoints) * sizeof(fftw_complex));
  std::memcpy(sample.p.f, plan.f, kSamplePoints * sizeof(fftw_complex));
  sfera_adjoint(&plan);
  sfera_adjoint_direct(&sample.p);
  state.counters["adjoint_error"] = coefficient_error(plan, sample.p);
  // Time per point of one trafo plus one adjoint.
  set_time_per_point(state, M);
  state.counters["m"] = plan.core_plan.m;
  state.counters["n"] = plan.core_plan.n[0];
  sfera_finalize(&plan);
}

// The polynomial stage alone, all orders, per bandwidth: the recurrences on
// the doubled sphere's colatitudes (variant 0, what plans of sfera_init_eps
// carry) or the precomputed polynomial transforms with the Chebyshev/Fourier
// rewriting (variant 1, threshold 1000); forward (direction 0) or
// transposed (1), the recurrences on 1 or 8 threads (last argument). The
// crossover of the two is what sfera_init_eps's cost model decides by; the
// precomputation itself is BM_SferaPrecompute.
void BM_SferaPolynomialStage(benchmark::State &state) {
  using namespace vexa::detail;
  using namespace vexa::detail::sfera;
  const int N = static_cast<int>(state.range(0));
  const bool recurrences = state.range(1) == 0;
  const bool forward = state.range(2) == 0;
  const int threads = static_cast<int>(state.range(3));
  const std::size_t total = sfera_total(N);
  fftw_complex *f_hat = static_cast<fftw_complex *>(vexa_malloc(total * sizeof(fftw_complex)));
  fill_random(reinterpret_cast<double *>(f_hat), 2 * total, -1.0, 1.0, 10);
  LegendreStage *stage = nullptr;
  if (recurrences) {
    stage = make_legendre_stage(N);
    set_legendre_threads(stage, threads);
  } else
    ensure_wisdom(N);
  for (auto _ : state) {
    if (recurrences) {
      if (forward)
        legendre_to_fourier(stage, f_hat, threads);
      else
        fourier_to_legendre(stage, f_hat, threads);
    } else if (forward) {
      sfera_for_each_order(N, [&](int n, int m) {
        complex *row = sfera_row(f_hat, N, n);
        fpt_trafo(wisdom.polynomial_set, m, as_fftw(row + m), as_fftw(row), N, 0U);
      });
      for (int n = -N; n <= N; ++n) chebyshev_to_fourier(sfera_row(f_hat, N, n), N, n);
    } else {
      for (int n = -N; n <= N; ++n) fourier_to_chebyshev(sfera_row(f_hat, N, n), N, n);
      sfera_for_each_order(N, [&](int n, int m) {
        complex *row = sfera_row(f_hat, N, n);
        fpt_transposed(wisdom.polynomial_set, m, as_fftw(row + m), as_fftw(row), N, 0U);
      });
    }
    benchmark::DoNotOptimize(f_hat);
    // Keep the values bounded from one run to the next.
    state.PauseTiming();
    fill_random(reinterpret_cast<double *>(f_hat), 2 * total, -1.0, 1.0, 10);
    state.ResumeTiming();
  }
  release_legendre_stage(stage);
  vexa_free(f_hat);
}

constexpr double kSweep[] = {1e-3, 1e-5, 1e-7, 1e-9, 1e-11, 1e-12, 1e-13};

// The accuracy sweep at bandwidths too large for the test suite: a plan of
// sfera_init_eps per eps (Args: N, M, index into kSweep), its time per point
// of one trafo plus one adjoint, and its errors against the direct sums at
// the sample points (trafo_error, adjoint_error, their larger / eps as
// error_ratio). Only the direct sums' tables are precomputed: the plans
// need nothing else.
void BM_SferaSweep(benchmark::State &state) {
  const int N = static_cast<int>(state.range(0));
  const int M = static_cast<int>(state.range(1));
  const double eps = kSweep[state.range(2)];
  ensure_wisdom(N, kThreshold, SFERA_WITHOUT_FAST);
  sfera_plan plan;
  if (sfera_init_eps(&plan, N, M, eps,
                     SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_KEEP_F_HAT) !=
      VEXA_EPS_REACHED) {
    state.SkipWithError("VEXA_EPS_BELOW_FLOOR");
    return;
  }
  fill_points(plan, 11);
  sfera_precompute_x(&plan);
  const std::size_t total = static_cast<std::size_t>(plan.N_total);
  fill_random(reinterpret_cast<double *>(plan.f_hat), 2 * total, -1.0, 1.0, 12);
  vexa::detail::sfera::sfera_clear_padding(plan.f_hat, N);
  for (auto _ : state) {
    sfera_trafo(&plan);
    sfera_adjoint(&plan);
    benchmark::DoNotOptimize(plan.f_hat);
  }
  set_time_per_point(state, M);
  SamplePlan sample(plan);
  fill_random(reinterpret_cast<double *>(plan.f_hat), 2 * total, -1.0, 1.0, 12);
  vexa::detail::sfera::sfera_clear_padding(plan.f_hat, N);
  std::memcpy(sample.p.f_hat, plan.f_hat, total * sizeof(fftw_complex));
  sfera_trafo(&plan);
  sfera_trafo_direct(&sample.p);
  const double trafo_error = relative_error(plan.f, sample.p.f, kSamplePoints);
  std::memset(plan.f + kSamplePoints, 0,
              static_cast<std::size_t>(M - kSamplePoints) * sizeof(fftw_complex));
  std::memcpy(sample.p.f, plan.f, kSamplePoints * sizeof(fftw_complex));
  sfera_adjoint(&plan);
  sfera_adjoint_direct(&sample.p);
  const double adjoint_error = coefficient_error(plan, sample.p);
  state.counters["trafo_error"] = trafo_error;
  state.counters["adjoint_error"] = adjoint_error;
  state.counters["error_ratio"] = std::max(trafo_error, adjoint_error) / eps;
  sfera_finalize(&plan);
}

// Args: N, M, eps index into kTolerances, direction (0 forward, 1 adjoint),
// threads.
void BM_SferaThreads(benchmark::State &state) {
  using namespace vexa::detail::sfera;
  const int N = static_cast<int>(state.range(0));
  const int M = static_cast<int>(state.range(1));
  const double eps = kTolerances[state.range(2)];
  const bool forward = state.range(3) == 0;
  const int threads = static_cast<int>(state.range(4));
  ensure_wisdom(N, kThreshold, SFERA_WITHOUT_FAST);
  sfera_plan plan;
  if (sfera_init_eps(&plan, N, M, eps, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F) !=
      VEXA_EPS_REACHED) {
    state.SkipWithError("VEXA_EPS_BELOW_FLOOR");
    return;
  }
  fill_points(plan, 13);
  sfera_precompute_x(&plan);
  const std::size_t total = static_cast<std::size_t>(plan.N_total);
  const std::size_t points = static_cast<std::size_t>(M);
  std::vector<double> coefficients(2 * total), samples(2 * points);
  fill_random(coefficients.data(), coefficients.size(), -1.0, 1.0, 14);
  sfera_clear_padding(reinterpret_cast<fftw_complex *>(coefficients.data()), N);
  fill_random(samples.data(), samples.size(), -1.0, 1.0, 15);
  // The input of a run written again before it (the forward works in f_hat).
  const auto run = [&] {
    if (forward) {
      std::memcpy(plan.f_hat, coefficients.data(), total * sizeof(fftw_complex));
      sfera_trafo(&plan);
    } else {
      std::memcpy(plan.f, samples.data(), points * sizeof(fftw_complex));
      sfera_adjoint(&plan);
    }
  };
  const auto output = [&] {
    const double *begin = forward ? &plan.f[0][0] : &plan.f_hat[0][0];
    return std::vector<double>(begin, begin + 2 * (forward ? points : total));
  };
  sfera_set_threads(&plan, 1);
  run();
  const std::vector<double> one_thread = output();
  sfera_set_threads(&plan, threads);
  for (auto _ : state) {
    state.PauseTiming();
    if (forward)
      std::memcpy(plan.f_hat, coefficients.data(), total * sizeof(fftw_complex));
    else
      std::memcpy(plan.f, samples.data(), points * sizeof(fftw_complex));
    state.ResumeTiming();
    if (forward)
      sfera_trafo(&plan);
    else
      sfera_adjoint(&plan);
  }
  set_time_per_point(state, M);
  run();
  state.counters["bits_match"] = output() == one_thread ? 1.0 : 0.0;
  // Errors against the direct sums at the sample points.
  SamplePlan sample(plan);
  if (forward) {
    std::memcpy(sample.p.f_hat, coefficients.data(), total * sizeof(fftw_complex));
    sfera_trafo_direct(&sample.p);
    state.counters["error"] = relative_error(plan.f, sample.p.f, kSamplePoints);
  } else {
    std::memset(plan.f + kSamplePoints, 0, (points - kSamplePoints) * sizeof(fftw_complex));
    std::memcpy(sample.p.f, plan.f, kSamplePoints * sizeof(fftw_complex));
    sfera_adjoint(&plan);
    sfera_adjoint_direct(&sample.p);
    state.counters["error"] = coefficient_error(plan, sample.p);
  }
  // The polynomial stage alone on the same threads, median of a few runs.
  auto *stage = static_cast<LegendreStage *>(plan.legendre_stage);
  if (stage != nullptr) {
    std::vector<double> seconds;
    for (int r = 0; r < 5; ++r) {
      std::memcpy(plan.f_hat, coefficients.data(), total * sizeof(fftw_complex));
      const auto start = std::chrono::steady_clock::now();
      if (forward)
        legendre_to_fourier(stage, plan.f_hat, threads);
      else
        fourier_to_legendre(stage, plan.f_hat, threads);
      seconds.push_back(seconds_since(start));
    }
    std::sort(seconds.begin(), seconds.end());
    state.counters["stage_ns"] = seconds[2] * 1e9 / M;
  }
  state.counters["m"] = plan.core_plan.m;
  state.counters["n"] = plan.core_plan.n[0];
  sfera_finalize(&plan);
}

void BM_SferaTrafoDirect(benchmark::State &state) {
  const int N = static_cast<int>(state.range(0));
  const int M = static_cast<int>(state.range(1));
  ensure_wisdom(N);
  sfera_plan plan;
  sfera_init_advanced(&plan, N, M,
                      SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_WITHOUT_FAST);
  fill_points(plan, 5);
  fill_random(reinterpret_cast<double *>(plan.f_hat), 2 * static_cast<std::size_t>(plan.N_total),
              -1.0, 1.0, 6);
  for (auto _ : state) {
    sfera_trafo_direct(&plan);
    benchmark::DoNotOptimize(plan.f);
  }
  set_time_per_point(state, M);
  sfera_finalize(&plan);
}

void BM_SferaPrecompute(benchmark::State &state) {
  const int N = static_cast<int>(state.range(0));
  sfera_forget();
  for (auto _ : state) {
    sfera_precompute(N, kThreshold, 0U, 0U);
    state.PauseTiming();
    sfera_forget();
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool large = false;
  std::vector<char *> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--large")
      large = true;
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());

  for (int N : {64, 256, 512})
    benchmark::RegisterBenchmark("BM_SferaPrecompute", BM_SferaPrecompute)
        ->Arg(N)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  // Grouped by bandwidth so that the shared precomputation is made once per N.
  for (int N : {64, 256, 512}) {
    for (auto *b : {benchmark::RegisterBenchmark("BM_SferaTrafo", BM_SferaTrafo),
                    benchmark::RegisterBenchmark("BM_SferaAdjoint", BM_SferaAdjoint)}) {
      b->Args({N, 100000});
      if (large) b->Args({N, 1000000});
      b->Unit(benchmark::kMillisecond)->MinTime(0.5);
    }
  }
  // Per threshold, so that the precomputation is made once for each.
  for (int threshold = 0; threshold < 2; ++threshold)
    for (int tolerance = 0; tolerance < 3; ++tolerance)
      for (int variant = 0; variant < 2; ++variant) {
        auto *b = benchmark::RegisterBenchmark("BM_SferaTolerance", BM_SferaTolerance);
        b->Args({256, 100000, tolerance, threshold, variant});
        if (large) b->Args({256, 1000000, tolerance, threshold, variant});
        b->Unit(benchmark::kMillisecond)->MinTime(0.5);
      }
  for (int N : {64, 128, 256, 512, 1024})
    for (int variant = 0; variant < 2; ++variant)
      for (int direction = 0; direction < 2; ++direction)
        for (int threads : {1, 8})
          if (threads == 1 || variant == 0)
            benchmark::RegisterBenchmark("BM_SferaPolynomialStage", BM_SferaPolynomialStage)
                ->Args({N, variant, direction, threads})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
  for (int N : {512, 1024})
    for (int eps = 0; eps < static_cast<int>(std::size(kSweep)); ++eps)
      benchmark::RegisterBenchmark("BM_SferaSweep", BM_SferaSweep)
          ->Args({N, 20000, eps})
          ->Iterations(2)
          ->Unit(benchmark::kMillisecond);
  for (int N : {256, 1024})
    for (int tolerance = 0; tolerance < 2; ++tolerance)
      for (int direction = 0; direction < 2; ++direction)
        for (int threads : {1, 8})
          benchmark::RegisterBenchmark("BM_SferaThreads", BM_SferaThreads)
              ->Args({N, large ? 1000000 : 100000, tolerance, direction, threads})
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime()
              ->MinTime(0.5);
  benchmark::RegisterBenchmark("BM_SferaTrafoDirect", BM_SferaTrafoDirect)
      ->Args({64, 200})
      ->Args({256, 20})
      ->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sfera_forget();
  return 0;
}
