// Fast polynomial transform on the spherical transform's configuration
// (associated Legendre rows of order n, first degree n, order symmetry,
// threshold 1000): precomputation of one transform, and the fast and direct
// forward and transposed routines for upper degree N. Every timing row
// carries the relative l2 error of the fast result against the direct one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <vector>

#include "vexa.h"

namespace {

constexpr double kThreshold = 1000.0;
constexpr unsigned kSetFlags = FPT_ORDER_SYMMETRY;

using Vec = std::vector<std::complex<double>>;

// std::complex<double> is laid out as two adjacent doubles, so the pointer aliases the vector's
// own storage and results land directly in v. It stays valid until v is resized or destroyed.
fftw_complex *as_fftw(Vec &v) {
  return reinterpret_cast<fftw_complex *>(v.data());
}

struct Rows {
  std::vector<double> alpha, beta, gamma;
  Rows(int N, int n) : alpha(N + 2), beta(N + 2), gamma(N + 2) {
    alpha_al_row(alpha.data(), N, n);
    beta_al_row(beta.data(), N, n);
    gamma_al_row(gamma.data(), N, n);
  }
};

// Reseeding on each call makes runs repeatable. It also means that two vectors of different
// lengths begin with the same values.
Vec random_vector(int count) {
  std::srand(7);
  Vec v(static_cast<std::size_t>(count));
  for (auto &z : v) z = {2.0 * std::rand() / RAND_MAX - 1.0, 2.0 * std::rand() / RAND_MAX - 1.0};
  return v;
}

// The deviation is scaled by the norm of b, so the reference result goes second. An all-zero b
// would divide by zero.
double relative_error(const Vec &a, const Vec &b) {
  double d = 0.0, n = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    d += std::norm(a[i] - b[i]);
    n += std::norm(b[i]);
  }
  return std::sqrt(d / n);
}

// Rounds up to the smallest t with 2^t >= N: 64 gives 6, 65 would give 7.
int log2_of(int N) {
  int t = 0;
  while ((1 << t) < N) ++t;
  return t;
}

// Arguments: N, order n.
void BM_FptPrecompute(benchmark::State &state) {
  const int N = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  Rows rows(N, n);
  int stabilised = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration precomputes into a fresh set, built while the clock is paused. It needs n + 1
    // transforms because index n is the one used.
    fpt_transform_set set = fpt_init(n + 1, log2_of(N), kSetFlags);
    state.ResumeTiming();
    fpt_precompute(set, n, rows.alpha.data(), rows.beta.data(), rows.gamma.data(), n, kThreshold);
    state.PauseTiming();
    stabilised = 0;
    // Level tau holds N / 2^(tau + 1) steps, so for N = 64 the count falls from 16 at tau = 1 to 1
    // at tau = 5. The flags are read before fpt_finalize releases the set.
    for (int tau = 1; tau < set->level_count; ++tau)
      for (int l = 0; l < N / (2 << tau); ++l) {
        const fpt_cascade_step &s = set->transforms[n].steps[tau][l];
        stabilised += (s.a11 || s.a21) && !s.stable;
      }
    fpt_finalize(set);
    state.ResumeTiming();
  }
  // The count restarts in every iteration, so this reports one precomputation and not a sum over
  // all of them.
  state.counters["stabilised_steps"] = stabilised;
}

enum Routine { kTrafo, kTrafoDirect, kTransposed, kTransposedDirect };

// Arguments: N, order n.
void BM_Fpt(benchmark::State &state, Routine routine) {
  const int N = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  Rows rows(N, n);
  fpt_transform_set set = fpt_init(n + 1, log2_of(N), kSetFlags);
  fpt_precompute(set, n, rows.alpha.data(), rows.beta.data(), rows.gamma.data(), n, kThreshold);

  const bool forward = routine == kTrafo || routine == kTrafoDirect;
  // One coefficient per degree n to N: N = 64 with order 32 gives 33, and order 64 gives a single
  // one.
  Vec coefficients = random_vector(N - n + 1);
  Vec samples = random_vector(N + 1);
  // The output has the samples' length going forward and the coefficients' length when transposed.
  // Copying the matching vector gives both results the right size before the calls fill them.
  Vec fast = forward ? samples : coefficients;
  Vec direct = fast;
  if (forward) {
    fpt_trafo(set, n, as_fftw(coefficients), as_fftw(fast), N, 0);
    fpt_trafo_direct(set, n, as_fftw(coefficients), as_fftw(direct), N, 0);
  } else {
    // The transposed routines take their arguments in the same order as the forward ones, so here
    // the first array is the output and the samples are the input.
    fpt_transposed(set, n, as_fftw(fast), as_fftw(samples), N, 0);
    fpt_transposed_direct(set, n, as_fftw(direct), as_fftw(samples), N, 0);
  }
  // The error is computed once, outside the timed loop, and depends on the direction alone, so the
  // fast and direct rows of one direction carry the same value.
  state.counters["error_fast_vs_direct"] = relative_error(fast, direct);

  Vec out = fast;
  for (auto _ : state) {
    switch (routine) {
      case kTrafo:
        fpt_trafo(set, n, as_fftw(coefficients), as_fftw(out), N, 0);
        break;
      case kTrafoDirect:
        fpt_trafo_direct(set, n, as_fftw(coefficients), as_fftw(out), N, 0);
        break;
      case kTransposed:
        fpt_transposed(set, n, as_fftw(out), as_fftw(samples), N, 0);
        break;
      case kTransposedDirect:
        fpt_transposed_direct(set, n, as_fftw(out), as_fftw(samples), N, 0);
        break;
    }
    // Together these two calls keep the compiler from discarding the writes to out, which nothing
    // reads afterwards.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  fpt_finalize(set);
}

// The orders cover both extremes and the middle, since the number of degrees shrinks as the order
// grows: for N = 64 they leave 65, 33 and 1 coefficients.
void Sizes(benchmark::internal::Benchmark *b) {
  for (int N : {64, 256, 1024})
    for (int n : {0, N / 2, N}) b->Args({N, n});
  b->ArgNames({"N", "order"})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_FptPrecompute)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Fpt, trafo, kTrafo)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Fpt, trafo_direct, kTrafoDirect)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Fpt, transposed, kTransposed)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Fpt, transposed_direct, kTransposedDirect)->Apply(Sizes);

BENCHMARK_MAIN();
