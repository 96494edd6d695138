// Fast core transform: time per node of vexa_trafo and vexa_adjoint after the
// precomputation, for d = 1, 2, 3 on large uniform random problems and every
// window strategy. Each row carries the relative l2 error against exact sums
// on a sample of nodes (forward) or modes (adjoint), the precompute time and
// the resident memory with the plan alive, and the split of one run into
// deconvolution, FFT and window step (the rest), each per node.
//
// The "tuned" rows choose m and the oversampled length for a target error
// (about 4e-13 and 3e-7) and plan the FFT with FFTW_MEASURE; their plan_ms
// is the time of vexa_init_guru, FFTW planning included.
//
//   d = 1: N = 2^20, M = 2^21      d = 2: N = 512^2, M = 10^6
//   d = 3: N = 64^3, M = 10^6      (PRE_FULL_PSI with fewer nodes: its table
//                                   holds (2m+2)^d products per node)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "measures.hpp"
#include "resident_memory.hpp"
#include "vexa.h"
#include "vexa/deconvolution.hpp"

namespace {

struct Config {
  int d;
  int side;  // N_t in every dimension
  int M;
  unsigned psi;  // window flag; the other flags are the defaults
  int K;         // PRE_LIN_PSI table size (0: the default)
  int m = 8;
  int n_side = 0;  // oversampled length (0: the default 2 * next power of 2)
  unsigned fft_flags = 65u;
  unsigned cleared = 0u;  // default flags to clear, e.g. PRE_PHI_HUT
};

const unsigned kPsiFlags = FG_PSI | PRE_LIN_PSI | PRE_FG_PSI | PRE_PSI | PRE_FULL_PSI;

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// One plan per configuration, kept while its benchmarks run.
struct Workload {
  Config config;
  vexa_plan plan;
  double precompute_ms = 0.0;
  double repeat_precompute_ms = 0.0;
  double plan_ms = 0.0;
  double forward_error = -1.0;
  double adjoint_error = -1.0;

  explicit Workload(const Config &c) : config(c) {
    int N[3] = {c.side, c.side, c.side}, n[3];
    for (int t = 0; t < c.d; ++t) n[t] = c.n_side ? c.n_side : 2 * vexa_next_power_of_2(N[t]);
    const unsigned defaults = c.d < 2 ? 2001u : 4049u;
    const auto planning = std::chrono::steady_clock::now();
    vexa_init_lin(&plan, c.d, N, c.M, n, c.m, c.K, (defaults & ~kPsiFlags & ~c.cleared) | c.psi,
                  c.fft_flags);
    plan_ms = milliseconds_since(planning);
    std::mt19937_64 generator(2024);
    std::uniform_real_distribution<double> node(-0.5, 0.5), value(-1.0, 1.0);
    for (long i = 0; i < static_cast<long>(c.d) * c.M; ++i) plan.x[i] = node(generator);
    for (int k = 0; k < plan.N_total; ++k)
      plan.f_hat[k][0] = value(generator), plan.f_hat[k][1] = value(generator);
    for (int j = 0; j < c.M; ++j) plan.f[j][0] = value(generator), plan.f[j][1] = value(generator);
    // The first call also pays for touching the freshly allocated tables.
    auto start = std::chrono::steady_clock::now();
    vexa_precompute_one_psi(&plan);
    precompute_ms = milliseconds_since(start);
    start = std::chrono::steady_clock::now();
    vexa_precompute_one_psi(&plan);
    repeat_precompute_ms = milliseconds_since(start);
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
               std::complex<long double>(
                   exact_unit(config.d, k, plan.x + static_cast<long>(j) * config.d, -1.0));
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
               std::complex<long double>(
                   exact_unit(config.d, k, plan.x + static_cast<long>(j) * config.d, 1.0));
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

// Deconvolution and FFT of one run, timed on their own (median of a few), in
// ns per node; the window step is the rest of the run.
void split(benchmark::State &state, Workload &w, bool adjoint, double total_ns) {
  vexa_plan &p = w.plan;
  double deconv[5], fft[5];
  for (int r = 0; r < 5; ++r) {
    auto start = std::chrono::steady_clock::now();
    if (adjoint)
      vexa::detail::deconvolve_transposed(&p, p.d, p.grid_a, p.f_hat);
    else
      vexa::detail::deconvolve(&p, p.d, p.grid_a, p.f_hat);
    deconv[r] = milliseconds_since(start) * 1e6 / w.config.M;
    start = std::chrono::steady_clock::now();
    fftw_execute(adjoint ? p.fft_backward_plan : p.fft_forward_plan);
    fft[r] = milliseconds_since(start) * 1e6 / w.config.M;
  }
  std::sort(deconv, deconv + 5);
  std::sort(fft, fft + 5);
  state.counters["deconv_ns"] = deconv[2];
  state.counters["fft_ns"] = fft[2];
  state.counters["window_ns"] = total_ns - deconv[2] - fft[2];
}

void report(benchmark::State &state, Workload &w, double error, double seconds, bool adjoint) {
  const double ns = seconds * 1e9 / (static_cast<double>(state.iterations()) * w.config.M);
  state.counters["ns_per_node"] = ns;
  state.counters["rel_error"] = error;
  state.counters["precompute_ms"] = w.precompute_ms;
  state.counters["precompute_again_ms"] = w.repeat_precompute_ms;
  state.counters["plan_ms"] = w.plan_ms;
  state.counters["rss_MB"] = resident_megabytes();
  split(state, w, adjoint, ns);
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
  report(state, w, w.forward_error, seconds, false);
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
  report(state, w, w.adjoint_error, seconds, true);
}

struct Strategy {
  const char *name;
  unsigned psi;
  int K;
};

void register_all() {
  const Strategy strategies[] = {
      {"PRE_PSI", PRE_PSI, 0}, {"PRE_FULL_PSI", PRE_FULL_PSI, 0},
      {"plain", 0, 0},         {"PRE_LIN_PSI(K=10*2^14)", PRE_LIN_PSI, 10 << 14},
      {"FG_PSI", FG_PSI, 0},   {"PRE_FG_PSI", PRE_FG_PSI, 0},
  };
  struct Problem {
    int d, side, M, M_full;
  };
  const Problem problems[] = {
      {1, 1 << 20, 1 << 21, 1 << 21}, {2, 512, 1000000, 100000}, {3, 64, 1000000, 10000}};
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
  // Deconvolution factors evaluated by every run instead of stored
  // (PRE_PHI_HUT cleared), 2-d.
  {
    Config c{2, 512, 1000000, PRE_PSI, 0};
    c.cleared = PRE_PHI_HUT;
    for (int adjoint = 0; adjoint < 2; ++adjoint) {
      const char *name = adjoint ? "adjoint/d=2/PRE_PSI,no_PRE_PHI_HUT/M=1000000"
                                 : "trafo/d=2/PRE_PSI,no_PRE_PHI_HUT/M=1000000";
      auto *b = adjoint ? benchmark::RegisterBenchmark(name, BM_Adjoint, c)
                        : benchmark::RegisterBenchmark(name, BM_Trafo, c);
      b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.3);
    }
  }
  // Matched accuracy: with sigma = 2, m = 7 gives errors near 1e-13 and m = 4
  // near 5e-8 in every dimension; the FFT is planned with FFTW_MEASURE
  // (| FFTW_DESTROY_INPUT).
  struct Tuned {
    const char *name;
    int m;
  };
  const Tuned tuned[] = {{"tuned_4e-13(m=7)", 7}, {"tuned_3e-7(m=4)", 4}};
  for (const Problem &p : problems) {
    for (const Tuned &t : tuned) {
      Config c{p.d, p.side, p.M, PRE_PSI, 0};
      c.m = t.m;
      c.fft_flags = 1u;
      char name[128];
      for (int adjoint = 0; adjoint < 2; ++adjoint) {
        std::snprintf(name, sizeof name, "%s/d=%d/%s/M=%d", adjoint ? "adjoint" : "trafo", p.d,
                      t.name, c.M);
        auto *b = adjoint ? benchmark::RegisterBenchmark(name, BM_Adjoint, c)
                          : benchmark::RegisterBenchmark(name, BM_Trafo, c);
        b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.3);
      }
    }
  }
  // Requested accuracy: m and the oversampled length from
  // vexa_choose_parameters for the default flags, next to the default rows
  // (PRE_PSI, m = 8, sigma = 2) above; FFTW_ESTIMATE as in the defaults.
  for (const Problem &p : problems) {
    for (double eps : {1e-6, 1e-12}) {
      int N[3] = {p.side, p.side, p.side}, m = 0, n[3] = {0, 0, 0};
      if (vexa_choose_parameters(p.d, N, p.M, eps, p.d < 2 ? 2001u : 4049u, &m, n) != 0) continue;
      Config c{p.d, p.side, p.M, PRE_PSI, 0};
      c.m = m;
      c.n_side = n[0];
      char name[128];
      for (int adjoint = 0; adjoint < 2; ++adjoint) {
        std::snprintf(name, sizeof name, "%s/d=%d/eps_%.0e(m=%d,n=%d)/M=%d",
                      adjoint ? "adjoint" : "trafo", p.d, eps, m, n[0], c.M);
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
