// Tolerance plans on the reference workloads, one row per plan variant and
// direction:
//
//   d = 1: N = 2^20, M = 2^21     d = 2: N = 512^2, M = 10^6
//   d = 3: N = 64^3, M = 10^6     sphere: N = 256, M = 10^6
//
// with uniform random nodes and coefficients, at eps = 3e-7 and 4e-13. The
// core plans come from vexa_init_eps twice: without a window table
// (PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT |
// CREATE_FFT_PLAN, and SORT_NODES for d >= 2, as the default flags sort
// there) and with the default flags (PRE_PSI). The spherical plan comes from
// sfera_init_eps, whose core flags are its own.
//
// Every row gives the chosen m, sigma and n, the init time (FFTW planning
// included), the node set-up time (precompute), the first and second run
// of a fresh plan in ns per node, the relative l2 error and the peak
// resident memory of the plan's lifetime. Each direction has a plan of its
// own, so that its first run is the first touch of the grids. Times and
// memory are medians over the repeats, which alternate the variants.
//
// Errors: the forward against exact sums at a sample of nodes; the core
// adjoint against exact sums, over every node, at a few lines of
// consecutive frequencies; the spherical adjoint against the direct adjoint
// of the sample points with f zero elsewhere.
//
// Usage: peer_workloads [--quick] [--repeats R] [--measure] [--touch] [--kaiser-bessel]
//                       [--only d|sphere] [--level L]
//   --quick    small sizes (a smoke run of a few seconds)
//   --measure  plan the FFTs with FFTW_MEASURE instead of FFTW_ESTIMATE
//   --touch    also each core variant with its grids touched right after
//              init (touch_grids, counted in plan_ms), alternating with the
//              untouched plans
//   --level L  run the vector kernels of level L (0, 3, 4; see
//              vexa_get_kernel_level) instead of the one chosen at load
//   --kaiser-bessel  also the Kaiser-Bessel window at vexa_choose_parameters'
//              m and n with PRE_PSI and touched grids (the tolerance plans
//              before they had a window of their own)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "measures.hpp"
#include "resident_memory.hpp"
#include "util/first_touch.hpp"
#include "util/kernel_level.hpp"
#include "vexa.h"

namespace {

using Complex = std::complex<double>;
using Clock = std::chrono::steady_clock;
constexpr double two_pi = 6.283185307179586;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Peak resident memory since the last reset, in megabytes (VmHWM; writing 5
// to clear_refs resets it to the current resident size, after the heap has
// given back what earlier plans left in it).
void reset_peak_memory() {
  malloc_trim(0);
  if (std::FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double peak_megabytes() {
  return status_megabytes("VmHWM:");
}

// exp(sign 2 pi i frac) for a phase given as a sum of exactly reduced parts.
Complex unit_of_fraction(double frac, double sign) {
  const double phase = two_pi * (frac - std::floor(frac));
  return {std::cos(phase), sign * std::sin(phase)};
}

// k x modulo 1, with the rounding error of the product added back.
double reduced_product(int k, double x) {
  const double p = k * x;
  const double e = std::fma(static_cast<double>(k), x, -p);
  return (p - std::floor(p)) + e;
}

// ---------------------------------------------------------------------------
// Exact sums of the core transform.

// table[k + N/2] = exp(-2 pi i k x) for -N/2 <= k < N/2: exact values every
// 32 frequencies times exact values of r x, r < 32 (one rounding each).
void forward_factors(int N, double x, Complex *table) {
  Complex step[32];
  for (int r = 0; r < 32; ++r) step[r] = unit_of_fraction(reduced_product(r, x), -1.0);
  for (int base = 0; base < N; base += 32) {
    const Complex b = unit_of_fraction(reduced_product(base - N / 2, x), -1.0);
    for (int r = 0; r < 32 && base + r < N; ++r) table[base + r] = b * step[r];
  }
}

// sum over the multi-index of f_hat times the product of the factors; the
// last dimension in double (rows of at most a few thousand terms), the rest
// in long double.
std::complex<long double> forward_sum(int d, const int *N, const fftw_complex *f_hat,
                                      Complex *const *factors) {
  if (d == 1) {
    std::complex<long double> total = 0;
    const Complex *c = reinterpret_cast<const Complex *>(f_hat);
    for (int start = 0; start < N[0]; start += 1024) {
      Complex part = 0;
      const int end = std::min(N[0], start + 1024);
      for (int k = start; k < end; ++k) part += c[k] * factors[0][k];
      total += std::complex<long double>(part);
    }
    return total;
  }
  std::size_t stride = 1;
  for (int t = 1; t < d; ++t) stride *= static_cast<std::size_t>(N[t]);
  std::complex<long double> total = 0;
  for (int k = 0; k < N[0]; ++k)
    total += std::complex<long double>(factors[0][k]) *
             forward_sum(d - 1, N + 1, f_hat + k * stride, factors + 1);
  return total;
}

double core_forward_error(const vexa_plan &p, int samples) {
  std::vector<Complex> storage;
  std::size_t total = 0;
  for (int t = 0; t < p.d; ++t) total += static_cast<std::size_t>(p.N[t]);
  storage.resize(total);
  Complex *factors[3];
  for (int t = 0, offset = 0; t < p.d; offset += p.N[t], ++t) factors[t] = storage.data() + offset;
  long double num = 0, den = 0;
  samples = std::min(samples, p.M_total);
  for (int s = 0; s < samples; ++s) {
    const int j = static_cast<int>((static_cast<long long>(s) * 7919 + 3) % p.M_total);
    for (int t = 0; t < p.d; ++t)
      forward_factors(p.N[t], p.x[static_cast<std::size_t>(j) * p.d + t], factors[t]);
    const std::complex<long double> exact = forward_sum(p.d, p.N, p.f_hat, factors);
    num += std::norm(exact - std::complex<long double>(p.f[j][0], p.f[j][1]));
    den += std::norm(exact);
  }
  return static_cast<double>(std::sqrt(num / den));
}

// Exact adjoint at `lines` runs of consecutive last-dimension frequencies
// (random leading frequencies and start), over every node: one exact start
// value and step per node and run, then a recurrence of at most 32 steps.
double core_adjoint_error(const vexa_plan &p, int lines) {
  const int d = p.d, last = p.N[d - 1];
  const int run = std::min(32, last);
  std::mt19937 generator(77);
  struct Line {
    int k[3];
    std::size_t index;
  };
  std::vector<Line> chosen(static_cast<std::size_t>(lines));
  for (Line &l : chosen) {
    l.index = 0;
    for (int t = 0; t < d; ++t) {
      const int span = t == d - 1 ? p.N[t] - run + 1 : p.N[t];
      const int position = static_cast<int>(generator() % static_cast<unsigned>(span));
      l.k[t] = position - p.N[t] / 2;
      l.index = l.index * static_cast<std::size_t>(p.N[t]) + static_cast<std::size_t>(position);
    }
  }
  const std::size_t values = chosen.size() * static_cast<std::size_t>(run);
  std::vector<std::complex<long double>> exact(values, 0);
  std::vector<Complex> part(values, 0);
  const Complex *f = reinterpret_cast<const Complex *>(p.f);
  for (int j = 0; j < p.M_total; ++j) {
    const double *x = p.x + static_cast<std::size_t>(j) * d;
    const Complex step = unit_of_fraction(reduced_product(1, x[d - 1]), 1.0);
    for (std::size_t l = 0; l < chosen.size(); ++l) {
      double frac = 0.0;
      for (int t = 0; t < d; ++t) frac += reduced_product(chosen[l].k[t], x[t]);
      Complex value = f[j] * unit_of_fraction(frac, 1.0);
      Complex *out = part.data() + l * static_cast<std::size_t>(run);
      for (int r = 0; r < run; ++r) {
        out[r] += value;
        value *= step;
      }
    }
    if ((j & 4095) == 4095 || j + 1 == p.M_total) {
      for (std::size_t i = 0; i < values; ++i) exact[i] += std::complex<long double>(part[i]);
      std::fill(part.begin(), part.end(), Complex(0));
    }
  }
  long double num = 0, den = 0;
  for (std::size_t l = 0; l < chosen.size(); ++l)
    for (int r = 0; r < run; ++r) {
      const fftw_complex &fast = p.f_hat[chosen[l].index + static_cast<std::size_t>(r)];
      const std::complex<long double> &e = exact[l * static_cast<std::size_t>(run) + r];
      num += std::norm(e - std::complex<long double>(fast[0], fast[1]));
      den += std::norm(e);
    }
  return static_cast<double>(std::sqrt(num / den));
}

// ---------------------------------------------------------------------------
// Rows.

struct Options {
  bool quick = false;
  int repeats = 3;
  unsigned fft_flags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;
  bool touch = false;
  bool kaiser_bessel = false;
  std::string only;
};

struct Samples {
  std::vector<double> plan_ms, setup_ms, first_ns, second_ns, peak_mb;
  double error = -1.0;
  int code = -1, m = 0, n[3] = {0, 0, 0};
};

void print_header() {
  std::printf("%-7s %-8s %-14s %-4s %3s %-16s %-18s %9s %9s %9s %9s %10s %8s\n", "case", "eps",
              "variant", "dir", "m", "sigma", "n", "plan_ms", "setup_ms", "first_ns", "second_ns",
              "error", "peak_MB");
}

void print_row(const char *name, double eps, const char *variant, const char *direction, int d,
               const int *N, const Samples &s) {
  char sigma[64] = "", n[64] = "";
  for (int t = 0, a = 0, b = 0; t < d; ++t) {
    a += std::snprintf(sigma + a, sizeof sigma - a, t ? "x%.3g" : "%.3g",
                       static_cast<double>(s.n[t]) / N[t]);
    b += std::snprintf(n + b, sizeof n - b, t ? "x%d" : "%d", s.n[t]);
  }
  std::printf("%-7s %-8.1e %-14s %-4s %3d %-16s %-18s %9.1f %9.1f %9.1f %9.1f %10.2e %8.0f%s\n",
              name, eps, variant, direction, s.m, sigma, n, median(s.plan_ms), median(s.setup_ms),
              median(s.first_ns), median(s.second_ns), s.error, median(s.peak_mb),
              s.code == VEXA_EPS_REACHED ? "" : "  (below floor)");
  std::fflush(stdout);
}

// Same data for every plan of a workload.
void fill_core(vexa_plan &p) {
  std::mt19937_64 generator(2024);
  std::uniform_real_distribution<double> node(-0.5, 0.5), value(-1.0, 1.0);
  const std::size_t nodes = static_cast<std::size_t>(p.d) * p.M_total;
  for (std::size_t i = 0; i < nodes; ++i) p.x[i] = node(generator);
  for (int k = 0; k < p.N_total; ++k)
    p.f_hat[k][0] = value(generator), p.f_hat[k][1] = value(generator);
  for (int j = 0; j < p.M_total; ++j) p.f[j][0] = value(generator), p.f[j][1] = value(generator);
}

struct CoreCase {
  const char *name;
  int d;
  int N[3];
  int M;
};

unsigned table_free_flags(int d) {
  const unsigned common =
      PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
  return d < 2 ? common : common | SORT_NODES;
}

unsigned default_table_flags(int d) {
  return table_free_flags(d) | PRE_PSI;
}

// One plan, one direction: init, nodes, two runs; the error after the last
// repeat.
// kaiser_bessel: the Kaiser-Bessel window at the m and n vexa_choose_parameters
// gives, through vexa_init_guru, as the tolerance plans were made before they
// had a window of their own.
void core_once(const CoreCase &c, double eps, unsigned flags, bool touch, bool kaiser_bessel,
               bool adjoint, bool measure_error, const Options &o, Samples &s) {
  reset_peak_memory();
  vexa_plan p;
  auto start = Clock::now();
  if (kaiser_bessel) {
    int m = 0, n[3];
    s.code = vexa_choose_parameters(c.d, c.N, c.M, eps, flags, &m, n);
    if (s.code == VEXA_EPS_REACHED) vexa_init_guru(&p, c.d, c.N, c.M, n, m, flags, o.fft_flags);
  } else {
    s.code = vexa_init_eps(&p, c.d, c.N, c.M, eps, flags, o.fft_flags);
  }
  if (s.code == VEXA_EPS_REACHED && touch) vexa::detail::touch_grids(&p);
  s.plan_ms.push_back(ms_since(start));
  if (s.code != VEXA_EPS_REACHED) return;
  s.m = p.m;
  for (int t = 0; t < c.d; ++t) s.n[t] = p.n[t];
  fill_core(p);
  start = Clock::now();
  vexa_precompute_one_psi(&p);
  s.setup_ms.push_back(ms_since(start));
  for (int run = 0; run < 2; ++run) {
    start = Clock::now();
    adjoint ? vexa_adjoint(&p) : vexa_trafo(&p);
    (run ? s.second_ns : s.first_ns).push_back(ms_since(start) * 1e6 / c.M);
  }
  s.peak_mb.push_back(peak_megabytes());
  if (measure_error)
    s.error = adjoint ? core_adjoint_error(p, o.quick ? 4 : 8)
                      : core_forward_error(p, o.quick ? 100 : 1000);
  vexa_finalize(&p);
}

void run_core(const CoreCase &c, const Options &o) {
  const double tolerances[] = {3e-7, 4e-13};
  struct Variant {
    const char *name;
    unsigned flags;
    bool touch;
    bool kaiser_bessel;
  };
  const Variant all[] = {{"no_table", table_free_flags(c.d), false, false},
                         {"no_table+touch", table_free_flags(c.d), true, false},
                         {"PRE_PSI", default_table_flags(c.d), false, false},
                         {"PRE_PSI+touch", default_table_flags(c.d), true, false},
                         {"KB_PRE_PSI", default_table_flags(c.d), true, true}};
  constexpr int most = sizeof all / sizeof all[0];
  Variant variants[most];
  int count = 0;
  for (const Variant &v : all)
    if ((o.touch || !v.touch || v.kaiser_bessel) && (o.kaiser_bessel || !v.kaiser_bessel))
      variants[count++] = v;
  for (double eps : tolerances) {
    Samples samples[most][2];
    // Round robin: every repeat runs each variant and direction once, in
    // reversed order every other repeat (what a plan finds in the allocator
    // and in the kernel's free huge pages depends on the plan before it).
    for (int r = 0; r < o.repeats; ++r)
      for (int i = 0; i < count; ++i) {
        const int v = r % 2 ? count - 1 - i : i;
        for (int dir = 0; dir < 2; ++dir)
          core_once(c, eps, variants[v].flags, variants[v].touch, variants[v].kaiser_bessel,
                    dir == 1, r + 1 == o.repeats, o, samples[v][dir]);
      }
    for (int v = 0; v < count; ++v)
      for (int dir = 0; dir < 2; ++dir)
        print_row(c.name, eps, variants[v].name, dir ? "adj" : "fwd", c.d, c.N, samples[v][dir]);
  }
}

// ---------------------------------------------------------------------------
// The spherical transform.

std::size_t sphere_index(int N, int k, int n) {
  return static_cast<std::size_t>(2 * N + 2) * static_cast<std::size_t>(N + 1 - n) +
         static_cast<std::size_t>(N + 1 + k);
}

void fill_sphere(sfera_plan &p, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0), value(-1.0, 1.0);
  for (int j = 0; j < p.M_total; ++j) {
    p.x[2 * j] = unit(generator) - 0.5;
    p.x[2 * j + 1] = 0.5 * unit(generator);
  }
  std::memset(p.f_hat, 0, static_cast<std::size_t>(p.N_total) * sizeof(fftw_complex));
  for (int k = 0; k <= p.N; ++k)
    for (int n = -k; n <= k; ++n) {
      fftw_complex &c = p.f_hat[sphere_index(p.N, k, n)];
      c[0] = value(generator);
      c[1] = value(generator);
    }
  for (int j = 0; j < p.M_total; ++j) p.f[j][0] = value(generator), p.f[j][1] = value(generator);
}

double sphere_forward_error(const sfera_plan &p, int samples) {
  sfera_plan exact;
  sfera_init_advanced(&exact, p.N, samples,
                      SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_WITHOUT_FAST);
  std::memcpy(exact.x, p.x, 2 * static_cast<std::size_t>(samples) * sizeof(double));
  std::memcpy(exact.f_hat, p.f_hat, static_cast<std::size_t>(p.N_total) * sizeof(fftw_complex));
  sfera_trafo_direct(&exact);
  long double num = 0, den = 0;
  for (int j = 0; j < samples; ++j) {
    num += std::norm(Complex(exact.f[j][0] - p.f[j][0], exact.f[j][1] - p.f[j][1]));
    den += std::norm(Complex(exact.f[j][0], exact.f[j][1]));
  }
  sfera_finalize(&exact);
  return static_cast<double>(std::sqrt(num / den));
}

// The fast adjoint of f restricted to the sample points against their
// direct adjoint (overwrites f and f_hat of p).
double sphere_adjoint_error(sfera_plan &p, int samples) {
  sfera_plan exact;
  sfera_init_advanced(&exact, p.N, samples,
                      SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_WITHOUT_FAST);
  std::memcpy(exact.x, p.x, 2 * static_cast<std::size_t>(samples) * sizeof(double));
  std::memcpy(exact.f, p.f, static_cast<std::size_t>(samples) * sizeof(fftw_complex));
  std::memset(p.f + samples, 0,
              static_cast<std::size_t>(p.M_total - samples) * sizeof(fftw_complex));
  sfera_adjoint(&p);
  sfera_adjoint_direct(&exact);
  long double num = 0, den = 0;
  for (int k = 0; k <= p.N; ++k)
    for (int n = -k; n <= k; ++n) {
      const fftw_complex &a = p.f_hat[sphere_index(p.N, k, n)];
      const fftw_complex &b = exact.f_hat[sphere_index(p.N, k, n)];
      num += std::norm(Complex(a[0] - b[0], a[1] - b[1]));
      den += std::norm(Complex(b[0], b[1]));
    }
  sfera_finalize(&exact);
  return static_cast<double>(std::sqrt(num / den));
}

void run_sphere(int N, int M, const Options &o) {
  auto start = Clock::now();
  // Threshold 100: the polynomial stage then stays near 2e-13 at N = 256
  // (1000 gives about 2e-12 at about the same run time), so 4e-13 is
  // reachable.
  sfera_precompute(N, 100.0, 0U, 0U);
  std::printf("# sphere N = %d: shared precomputation %.1f ms (once per process)\n", N,
              ms_since(start));
  const double tolerances[] = {3e-12, 4e-13, 3e-7};
  const unsigned flags = SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_KEEP_F_HAT;
  const int sample_points = o.quick ? 50 : 100;
  for (double eps : tolerances) {
    Samples samples[2];
    for (int r = 0; r < o.repeats; ++r)
      for (int dir = 0; dir < 2; ++dir) {
        Samples &s = samples[dir];
        reset_peak_memory();
        sfera_plan p;
        start = Clock::now();
        s.code = sfera_init_eps(&p, N, M, eps, flags);
        s.plan_ms.push_back(ms_since(start));
        if (s.code != VEXA_EPS_REACHED) break;
        s.m = p.core_plan.m;
        for (int t = 0; t < 2; ++t) s.n[t] = p.core_plan.n[t];
        fill_sphere(p, 11);
        start = Clock::now();
        sfera_precompute_x(&p);
        s.setup_ms.push_back(ms_since(start));
        for (int run = 0; run < 2; ++run) {
          start = Clock::now();
          dir ? sfera_adjoint(&p) : sfera_trafo(&p);
          (run ? s.second_ns : s.first_ns).push_back(ms_since(start) * 1e6 / M);
        }
        s.peak_mb.push_back(peak_megabytes());
        if (r + 1 == o.repeats)
          s.error =
              dir ? sphere_adjoint_error(p, sample_points) : sphere_forward_error(p, sample_points);
        sfera_finalize(&p);
      }
    const int core_N[2] = {2 * N + 2, 2 * N + 2};
    for (int dir = 0; dir < 2; ++dir)
      print_row("sphere", eps, "sfera", dir ? "adj" : "fwd", 2, core_N, samples[dir]);
  }
  sfera_forget();
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick")
      o.quick = true;
    else if (a == "--touch")
      o.touch = true;
    else if (a == "--kaiser-bessel")
      o.kaiser_bessel = true;
    else if (a == "--measure")
      o.fft_flags = FFTW_MEASURE | FFTW_DESTROY_INPUT;
    else if (a == "--repeats" && i + 1 < argc)
      o.repeats = std::max(1, std::atoi(argv[++i]));
    else if (a == "--only" && i + 1 < argc)
      o.only = argv[++i];
    else if (a == "--level" && i + 1 < argc) {
      const int level = std::atoi(argv[++i]);
      if (!vexa::detail::force_kernel_level(level)) {
        std::fprintf(stderr, "kernel level %d is not available here\n", level);
        return 2;
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--quick] [--repeats R] [--measure] [--touch] [--kaiser-bessel] "
                   "[--only 1|2|3|sphere] [--level 0|3|4]\n",
                   argv[0]);
      return 2;
    }
  }
  const CoreCase cases[] = {
      o.quick ? CoreCase{"1d", 1, {1 << 12, 1, 1}, 1 << 13}
              : CoreCase{"1d", 1, {1 << 20, 1, 1}, 1 << 21},
      o.quick ? CoreCase{"2d", 2, {64, 64, 1}, 20000} : CoreCase{"2d", 2, {512, 512, 1}, 1000000},
      o.quick ? CoreCase{"3d", 3, {16, 16, 16}, 20000} : CoreCase{"3d", 3, {64, 64, 64}, 1000000},
  };
  std::printf(
      "# %s sizes, FFTW_%s plans, medians of %d repeats; times per node, one thread; "
      "kernel level %d\n",
      o.quick ? "quick" : "full", (o.fft_flags & FFTW_ESTIMATE) ? "ESTIMATE" : "MEASURE", o.repeats,
      vexa_get_kernel_level());
  print_header();
  for (const CoreCase &c : cases)
    if (o.only.empty() || o.only == std::to_string(c.d)) run_core(c, o);
  if (o.only.empty() || o.only == "sphere")
    run_sphere(o.quick ? 32 : 256, o.quick ? 20000 : 1000000, o);
  return 0;
}
