// Internals of the spherical transform shared by its translation units: the
// process-wide precomputation and the coefficient layout.
//
// f_hat is a (2N+2) x (2N+2) row-major array. Row r carries the order
// n = N+1-r, column c the degree (or, for the fast path, the Fourier
// frequency in theta) k = c-(N+1). So the two-dimensional core transform sees
// the array as coefficients of e^{-2 pi i (-n x0 + k x1)} with x0 = phi / (2 pi)
// and x1 = theta / (2 pi), both frequencies running from -(N+1) to N.
#pragma once

#include <cmath>
#include <cstddef>

#include "util/complex.hpp"
#include "vexa.h"

namespace vexa::detail::sfera {

// The recurrence tables and the polynomial transforms of every order up to
// max_degree, filled once by sfera_precompute and shared by all plans.
struct sfera_wisdom {
  bool ready;
  unsigned int flags;
  int max_degree;    // bandwidth limit, a power of two
  int max_exponent;  // log2 max_degree
  // alpha_al_all and its companions for upper degree max_degree: the row of
  // order n starts at n (max_degree + 2), degree k at position k + 1.
  double *alpha_table;
  double *beta_table;
  double *gamma_table;
  // One transform per order 0 ... max_degree; only for max_degree > 4.
  fpt_transform_set polynomial_set;
  // The stability threshold they were made with.
  double threshold;
};

extern sfera_wisdom wisdom;

// The normalised recurrence of order n above its start, k >= n:
//   P(k+1) = alpha(k, n) x P(k) + gamma(k, n) P(k-1),
// alpha = sqrt((2k+1)^2 / ((k-n+1)(k+n+1))) and, for k > n,
// gamma = -sqrt((k-n)(k+n) / ((k-n+1)(k+n+1))). Every quotient is formed in
// double precision in the order written, so the tables and the plans that
// form the coefficients on the fly agree to the last bit.
inline double legendre_alpha(int k, int n) {
  const double odd = 2.0 * k + 1.0;
  return std::sqrt((odd / (static_cast<double>(k - n) + 1.0)) *
                   (odd / (static_cast<double>(k) + n + 1.0)));
}

inline double legendre_gamma(int k, int n) {
  double q = static_cast<double>(k - n) / (static_cast<double>(k - n) + 1.0);
  q *= static_cast<double>(k) + n;
  q /= static_cast<double>(k) + n + 1.0;
  return -std::sqrt(q);
}

// c(n) = sqrt((2n)!) / (2^n n!), the start value of order n.
double legendre_start(int n);

// Plans up to this bandwidth are always evaluated by the direct sums.
constexpr int sfera_direct_bandwidth = 4;

// 1/(4 pi): the orthonormal harmonic of degree k is sqrt((2k+1)/(4 pi)) Y(k, n).
constexpr double inverse_four_pi = 0.07957747154594767;

inline std::size_t sfera_row_length(int N) {
  return 2 * static_cast<std::size_t>(N) + 2;
}

inline std::size_t sfera_total(int N) {
  return sfera_row_length(N) * sfera_row_length(N);
}

// Pointer to the entry of degree (or frequency) 0 of order n: entry k of
// order n is sfera_row(f_hat, N, n)[k], for -(N+1) <= k <= N.
inline complex *sfera_row(fftw_complex *f_hat, int N, int n) {
  return as_complex(f_hat) + sfera_row_length(N) * static_cast<std::size_t>(N + 1 - n) +
         static_cast<std::size_t>(N + 1);
}

inline const double *sfera_table_row(const double *table, int n) {
  return table + static_cast<std::size_t>(n) * (static_cast<std::size_t>(wisdom.max_degree) + 2);
}

// Calls visit(n, |n|) for n = 0, 1, -1, 2, -2, ..., N, -N: the order in
// which the fast transforms run the polynomial transforms. The orders n and
// -n share the transform of order |n|, whose step data is then still in the
// cache for the second call; each call is independent of the others.
template <typename Visit>
void sfera_for_each_order(int N, Visit &&visit) {
  visit(0, 0);
  for (int m = 1; m <= N; ++m) {
    visit(m, m);
    visit(-m, m);
  }
}

// The core plan of a spherical plan: its flags, cut-off and grid lengths,
// and with a positive window_accuracy the tolerance plans' window fitted to
// that accuracy (the Kaiser-Bessel window otherwise).
struct CoreChoice {
  unsigned int flags;
  int m;
  int n[2];
  double window_accuracy;
};

// The core plan of sfera_init_guru: lengths 4N (4 for N = 0), Kaiser-Bessel
// window.
CoreChoice guru_core(int N, unsigned int core_flags, int core_cutoff);

// The common init of every spherical plan.
void init_plan(sfera_plan *plan, int N, int M, unsigned int flags, const CoreChoice &core);

// Multiplies every coefficient (k, n) by sqrt((2k+1)/(4 pi)).
void sfera_orthonormalise(fftw_complex *f_hat, int N);

// Sets every entry that is not a coefficient to zero.
void sfera_clear_padding(fftw_complex *f_hat, int N);

// Whether a plan works in f instead of a copy of f_hat of its own: a
// tolerance plan (window_accuracy > 0) under SFERA_KEEP_F_HAT whose f holds
// the N_total entries, evaluated by the core's fast transform. f is the
// forward's output, which the core writes only after it has read its
// coefficients. Such a plan has no f_hat_work (4 MB at N = 256).
inline bool works_in_output(int N, int M, unsigned int flags, double window_accuracy) {
  return (flags & SFERA_KEEP_F_HAT) && !(flags & (SFERA_WITHOUT_FAST | SFERA_CORE_EXACT)) &&
         window_accuracy > 0.0 && static_cast<std::size_t>(M) >= sfera_total(N);
}

// The array the forward transforms work on, with the orthonormal scaling
// applied: f_hat itself without SFERA_KEEP_F_HAT (f_hat_work then points at
// it), else a copy of f_hat in f_hat_work. A plan without f_hat_work (see
// works_in_output) copies into f when the run leaves f free until the core
// reads its coefficients (output_free: the fast path with the core's fast
// transform), else into a block of its own for the run.
class ForwardWork {
 public:
  ForwardWork(sfera_plan *plan, bool output_free);
  ~ForwardWork();
  ForwardWork(const ForwardWork &) = delete;
  ForwardWork &operator=(const ForwardWork &) = delete;

  fftw_complex *data() const { return data_; }

 private:
  fftw_complex *data_;
  bool owned_;
};

// The Chebyshev coefficients c_0 ... c_N (in cos theta) of order n, held in
// entries 0 ... N of its row, rewritten in place as the Fourier coefficients
// of entries -(N+1) ... N in theta. Odd orders carry the factor sin theta
// that the polynomial part lacks.
void chebyshev_to_fourier(complex *row, int N, int n);

// The conjugate transpose of chebyshev_to_fourier: reads entries -N ... N,
// writes entries 0 ... N.
void fourier_to_chebyshev(complex *row, int N, int n);

// The polynomial stage of the tolerance plans that need no precomputation:
// every order's Legendre functions evaluated by their recurrence on the
// equispaced colatitudes of the doubled sphere and turned into Fourier
// coefficients in theta by a cosine or sine transform, O(N^3) work and O(N)
// memory per plan. Its block is the plan's legendre_stage.
struct LegendreStage;

// Whether the stage can run at bandwidth N: the start values it neglects
// must stay normal numbers (up to N of about 1300).
bool legendre_stage_covers(int N);

// The stage of bandwidth N (FFTW plans made here), scratch for up to
// `threads` threads at once (one to begin with), and its release.
LegendreStage *make_legendre_stage(int N);
void set_legendre_threads(LegendreStage *stage, int threads);
void release_legendre_stage(LegendreStage *stage);

// Degrees |n| ... N of every order n of f_hat rewritten in place as the
// Fourier coefficients -(N+1) ... N in theta (what chebyshev_to_fourier
// gives after the polynomial transforms), and its conjugate transpose
// (reads entries -N ... N, writes degrees |n| ... N). Both run on up to
// `threads` threads (as many as the stage has scratch for) and give the
// same bits for every count.
void legendre_to_fourier(LegendreStage *stage, fftw_complex *f_hat, int threads);
void fourier_to_legendre(LegendreStage *stage, fftw_complex *f_hat, int threads);

// Whether the direct sums can run for the plan: the precomputation holds the
// recurrence tables, up to a degree that covers the plan's bandwidth.
inline bool direct_tables_cover(const sfera_plan *plan) {
  return wisdom.ready && wisdom.alpha_table != nullptr && wisdom.gamma_table != nullptr &&
         plan->N >= 0 && plan->N <= wisdom.max_degree;
}

}  // namespace vexa::detail::sfera

// The test suites reach a few of these internals by their older names.
namespace vexa::detail {
using sfera::chebyshev_to_fourier;
using sfera::fourier_to_chebyshev;
using sfera::wisdom;
}  // namespace vexa::detail
