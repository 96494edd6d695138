// Rotation-group transform: plan initialisation (dominated by the polynomial
// set of (2L+1)^2 transforms) and gyra_trafo / gyra_adjoint at M = 10^5
// random rotations for N = 8, 16, 32, 64, with default flags (core cut-off 6,
// PRE_PSI). Each transform row carries its time per rotation and the relative
// l2 error against the exact paths (GYRA_CORE_EXACT | GYRA_FPT_EXACT) on a
// sample of rotations: the forward error over the sampled values, the adjoint
// error over all coefficients for samples supported on the sampled rotations.
//
// FFT length 8N per dimension, except N = 64, which uses 4N = 256: its default
// grids of 512^3 would take 4.3 GB. The precompute time and the resident
// memory with the plan alive are reported as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "resident_memory.hpp"
#include "vexa.h"

namespace {

constexpr int kRotations = 100000;
constexpr int kSample = 64;
constexpr unsigned kCoreFlags = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F |
                                OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | BLOCKWISE_ADJOINT;
// The exact paths need no grids, FFTs or window tables.
constexpr unsigned kExactCoreFlags = PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F;
constexpr unsigned kOwned = GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F;

int fft_length(int N) {
  return N >= 64 ? 4 * N : 8 * N;
}

using cd = std::complex<double>;
cd *as_c(fftw_complex *p) {
  return reinterpret_cast<cd *>(p);
}

double relative_l2(const cd *value, const cd *reference, int n) {
  double num = 0.0, den = 0.0;
  for (int i = 0; i < n; ++i) {
    num += std::norm(value[i] - reference[i]);
    den += std::norm(reference[i]);
  }
  return std::sqrt(num / den);
}

// One fast plan per bandwidth, kept while its benchmarks run, with its
// errors against an exact plan on the first kSample rotations.
struct Workload {
  gyra_plan plan;
  double precompute_ms = 0.0;
  double forward_error = 0.0;
  double adjoint_error = 0.0;
  double resident_mb = 0.0;

  explicit Workload(int N) {
    gyra_init_guru_advanced(&plan, N, kRotations, kOwned, kCoreFlags, 6, 1000, fft_length(N));
    std::mt19937_64 generator(2024);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI), polar(0.0, M_PI), value(-1.0, 1.0);
    for (int j = 0; j < kRotations; ++j) {
      plan.x[3 * j] = angle(generator);
      plan.x[3 * j + 1] = polar(generator);
      plan.x[3 * j + 2] = angle(generator);
    }
    for (int i = 0; i < plan.N_total; ++i)
      as_c(plan.f_hat)[i] = {value(generator), value(generator)};
    const auto start = std::chrono::steady_clock::now();
    gyra_precompute(&plan);
    precompute_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    gyra_plan exact;
    gyra_init_guru_advanced(&exact, N, kSample, kOwned | GYRA_CORE_EXACT | GYRA_FPT_EXACT,
                            kExactCoreFlags, 6, 1000, fft_length(N));
    std::memcpy(exact.x, plan.x, sizeof(double) * 3 * kSample);
    gyra_precompute(&exact);

    std::memcpy(exact.f_hat, plan.f_hat, sizeof(fftw_complex) * plan.N_total);
    gyra_trafo(&plan);
    gyra_trafo(&exact);
    forward_error = relative_l2(as_c(plan.f), as_c(exact.f), kSample);

    std::memset(plan.f, 0, sizeof(fftw_complex) * kRotations);
    for (int j = 0; j < kSample; ++j)
      as_c(plan.f)[j] = as_c(exact.f)[j] = {value(generator), value(generator)};
    gyra_adjoint(&plan);
    gyra_adjoint(&exact);
    adjoint_error = relative_l2(as_c(plan.f_hat), as_c(exact.f_hat), plan.N_total);
    gyra_finalize(&exact);

    for (int j = 0; j < kRotations; ++j) as_c(plan.f)[j] = {value(generator), value(generator)};
    resident_mb = resident_megabytes();
  }
  ~Workload() { gyra_finalize(&plan); }
  Workload(const Workload &) = delete;
  Workload &operator=(const Workload &) = delete;
};

// Only one workload is alive at a time: each takes up to several hundred MB.
Workload &workload(int N) {
  static std::unique_ptr<Workload> current;
  static int current_N = -1;
  if (current_N != N) {
    current.reset();
    current = std::make_unique<Workload>(N);
    current_N = N;
  }
  return *current;
}

void report(benchmark::State &state, const Workload &w, double error) {
  state.counters["ns_per_rotation"] =
      benchmark::Counter(kRotations * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
  state.counters["rel_l2_error"] = error;
  state.counters["fft_length"] = fft_length(w.plan.N);
  state.counters["precompute_ms"] = w.precompute_ms;
  state.counters["rss_MB"] = w.resident_mb;
}

void BM_GyraInit(benchmark::State &state) {
  const int N = static_cast<int>(state.range(0));
  for (auto _ : state) {
    gyra_plan plan;
    const auto start = std::chrono::steady_clock::now();
    gyra_init_guru_advanced(&plan, N, 1000, kOwned, kCoreFlags, 6, 1000, fft_length(N));
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    gyra_finalize(&plan);
  }
  const int L = vexa_next_power_of_2(N);
  state.counters["polynomial_transforms"] = (2.0 * L + 1) * (2 * L + 1);
}

void BM_GyraTrafo(benchmark::State &state) {
  Workload &w = workload(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    gyra_trafo(&w.plan);
    benchmark::DoNotOptimize(w.plan.f);
  }
  report(state, w, w.forward_error);
}

void BM_GyraAdjoint(benchmark::State &state) {
  Workload &w = workload(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    gyra_adjoint(&w.plan);
    benchmark::DoNotOptimize(w.plan.f_hat);
  }
  report(state, w, w.adjoint_error);
}

}  // namespace

BENCHMARK(BM_GyraInit)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Trafo and adjoint of one bandwidth run next to each other, so that each
  // workload is built once.
  for (int N : {8, 16, 32, 64}) {
    for (auto [name, run] :
         {std::pair{"BM_GyraTrafo", &BM_GyraTrafo}, std::pair{"BM_GyraAdjoint", &BM_GyraAdjoint}}) {
      benchmark::RegisterBenchmark(name, run)
          ->Arg(N)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
