// Fast core transform: time per node of vexa_trafo and vexa_adjoint after the
// precomputation, for d = 1, 2, 3 on large uniform random problems and every
// window strategy. Each row carries the relative l2 error against exact sums
// on a sample of nodes (forward) or modes (adjoint), the precompute time and
// the resident memory with the plan alive.
//
//   d = 1: N = 2^20, M = 2^21      d = 2: N = 512^2, M = 10^6
//   d = 3: N = 64^3, M = 10^6      (PRE_FULL_PSI with fewer nodes: its table
//                                   holds (2m+2)^d products per node)
#include <benchmark/benchmark.h>

#include <chrono>
#include <complex>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "vexa.h"

namespace {

struct Config {
  int d;
  int side;  // N_t in every dimension
  int M;
  unsigned psi;  // window flag; the other flags are the defaults
  int K;         // PRE_LIN_PSI table size (0: the default)
};

const unsigned kPsiFlags = FG_PSI | PRE_LIN_PSI | PRE_FG_PSI | PRE_PSI | PRE_FULL_PSI;

// exp(sign 2 pi i k.x) with k.x reduced modulo 1 before scaling: k_t x_t is
// split into its double product and the exact rounding error of that product.
inline std::complex<double> exact_unit(int d, const int *k, const double *x, double sign) {
  double frac = 0.0;
  for (int t = 0; t < d; ++t) {
    const double p = k[t] * x[t];
    const double e = std::fma(static_cast<double>(k[t]), x[t], -p);
    frac += (p - std::floor(p)) + e;
  }
  const double phase = 6.283185307179586 * (frac - std::floor(frac));
  return {std::cos(phase), sign * std::sin(phase)};
}

double resident_megabytes() {
  std::FILE *status = std::fopen("/proc/self/status", "r");
  if (!status) return 0.0;
  char line[256];
  double kb = 0.0;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atof(line + 6);
  std::fclose(status);
  return kb / 1024.0;
}

// One plan per configuration, kept while its benchmarks run.
struct Workload {
  Config config;
  vexa_plan plan;
  double precompute_ms = 0.0;
  double forward_error = -1.0;
  double adjoint_error = -1.0;

  explicit Workload(const Config &c) : config(c) {
    int N[3] = {c.side, c.side, c.side}, n[3];
    for (int t = 0; t < c.d; ++t) n[t] = 2 * vexa_next_power_of_2(N[t]);
    const unsigned defaults = c.d < 2 ? 2001u : 4049u;
    vexa_init_lin(&plan, c.d, N, c.M, n, 8, c.K, (defaults & ~kPsiFlags) | c.psi, 65u);
    std::mt19937_64 generator(2024);
    std::uniform_real_distribution<double> node(-0.5, 0.5), value(-1.0, 1.0);
    for (long i = 0; i < static_cast<long>(c.d) * c.M; ++i) plan.x[i] = node(generator);
    for (int k = 0; k < plan.N_total; ++k) plan.f_hat[k][0] = value(generator), plan.f_hat[k][1] = value(generator);
    for (int j = 0; j < c.M; ++j) plan.f[j][0] = value(generator), plan.f[j][1] = value(generator);
    const auto start = std::chrono::steady_clock::now();
    vexa_precompute_one_psi(&plan);
    precompute_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              start).count();
  }
  ~Workload() { vexa_finalize(&plan); }

  // Frequency index vector of linear coefficient index `index`.
  void frequency(long index, int *k) const {
    for (int t = config.d - 1; t >= 0; --t) {
      k[t] = static_cast<int>(index % plan.N[t]) - plan.N[t] / 2;
      index /= plan.N[t];
    }
  }

  // Exact forward sums at a few nodes, against plan.f.
  double measure_forward() const {
    const int samples = 10;
    long double num = 0, den = 0;
    int k[3];
    for (int s = 0; s < samples; ++s) {
      const int j = static_cast<int>((static_cast<long>(s) * 7919 + 3) % config.M);
      std::complex<long double> sum = 0;
      for (long index = 0; index < plan.N_total; ++index) {
        frequency(index, k);
        sum += std::complex<long double>(plan.f_hat[index][0], plan.f_hat[index][1]) *
               std::complex<long double>(exact_unit(config.d, k, plan.x + static_cast<long>(j) * config.d, -1.0));
      }
      num += std::norm(sum - std::complex<long double>(plan.f[j][0], plan.f[j][1]));
      den += std::norm(sum);
    }
    return static_cast<double>(std::sqrt(num / den));
  }

  // Exact adjoint sums at a few modes, against plan.f_hat.
  double measure_adjoint() const {
    const int samples = 10;
    long double num = 0, den = 0;
    int k[3];
    for (int s = 0; s < samples; ++s) {
      const long index = (static_cast<long>(s) * 104729 + 11) % plan.N_total;
      frequency(index, k);
      std::complex<long double> sum = 0;
      for (int j = 0; j < config.M; ++j)
        sum += std::complex<long double>(plan.f[j][0], plan.f[j][1]) *
               std::complex<long double>(exact_unit(config.d, k, plan.x + static_cast<long>(j) * config.d, 1.0));
      num += std::norm(sum - std::complex<long double>(plan.f_hat[index][0], plan.f_hat[index][1]));
      den += std::norm(sum);
    }
    return static_cast<double>(std::sqrt(num / den));
  }
};

std::unique_ptr<Workload> current;

Workload &workload(const Config &c) {
  if (!current || std::memcmp(&current->config, &c, sizeof c) != 0) {
    current.reset();  // one large plan alive at a time
    current = std::make_unique<Workload>(c);
  }
  return *current;
}

void report(benchmark::State &state, const Workload &w, double error, double seconds) {
  state.counters["ns_per_node"] =
      seconds * 1e9 / (static_cast<double>(state.iterations()) * w.config.M);
  state.counters["rel_error"] = error;
  state.counters["precompute_ms"] = w.precompute_ms;
  state.counters["rss_MB"] = resident_megabytes();
}

void BM_Trafo(benchmark::State &state, Config c) {
  Workload &w = workload(c);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    vexa_trafo(&w.plan);
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (w.forward_error < 0) w.forward_error = w.measure_forward();
  report(state, w, w.forward_error, seconds);
}

void BM_Adjoint(benchmark::State &state, Config c) {
  Workload &w = workload(c);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    vexa_adjoint(&w.plan);
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (w.adjoint_error < 0) w.adjoint_error = w.measure_adjoint();
  report(state, w, w.adjoint_error, seconds);
}

struct Strategy {
  const char *name;
  unsigned psi;
  int K;
};

void register_all() {
  const Strategy strategies[] = {
      {"PRE_PSI", PRE_PSI, 0},   {"PRE_FULL_PSI", PRE_FULL_PSI, 0},
      {"plain", 0, 0},           {"PRE_LIN_PSI(K=10*2^14)", PRE_LIN_PSI, 10 << 14},
      {"FG_PSI", FG_PSI, 0},     {"PRE_FG_PSI", PRE_FG_PSI, 0},
  };
  struct Problem {
    int d, side, M, M_full;
  };
  const Problem problems[] = {{1, 1 << 20, 1 << 21, 1 << 21}, {2, 512, 1000000, 100000},
                              {3, 64, 1000000, 10000}};
  for (const Problem &p : problems) {
    for (const Strategy &s : strategies) {
      const Config c{p.d, p.side, s.psi == PRE_FULL_PSI ? p.M_full : p.M, s.psi, s.K};
      char name[128];
      for (int adjoint = 0; adjoint < 2; ++adjoint) {
        std::snprintf(name, sizeof name, "%s/d=%d/%s/M=%d", adjoint ? "adjoint" : "trafo", p.d,
                      s.name, c.M);
        auto *b = adjoint ? benchmark::RegisterBenchmark(name, BM_Adjoint, c)
                          : benchmark::RegisterBenchmark(name, BM_Trafo, c);
        b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.3);
      }
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  current.reset();
  benchmark::Shutdown();
  return 0;
}
