// Sparse-grid transform against the equivalent full-grid core transform
// (hyle_cp, then vexa_trafo / vexa_adjoint on the grid of side 2^(J+2)).
//
// The timed loop runs hyle_trafo or hyle_adjoint; the full-grid transform is
// timed alongside (median of three runs) and reported as full_ns_per_node and
// speedup. Errors are relative l2 errors against the exact sparse sums:
// for the forward transform at a sample of the nodes, for the adjoint on
// input f that is non-zero at the sample nodes only, so that the exact sums
// stay cheap. Full-grid plans whose single in-place grid would exceed the
// memory budget are skipped (full_ns_per_node = 0). The third argument is
// the plan's threads (0: none given); the full-grid plan is timed and given
// the same count only for the plans given none (full_ns_per_node = 0
// otherwise). `load` is the machine's one-minute load average at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "hyle/hyle.hpp"
#include "vexa.h"

namespace {

using cplx = std::complex<double>;

constexpr int kNodes = 100000;
constexpr int kSample = 256;
constexpr int kCutoff = 6;
constexpr int kOversampling = 2;
constexpr double kFullGridBudgetBytes = 3.0e9;

cplx *as_cplx(fftw_complex *p) {
  return reinterpret_cast<cplx *>(p);
}

double relative_error(const cplx *values, const cplx *reference, int count) {
  double num = 0.0, den = 0.0;
  for (int i = 0; i < count; ++i) {
    num += std::norm(values[i] - reference[i]);
    den += std::norm(reference[i]);
  }
  return std::sqrt(num / den);
}

// Sample node s is node s * stride of the plan.
constexpr int kStride = kNodes / kSample;

void fill_nodes_and_coefficients(hyle_plan &plan) {
  std::mt19937_64 generator(17);
  std::uniform_real_distribution<double> node(-0.5, 0.5), value(-1.0, 1.0);
  const int d = plan.d;
  double *x = plan.block_plan->x;
  for (int i = 0; i < d * plan.M_total; ++i) x[i] = node(generator);
  for (int p = 0; p < plan.N_total; ++p)
    as_cplx(plan.f_hat)[p] = cplx(value(generator), value(generator));
  vexa::detail::hyle::fill_node_copies(&plan);
}

// A plan over the sample nodes for the exact sums.
void build_reference(hyle_plan &plan, hyle_plan &reference) {
  hyle_init_guru(&reference, plan.d, plan.J, kSample, kCutoff, kOversampling, HYLE_DIRECT_INDEX);
  const int d = plan.d;
  for (int s = 0; s < kSample; ++s)
    for (int t = 0; t < d; ++t)
      reference.block_plan->x[s * d + t] = plan.block_plan->x[s * kStride * d + t];
  std::memcpy(reference.f_hat, plan.f_hat, sizeof(fftw_complex) * plan.N_total);
}

template <typename Run>
double median_seconds(Run run) {
  double times[3];
  for (double &t : times) {
    const auto start = std::chrono::steady_clock::now();
    run();
    t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::sort(times, times + 3);
  return times[1];
}

struct FullGrid {
  bool built = false;
  vexa_plan plan{};

  FullGrid(hyle_plan &sparse, int threads) {
    if (threads > 0) return;
    const int side = 1 << (sparse.J + 2);
    const double grid_bytes = std::pow(2.0 * side, sparse.d) * sizeof(fftw_complex);
    const double coefficient_bytes = std::pow(side, sparse.d) * sizeof(fftw_complex);
    if (grid_bytes + coefficient_bytes > kFullGridBudgetBytes) return;
    int N[3] = {side, side, side};
    int n[3] = {2 * side, 2 * side, 2 * side};
    // Default window and table, one in-place grid to halve the memory.
    vexa_init_guru(
        &plan, sparse.d, N, sparse.M_total, n, kCutoff,
        PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | CREATE_FFT_PLAN | SORT_NODES,
        FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    hyle_cp(&sparse, &plan);
    vexa_precompute_one_psi(&plan);
    built = true;
  }
  ~FullGrid() {
    if (built) vexa_finalize(&plan);
  }
};

void BM_HyleTrafo(benchmark::State &state) {
  const int d = static_cast<int>(state.range(0));
  const int J = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  hyle_plan plan;
  hyle_init_guru(&plan, d, J, kNodes, kCutoff, kOversampling, HYLE_DIRECT_INDEX);
  if (threads > 0) hyle_set_threads(&plan, threads);
  fill_nodes_and_coefficients(plan);
  for (auto _ : state) {
    hyle_trafo(&plan);
    benchmark::ClobberMemory();
  }

  hyle_plan reference;
  build_reference(plan, reference);
  hyle_trafo_direct(&reference);
  std::vector<cplx> sampled(kSample);
  for (int s = 0; s < kSample; ++s) sampled[s] = as_cplx(plan.f)[s * kStride];
  const double error = relative_error(sampled.data(), as_cplx(reference.f), kSample);

  double full_seconds = 0.0, full_error = 0.0;
  {
    FullGrid full(plan, threads);
    if (full.built) {
      full_seconds = median_seconds([&] { vexa_trafo(&full.plan); });
      for (int s = 0; s < kSample; ++s) sampled[s] = as_cplx(full.plan.f)[s * kStride];
      full_error = relative_error(sampled.data(), as_cplx(reference.f), kSample);
    }
  }
  hyle_finalize(&reference);

  state.counters["N_total"] = plan.N_total;
  state.counters["ns_per_node"] = benchmark::Counter(
      kNodes * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["error"] = error;
  state.counters["full_ns_per_node"] = full_seconds * 1e9 / kNodes;
  state.counters["full_error"] = full_error;
  state.counters["threads"] = threads;
  double load = 0.0;
  if (getloadavg(&load, 1) == 1) state.counters["load"] = load;
  state.counters["speedup"] = 0.0;
  if (full_seconds > 0.0) {
    // Google Benchmark reports per-iteration real time after the run; the
    // speed-up is computed from the same wall-clock measure.
    const double sparse_seconds = median_seconds([&] { hyle_trafo(&plan); });
    state.counters["speedup"] = full_seconds / sparse_seconds;
  }
  hyle_finalize(&plan);
}

void BM_HyleAdjoint(benchmark::State &state) {
  const int d = static_cast<int>(state.range(0));
  const int J = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  hyle_plan plan;
  hyle_init_guru(&plan, d, J, kNodes, kCutoff, kOversampling, HYLE_DIRECT_INDEX);
  if (threads > 0) hyle_set_threads(&plan, threads);
  fill_nodes_and_coefficients(plan);
  std::mt19937_64 generator(29);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::memset(plan.f, 0, sizeof(fftw_complex) * kNodes);
  for (int s = 0; s < kSample; ++s)
    as_cplx(plan.f)[s * kStride] = cplx(value(generator), value(generator));
  for (auto _ : state) {
    hyle_adjoint(&plan);
    benchmark::ClobberMemory();
  }

  hyle_plan reference;
  build_reference(plan, reference);
  for (int s = 0; s < kSample; ++s) as_cplx(reference.f)[s] = as_cplx(plan.f)[s * kStride];
  hyle_adjoint_direct(&reference);
  const double error = relative_error(as_cplx(plan.f_hat), as_cplx(reference.f_hat), plan.N_total);

  double full_seconds = 0.0, full_error = 0.0;
  {
    FullGrid full(plan, threads);
    if (full.built) {
      std::memcpy(full.plan.f, plan.f, sizeof(fftw_complex) * kNodes);
      full_seconds = median_seconds([&] { vexa_adjoint(&full.plan); });
      std::vector<cplx> gathered(plan.N_total);
      for (int p = 0; p < plan.N_total; ++p)
        gathered[p] = as_cplx(full.plan.f_hat)[reference.sparse_to_full[p]];
      full_error = relative_error(gathered.data(), as_cplx(reference.f_hat), plan.N_total);
    }
  }
  hyle_finalize(&reference);

  state.counters["N_total"] = plan.N_total;
  state.counters["ns_per_node"] = benchmark::Counter(
      kNodes * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["error"] = error;
  state.counters["full_ns_per_node"] = full_seconds * 1e9 / kNodes;
  state.counters["full_error"] = full_error;
  state.counters["threads"] = threads;
  double load = 0.0;
  if (getloadavg(&load, 1) == 1) state.counters["load"] = load;
  state.counters["speedup"] = 0.0;
  if (full_seconds > 0.0) {
    const double sparse_seconds = median_seconds([&] { hyle_adjoint(&plan); });
    state.counters["speedup"] = full_seconds / sparse_seconds;
  }
  hyle_finalize(&plan);
}

void Levels(benchmark::internal::Benchmark *b) {
  for (int J = 6; J <= 10; ++J) b->Args({2, J, 0});
  for (int J = 4; J <= 7; ++J) b->Args({3, J, 0});
  for (int threads : {1, 4, 8}) {
    for (int J : {8, 10}) b->Args({2, J, threads});
    for (int J : {5, 7}) b->Args({3, J, threads});
  }
}

}  // namespace

BENCHMARK(BM_HyleTrafo)->Apply(Levels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HyleAdjoint)
    ->Apply(Levels)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
