// Plans with threads: time per node of a warm vexa_trafo / vexa_adjoint of a
// tolerance plan (no table, FFTW_ESTIMATE) on 1, 4 and 8 threads (threads 0:
// a plan given none), the init (plan_ms, on the caller's thread: a plan gets
// its threads after init), the node set-up (setup_ms, the precomputation on the
// plan's threads), and the run split into deconvolution, FFT and window step
// (the rest; the deconvolution and FFT timed alone on the plan's grids), with
// the relative l2 error against exact sums (forward: on 200 sample nodes;
// adjoint: on 200 sample modes; VEXA_BENCH_SAMPLES sets the count) and the
// bits of every thread count checked against those of one thread
// (bits_match = 1).
//
//   2-d 512^2, M = 10^6    3-d 64^3, M = 10^6    1-d N = 2^20, M = 2^21
// (the sizes of the peer workloads; VEXA_BENCH_M overrides M, VEXA_BENCH_N the
// modes per dimension, e.g. the larger workloads 3-d 128^3 with M = 10^7).
//
// Pin the program (taskset -c 0-7) and quote /proc/loadavg next to the
// figures: the machine may be shared.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "measures.hpp"
#include "vexa.h"
#include "vexa/deconvolution.hpp"
#include "vexa/plan_threads.hpp"

namespace {

struct Workload {
  int d;
  int N[3];
  int M;
};

Workload workload(int d) {
  const char *m = std::getenv("VEXA_BENCH_M");
  const char *n = std::getenv("VEXA_BENCH_N");
  Workload w = d == 1   ? Workload{1, {1 << 20}, 1 << 21}
               : d == 2 ? Workload{2, {512, 512}, 1000000}
                        : Workload{3, {64, 64, 64}, 1000000};
  if (m) w.M = std::atoi(m);
  if (n)
    for (int t = 0; t < w.d; ++t) w.N[t] = std::atoi(n);
  return w;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// sum_k c_k exp(sign 2 pi i k.x) for one node x over the centred box, or
// sum_j c_j exp(sign 2 pi i k.x_j) for one mode k over the nodes.
double exact_phase(int d, const int *k, const double *x) {
  double frac = 0.0;
  for (int t = 0; t < d; ++t) {
    const double p = k[t] * x[t];
    frac += (p - std::floor(p)) + std::fma(static_cast<double>(k[t]), x[t], -p);
  }
  return 6.283185307179586 * (frac - std::floor(frac));
}

void index_of(const Workload &w, long long i, int *k) {
  for (int t = w.d - 1; t >= 0; --t) {
    k[t] = static_cast<int>(i % w.N[t]) - w.N[t] / 2;
    i /= w.N[t];
  }
}

using cd = std::complex<double>;

std::vector<cd> copy_of(const fftw_complex *values, int count) {
  const cd *begin = reinterpret_cast<const cd *>(values);
  return std::vector<cd>(begin, begin + count);
}

struct Sampled {
  std::vector<long long> at;
  std::vector<cd> exact;
};

// Nodes or modes at which the error is measured: 200, or VEXA_BENCH_SAMPLES
// (the exact adjoint sums cost M per mode: 2 10^9 terms at M = 10^7).
int sample_count() {
  const char *count = std::getenv("VEXA_BENCH_SAMPLES");
  return count && std::atoi(count) > 0 ? std::atoi(count) : 200;
}

Sampled exact_forward(const Workload &w, const vexa_plan &p, const cd *f_hat) {
  Sampled s;
  long long N_total = p.N_total;
  for (int i = 0; i < sample_count(); ++i) s.at.push_back((static_cast<long long>(i) * 7919) % w.M);
  s.exact.resize(s.at.size());
  for (std::size_t i = 0; i < s.at.size(); ++i) {
    double re = 0, im = 0;
    const double *x = p.x + s.at[i] * w.d;
    for (long long c = 0; c < N_total; ++c) {
      int k[3];
      index_of(w, c, k);
      const double phi = -exact_phase(w.d, k, x);
      const cd v = f_hat[c] * cd(std::cos(phi), std::sin(phi));
      re += v.real();
      im += v.imag();
    }
    s.exact[i] = cd(re, im);
  }
  return s;
}

Sampled exact_adjoint(const Workload &w, const vexa_plan &p, const cd *f) {
  Sampled s;
  for (int i = 0; i < sample_count(); ++i)
    s.at.push_back((static_cast<long long>(i) * 104729) % p.N_total);
  s.exact.resize(s.at.size());
  for (std::size_t i = 0; i < s.at.size(); ++i) {
    int k[3];
    index_of(w, s.at[i], k);
    double re = 0, im = 0;
    for (int j = 0; j < w.M; ++j) {
      const double phi = exact_phase(w.d, k, p.x + static_cast<std::size_t>(j) * w.d);
      const cd v = f[j] * cd(std::cos(phi), std::sin(phi));
      re += v.real();
      im += v.imag();
    }
    s.exact[i] = cd(re, im);
  }
  return s;
}

double sampled_error(const Sampled &s, const cd *values) {
  std::vector<double> picked;
  for (long long i : s.at) picked.insert(picked.end(), {values[i].real(), values[i].imag()});
  return relative_error(picked.data(), reinterpret_cast<const fftw_complex *>(s.exact.data()),
                        static_cast<int>(s.at.size()));
}

// Args: d, direction (2 forward, 1 adjoint), eps index (0: 3e-7, 1: 4e-13),
// threads.
void BM_Threads(benchmark::State &state) {
  const Workload w = workload(static_cast<int>(state.range(0)));
  const bool forward = state.range(1) == 2;
  const double eps = state.range(2) == 0 ? 3e-7 : 4e-13;
  const int threads = static_cast<int>(state.range(3));
  vexa_plan p;
  const unsigned flags =
      PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
  const double plan_start = now_ms();
  const int code = vexa_init_eps(&p, w.d, w.N, w.M, eps, flags, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  const double plan_ms = now_ms() - plan_start;
  if (code != VEXA_EPS_REACHED) {
    state.SkipWithError("vexa_init_eps refused the accuracy");
    return;
  }
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> node(-0.5, 0.5), value(-1.0, 1.0);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w.M) * w.d; ++i) p.x[i] = node(random);
  for (int i = 0; i < p.N_total; ++i) p.f_hat[i][0] = value(random), p.f_hat[i][1] = value(random);
  for (int j = 0; j < p.M_total; ++j) p.f[j][0] = value(random), p.f[j][1] = value(random);
  const std::vector<cd> f_hat = copy_of(p.f_hat, p.N_total), f = copy_of(p.f, p.M_total);
  // The node set-up on the plan's threads.
  vexa_set_threads(&p, threads);
  const double setup_start = now_ms();
  vexa_precompute_one_psi(&p);
  const double setup_ms = now_ms() - setup_start;

  // A transform leaves its input as it found it, so the timed runs only
  // transform; copying the input in would add a pass over M (adjoint) or N
  // values to every time.
  auto run = [&] {
    if (forward)
      vexa_trafo(&p);
    else
      vexa_adjoint(&p);
  };
  auto result = [&] { return forward ? copy_of(p.f, p.M_total) : copy_of(p.f_hat, p.N_total); };
  // The bits of one thread, for the check.
  vexa_set_threads(&p, 1);
  run();
  const std::vector<cd> one = result();
  if (threads > 0)
    vexa_set_threads(&p, threads);
  else
    vexa_set_threads(&p, 0);
  run();
  const std::vector<cd> warm = result();
  const bool bits_match =
      threads == 0 || std::memcmp(one.data(), warm.data(), sizeof(cd) * one.size()) == 0;
  const Sampled exact = forward ? exact_forward(w, p, f_hat.data()) : exact_adjoint(w, p, f.data());
  const double error = sampled_error(exact, warm.data());

  // The deconvolution and FFT of a run alone (the window step is the rest).
  std::vector<double> total, deconvolution, fft;
  const int grid_threads = vexa::detail::core::threads_for_grid(&p, p.n_total);
  for (auto _ : state) {
    const double t0 = now_ms();
    run();
    const double t1 = now_ms();
    if (forward)
      vexa::detail::deconvolve(&p, w.d, p.grid_a, p.f_hat, grid_threads);
    else
      vexa::detail::deconvolve_transposed(&p, w.d, p.grid_a, p.f_hat, grid_threads);
    const double t2 = now_ms();
    if (const auto *line = vexa::detail::core::threaded_line_fft(&p, !forward))
      vexa::detail::core::execute_split_line_fft(*line, grid_threads);
    else if (const auto *padded = vexa::detail::core::threaded_fft(&p, !forward))
      vexa::detail::core::execute_padded_fft(*padded, grid_threads);
    else
      fftw_execute(forward ? p.fft_forward_plan : p.fft_backward_plan);
    const double t3 = now_ms();
    state.SetIterationTime((t1 - t0) * 1e-3);
    total.push_back(t1 - t0);
    deconvolution.push_back(t2 - t1);
    fft.push_back(t3 - t2);
  }
  const double per_node = 1e6 / w.M;
  state.counters["ns_per_node"] = median(total) * per_node;
  state.counters["deconv_ns"] = median(deconvolution) * per_node;
  state.counters["fft_ns"] = median(fft) * per_node;
  state.counters["plan_ms"] = plan_ms;
  state.counters["setup_ms"] = setup_ms;
  state.counters["error"] = error;
  state.counters["bits_match"] = bits_match ? 1 : 0;
  state.counters["m"] = p.m;
  vexa_finalize(&p);
}

void threads_args(benchmark::internal::Benchmark *b) {
  for (int d : {1, 2, 3})
    for (int direction : {2, 1})
      for (int eps : {0, 1})
        for (int threads : {0, 1, 4, 8}) b->Args({d, direction, eps, threads});
}

BENCHMARK(BM_Threads)
    ->Apply(threads_args)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
