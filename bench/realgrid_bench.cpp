// Cosine (melv_) and sine (dorn_) transforms with the default plans: time per
// node of the fast trafo and adjoint for d = 1, 2, 3 on threads 0 (a plan
// given none: the caller's thread alone), 1, 4 and 8, and next to it the
// relative l2 error of that plan against the exact sums on a sample of nodes
// (trafo) or frequencies (adjoint), and the machine's load (one-minute
// average at the end of the run).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "vexa.h"

namespace {

struct Cosine {
  using Plan = melv_plan;
  static constexpr int first = 0;
  static long double basis(long double a) { return std::cos(a); }
  static void init(Plan *p, int d, const int *N, int M) { melv_init(p, d, N, M); }
  static void precompute(Plan *p) { melv_precompute_one_psi(p); }
  static void trafo(Plan *p) { melv_trafo(p); }
  static void adjoint(Plan *p) { melv_adjoint(p); }
  static void finalize(Plan *p) { melv_finalize(p); }
  static void set_threads(Plan *p, int T) { melv_set_threads(p, T); }
};

struct Sine {
  using Plan = dorn_plan;
  static constexpr int first = 1;
  static long double basis(long double a) { return std::sin(a); }
  static void init(Plan *p, int d, const int *N, int M) { dorn_init(p, d, N, M); }
  static void precompute(Plan *p) { dorn_precompute_one_psi(p); }
  static void trafo(Plan *p) { dorn_trafo(p); }
  static void adjoint(Plan *p) { dorn_adjoint(p); }
  static void finalize(Plan *p) { dorn_finalize(p); }
  static void set_threads(Plan *p, int T) { dorn_set_threads(p, T); }
};

struct Size {
  int N[3];
  int M;
};
const Size kSizes[4] = {{}, {{1 << 16}, 1 << 17}, {{256, 256}, 250000}, {{32, 32, 32}, 250000}};
constexpr int kSample = 32;

double relative_error(const std::vector<double> &value, const std::vector<double> &exact) {
  double diff = 0.0, norm = 0.0;
  for (std::size_t i = 0; i < exact.size(); ++i) {
    diff += (value[i] - exact[i]) * (value[i] - exact[i]);
    norm += exact[i] * exact[i];
  }
  return std::sqrt(diff / norm);
}

// A default plan with random nodes and data, and the errors of its fast
// transforms, prepared once per kind and dimension.
template <class Kind>
struct Prepared {
  typename Kind::Plan plan;
  std::vector<double> f_hat, f;
  double trafo_error = 0.0, adjoint_error = 0.0;

  Prepared(int d, int threads) {
    const Size &s = kSizes[d];
    Kind::init(&plan, d, s.N, s.M);
    if (threads > 0) Kind::set_threads(&plan, threads);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> node(0.0, 0.5), value(-1.0, 1.0);
    for (int j = 0; j < d * s.M; ++j) plan.x[j] = node(rng);
    f_hat.resize(plan.N_total);
    f.resize(plan.M_total);
    for (double &v : f_hat) v = value(rng);
    for (double &v : f) v = value(rng);
    Kind::precompute(&plan);
    trafo_error = measure_trafo(d);
    adjoint_error = measure_adjoint(d);
  }
  ~Prepared() { Kind::finalize(&plan); }

  // prod_t basis(2 pi k_t x_{j,t}) for coefficient index e, in long double:
  // in double the phases of the highest frequencies (about 4e5 rad in 1-d)
  // alone carry errors near 1e-11.
  long double term(int d, int j, int e) const {
    long double product = 1.0L;
    for (int t = d - 1; t >= 0; --t) {
      const int count = plan.N[t] - Kind::first;
      const long double k = e % count + Kind::first;
      e /= count;
      product *= Kind::basis(6.283185307179586476925286766559L * k * plan.x[j * d + t]);
    }
    return product;
  }

  // Exact sums at every (M/kSample)-th node.
  double measure_trafo(int d) {
    std::memcpy(plan.f_hat, f_hat.data(), f_hat.size() * sizeof(double));
    Kind::trafo(&plan);
    std::vector<double> fast(kSample), exact(kSample);
    for (int i = 0; i < kSample; ++i) {
      const int j = i * (plan.M_total / kSample);
      long double sum = 0.0L;
      for (int e = 0; e < plan.N_total; ++e) sum += f_hat[e] * term(d, j, e);
      fast[i] = plan.f[j];
      exact[i] = static_cast<double>(sum);
    }
    return relative_error(fast, exact);
  }

  // Exact adjoint sums at every (N_total/kSample)-th coefficient.
  double measure_adjoint(int d) {
    std::memcpy(plan.f, f.data(), f.size() * sizeof(double));
    Kind::adjoint(&plan);
    std::vector<double> fast(kSample), exact(kSample);
    for (int i = 0; i < kSample; ++i) {
      const int e = i * (plan.N_total / kSample);
      long double sum = 0.0L;
      for (int j = 0; j < plan.M_total; ++j) sum += f[j] * term(d, j, e);
      fast[i] = plan.f_hat[e];
      exact[i] = static_cast<double>(sum);
    }
    return relative_error(fast, exact);
  }
};

// The plan of dimension state.range(0) with state.range(1) threads.
template <class Kind>
Prepared<Kind> &prepared(const benchmark::State &state) {
  static std::map<std::pair<int, int>, std::unique_ptr<Prepared<Kind>>> cache;
  const int d = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
  auto &slot = cache[{d, threads}];
  if (!slot) slot = std::make_unique<Prepared<Kind>>(d, threads);
  return *slot;
}

template <class Kind>
void report(benchmark::State &state, const Prepared<Kind> &p, double error) {
  state.counters["ns_per_node"] = benchmark::Counter(
      static_cast<double>(p.plan.M_total) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["rel_l2_error"] = error;
  state.counters["M"] = p.plan.M_total;
  state.counters["N_total"] = p.plan.N_total;
  state.counters["threads"] = static_cast<double>(state.range(1));
  double load = 0.0;
  if (getloadavg(&load, 1) == 1) state.counters["load"] = load;
}

template <class Kind>
void BM_Trafo(benchmark::State &state) {
  Prepared<Kind> &p = prepared<Kind>(state);
  std::memcpy(p.plan.f_hat, p.f_hat.data(), p.f_hat.size() * sizeof(double));
  for (auto _ : state) {
    Kind::trafo(&p.plan);
    benchmark::DoNotOptimize(p.plan.f);
  }
  report(state, p, p.trafo_error);
}

template <class Kind>
void BM_Adjoint(benchmark::State &state) {
  Prepared<Kind> &p = prepared<Kind>(state);
  std::memcpy(p.plan.f, p.f.data(), p.f.size() * sizeof(double));
  for (auto _ : state) {
    Kind::adjoint(&p.plan);
    benchmark::DoNotOptimize(p.plan.f_hat);
  }
  report(state, p, p.adjoint_error);
}

}  // namespace

#define REALGRID_BENCH(fn, kind)               \
  BENCHMARK_TEMPLATE(fn, kind)                 \
      ->ArgsProduct({{1, 2, 3}, {0, 1, 4, 8}}) \
      ->Unit(benchmark::kMillisecond)          \
      ->UseRealTime()                          \
      ->Repetitions(5)                         \
      ->ReportAggregatesOnly(true)             \
      ->DisplayAggregatesOnly(true)
REALGRID_BENCH(BM_Trafo, Cosine);
REALGRID_BENCH(BM_Adjoint, Cosine);
REALGRID_BENCH(BM_Trafo, Sine);
REALGRID_BENCH(BM_Adjoint, Sine);

BENCHMARK_MAIN();
