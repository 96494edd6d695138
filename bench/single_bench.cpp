// The single-precision core plan against the double plan on the reference
// workloads, one configuration per process (so that peak memory is that of
// one plan):
//
//   d = 1: N = 2^20, M = 2^21     d = 2: N = 512^2, M = 10^6
//   d = 3: N = 64^3, M = 10^6
//
// uniform random nodes in double (the float plan reads them with
// VEXAF_DOUBLE_NODES, as other single-precision NUFFT codes do: float
// coordinates alone cost about N 2^-24 in phase) and coefficients in [-1, 1),
// rounded to float for both plans. Both plans come from their _init_eps at
// the same eps, without a window table.
//
// Prints the chosen m and n, the median warm run in ns per node over the
// repeats (one run before them), the relative l2 error, and the memory: the
// peak of the plan's heap blocks (vexa_malloc, from init to finalize) and
// the process's peak resident memory minus its resident memory before init.
// Errors: the forward against exact sums at 1000 sample nodes, the adjoint
// at 100 sample frequencies over all nodes.
//
// Usage: single_bench d direction eps precision threads [repeats] [--float-nodes]
//   direction 1 = adjoint, 2 = forward; precision f or d; threads 0 or 1 =
//   the caller's thread alone; --float-nodes: the float plan reads float x.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "measures.hpp"
#include "resident_memory.hpp"
#include "vexa.h"

namespace {

using Clock = std::chrono::steady_clock;

// Heap blocks of the plan: live bytes and their peak.
std::size_t live_bytes = 0, peak_bytes = 0;

void *counted_malloc(std::size_t n) {
  void *p = std::malloc(n + 16);
  if (!p) return nullptr;
  *static_cast<std::size_t *>(p) = n;
  live_bytes += n;
  peak_bytes = std::max(peak_bytes, live_bytes);
  return static_cast<char *>(p) + 16;
}

void counted_free(void *p) {
  if (!p) return;
  char *block = static_cast<char *>(p) - 16;
  live_bytes -= *reinterpret_cast<std::size_t *>(block);
  std::free(block);
}

struct Workload {
  int d;
  int N[3];
  int M;
  int N_total;
  std::vector<double> x;
  std::vector<float> f_hat;  // interleaved
  std::vector<float> f;
};

Workload workload(int d) {
  Workload w{d, {0, 0, 0}, 0, 1, {}, {}, {}};
  const int sizes[3][2] = {{1 << 20, 1 << 21}, {512, 1000000}, {64, 1000000}};
  for (int t = 0; t < d; ++t) w.N[t] = sizes[d - 1][0];
  w.M = sizes[d - 1][1];
  if (const char *m = std::getenv("BENCH_M")) w.M = std::atoi(m);
  for (int t = 0; t < d; ++t) w.N_total *= w.N[t];
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(-0.5, 0.5);
  w.x.resize(static_cast<std::size_t>(d) * w.M);
  for (double &v : w.x) v = unit(rng);
  w.f_hat.resize(2 * static_cast<std::size_t>(w.N_total));
  for (float &v : w.f_hat) v = static_cast<float>(2 * unit(rng));
  w.f.resize(2 * static_cast<std::size_t>(w.M));
  for (float &v : w.f) v = static_cast<float>(2 * unit(rng));
  return w;
}

// Multi-index of frequency k (row-major, last fastest, centred).
void frequency_of(const Workload &w, int k, int *index) {
  for (int t = w.d - 1; t >= 0; --t) {
    index[t] = k % w.N[t] - w.N[t] / 2;
    k /= w.N[t];
  }
}

// Relative l2 error of the forward result at 1000 sample nodes.
double forward_error(const Workload &w, const float *f) {
  double num = 0, den = 0;
  int index[3];
  for (int s = 0; s < 1000; ++s) {
    const int j = static_cast<int>(static_cast<long long>(s) * w.M / 1000);
    std::complex<double> sum = 0;
    for (int k = 0; k < w.N_total; ++k) {
      frequency_of(w, k, index);
      sum += std::complex<double>(w.f_hat[2 * k], w.f_hat[2 * k + 1]) *
             exact_unit(w.d, index, &w.x[static_cast<std::size_t>(j) * w.d], -1.0);
    }
    num += std::norm(std::complex<double>(f[2 * j], f[2 * j + 1]) - sum);
    den += std::norm(sum);
  }
  return std::sqrt(num / den);
}

// Relative l2 error of the adjoint result at 100 sample frequencies.
double adjoint_error(const Workload &w, const float *f_hat) {
  double num = 0, den = 0;
  int index[3];
  for (int s = 0; s < 100; ++s) {
    const int k = static_cast<int>(static_cast<long long>(s) * w.N_total / 100 + s);
    frequency_of(w, k % w.N_total, index);
    std::complex<double> sum = 0;
    for (int j = 0; j < w.M; ++j)
      sum += std::complex<double>(w.f[2 * j], w.f[2 * j + 1]) *
             exact_unit(w.d, index, &w.x[static_cast<std::size_t>(j) * w.d], 1.0);
    const int at = k % w.N_total;
    num += std::norm(std::complex<double>(f_hat[2 * at], f_hat[2 * at + 1]) - sum);
    den += std::norm(sum);
  }
  return std::sqrt(num / den);
}

// The median warm run in ns per node, after one run that is not counted.
template <typename Plan, typename Value, typename Run>
double median_ns(Plan &p, bool forward, int repeats, Run run) {
  std::vector<double> ns;
  for (int r = 0; r <= repeats; ++r) {
    const auto start = Clock::now();
    run(p, forward);
    const double t = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (r > 0) ns.push_back(t / p.M_total);
  }
  return median(ns);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 6) {
    std::fprintf(
        stderr,
        "usage: single_bench d direction eps precision threads [repeats] [--float-nodes]\n");
    return 2;
  }
  const int d = std::atoi(argv[1]);
  const bool forward = std::atoi(argv[2]) == 2;
  const double eps = std::atof(argv[3]);
  const bool single = argv[4][0] == 'f';
  const int threads = std::atoi(argv[5]);
  const int repeats = argc > 6 && argv[6][0] != '-' ? std::atoi(argv[6]) : 5;
  bool float_nodes = false;
  for (int a = 6; a < argc; ++a) float_nodes |= std::strcmp(argv[a], "--float-nodes") == 0;
  if (d < 1 || d > 3) return 2;

  const Workload w = workload(d);
  malloc_trim(0);
  const double resident_before = resident_megabytes();
  vexa_malloc_hook = counted_malloc;
  vexa_free_hook = counted_free;

  double ns = 0, error = 0;
  int m = 0, n0 = 0;
  const std::size_t coordinates = w.x.size();
  if (single) {
    vexaf_plan p;
    const unsigned flags = VEXAF_DEFAULT_FLAGS | (float_nodes ? 0U : VEXAF_DOUBLE_NODES);
    if (vexaf_init_eps(&p, d, w.N, w.M, eps, flags, FFTW_ESTIMATE) != VEXA_EPS_REACHED) {
      std::fprintf(stderr, "eps %g refused\n", eps);
      return 1;
    }
    for (std::size_t i = 0; i < coordinates; ++i) {
      if (float_nodes)
        p.x[i] = std::min(static_cast<float>(w.x[i]), std::nextafter(0.5f, 0.0f));
      else
        p.x_double[i] = w.x[i];
    }
    vexaf_precompute_one_psi(&p);
    if (threads > 1) vexaf_set_threads(&p, threads);
    m = p.m;
    n0 = p.n[0];
    ns = median_ns<vexaf_plan, float>(p, forward, repeats, [&](vexaf_plan &q, bool fw) {
      if (fw) {
        std::memcpy(q.f_hat, w.f_hat.data(), sizeof(float) * w.f_hat.size());
        vexaf_trafo(&q);
      } else {
        std::memcpy(q.f, w.f.data(), sizeof(float) * w.f.size());
        vexaf_adjoint(&q);
      }
    });
    error = forward ? forward_error(w, &p.f[0][0]) : adjoint_error(w, &p.f_hat[0][0]);
    vexaf_finalize(&p);
  } else {
    vexa_plan p;
    if (vexa_init_eps(&p, d, w.N, w.M, eps, VEXA_EPS_FLAGS, FFTW_ESTIMATE) != VEXA_EPS_REACHED) {
      std::fprintf(stderr, "eps %g refused\n", eps);
      return 1;
    }
    std::memcpy(p.x, w.x.data(), sizeof(double) * coordinates);
    vexa_precompute_one_psi(&p);
    if (threads > 1) vexa_set_threads(&p, threads);
    m = p.m;
    n0 = p.n[0];
    std::vector<float> out;
    ns = median_ns<vexa_plan, double>(p, forward, repeats, [&](vexa_plan &q, bool fw) {
      if (fw) {
        for (std::size_t i = 0; i < w.f_hat.size(); ++i) (&q.f_hat[0][0])[i] = w.f_hat[i];
        vexa_trafo(&q);
      } else {
        for (std::size_t i = 0; i < w.f.size(); ++i) (&q.f[0][0])[i] = w.f[i];
        vexa_adjoint(&q);
      }
    });
    const double *result = forward ? &p.f[0][0] : &p.f_hat[0][0];
    out.assign(result, result + (forward ? 2 * static_cast<std::size_t>(w.M)
                                         : 2 * static_cast<std::size_t>(w.N_total)));
    error = forward ? forward_error(w, out.data()) : adjoint_error(w, out.data());
    vexa_finalize(&p);
  }
  const double resident_peak = status_megabytes("VmHWM:") - resident_before;
  std::printf(
      "d %d %s eps %.0e %s threads %d m %d n0 %d exec_ns %.2f err %.2e plan_MB %.1f "
      "peak_rss_MB %.1f\n",
      d, forward ? "forward" : "adjoint", eps, single ? "single" : "double",
      threads > 1 ? threads : 1, m, n0, ns, error, peak_bytes / 1048576.0, resident_peak);
  return 0;
}
