// Exact sums of the core transform: time per node for small 1-d and 2-d plans.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "vexa.h"

static void BM_TrafoDirect(benchmark::State &state) {
  const int d = static_cast<int>(state.range(0));
  const int side = static_cast<int>(state.range(1));
  const int M = 512;
  int N[2] = {side, side};
  vexa_plan plan;
  vexa_init(&plan, d, N, M);
  std::srand(3);
  for (int j = 0; j < d * M; ++j) plan.x[j] = std::rand() / (RAND_MAX + 1.0) - 0.5;
  for (int k = 0; k < plan.N_total; ++k) plan.f_hat[k][0] = plan.f_hat[k][1] = 1.0;
  for (auto _ : state) {
    vexa_trafo_direct(&plan);
    benchmark::DoNotOptimize(plan.f);
  }
  // Seconds per node: printed with its unit prefix (e.g. "751n").
  state.counters["time_per_node"] =
      benchmark::Counter(static_cast<double>(M), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
  vexa_finalize(&plan);
}
BENCHMARK(BM_TrafoDirect)->Args({1, 1024})->Args({2, 32})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
