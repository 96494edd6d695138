// The polynomial stage of tolerance plans without the fast polynomial
// transforms: for every order m the functions
//   Pbar(l, m)(theta) = c(m) sin^m(theta) p(l, m)(cos theta), l = m ... N,
// are evaluated by their three-term recurrence at equispaced colatitudes
// of the doubled sphere, summed with
// the coefficients of the orders m and -m (which share the functions), and
// the samples are turned into Fourier coefficients in theta. The
// colatitudes are theta_j = pi j / K, j = 0 ... K, with K >= N+1 the
// nearest length of prime factors 2, 3, 5 and 7 only (N+1 = 257 would
// leave the transforms a prime factor).
//
// On the full circle, 2K >= 2(N+1) equispaced samples of the order's part F
// determine its coefficients of frequency -N ... N exactly, and F(-theta) =
// (-1)^m F(theta), so the half circle suffices:
//   even m: row[k] = row[-k] = Y_k / L, Y the type-I cosine transform of
//           F(theta_0) ... F(theta_K),
//   odd m:  row[k] = -row[-k] = i Y_{k-1} / L, Y the type-I sine transform
//           of F(theta_1) ... F(theta_{K-1}),
// with L = 2K. cos(pi - theta) = -cos(theta) and p(l, m)(-x) =
// (-1)^{l-m} p(l, m)(x) halve the recurrence's work once more: the sums of
// the even and of the odd l-m at theta_j give F at theta_j and at
// theta_{K-j}.
//
// The recurrence is the stable one of the normalised functions and rounds
// to a few units of the last place; no table outlives a call except the
// colatitudes and the orders' growth.
//
// Orders are independent of each other, so threads take whole groups of
// anchor_period consecutive orders. Within a group the start values run as
// a product from the group's first order, which is anchored by pow: what an
// order computes depends on its own group only, and the result is the same
// bits for every thread count.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "sfera/sfera.hpp"
#include "util/complex.hpp"
#include "util/memory.hpp"
#include "util/thread_pool.hpp"
#include "vexa.h"

namespace vexa::detail::sfera {

namespace {

// Points per register block of the forward recurrence and per vector step
// of the adjoint's.
constexpr int lanes = 8;
// The start values are formed by a running product over the orders, anchored
// by pow at every this many orders (the product's rounding then stays
// within a few units of the last place). A group of this many orders is
// also one task of a threaded run: at N = 256 that is 33 tasks, enough to
// even out the heavier low orders over 8 threads, and the pow calls stay
// below 5 % of the recurrences' time.
constexpr int anchor_period = 8;
// Functions of this size or less are negligible next to the O(1) values of
// the others (and far below every accuracy a plan can reach).
constexpr double negligible_log10 = -18.0;
// Start values stay above this exponent (base 10), well within the normal
// numbers, so that no recurrence runs on subnormal operands.
constexpr double smallest_start_log10 = -300.0;

// log10 of max_{|x| <= 1, l <= N} |p(l, m)(x)| = p(N, m)(1) =
// sqrt(binom(N+m, 2m)) (p(l, m) is a Gegenbauer polynomial of parameter
// m + 1/2, largest at x = 1 and increasing in l there), from that of order
// m-1: binom(N+m, 2m) / binom(N+m-1, 2m-2) = (N+m)(N-m+1) / (2m (2m-1)).
// A running sum rather than log-Gamma, which is not safe from several
// threads.
double next_growth_log10(double previous, int N, int m) {
  if (m == 0) return 0.0;
  return previous + 0.5 * std::log10(((N + m) * (N - m + 1.0)) / ((2.0 * m) * (2.0 * m - 1.0)));
}

// The smallest length >= n whose prime factors are 2, 3, 5 and 7.
int friendly_length(int n) {
  for (int k = n;; ++k) {
    int r = k;
    for (int p : {2, 3, 5, 7})
      while (r % p == 0) r /= p;
    if (r == 1) return k;
  }
}

std::size_t padded(std::size_t count) {
  return (count + lanes - 1) / lanes * lanes;
}

}  // namespace

// What one thread works on: the current order's start values, recurrence
// coefficients, samples and weights.
struct OrderScratch {
  double *powers;  // c(m) sin^m theta_j of the current order (running)
  double *starts;  // powers, with the negligible ones set to 0
  double *alpha;   // alpha(l, m) and gamma(l, m) of the current order,
  double *gamma;   // l = 0 ... N+1
  // Interleaved complex samples of the orders m and -m at theta_0 ...
  // theta_K: entry 4j + 0/1 is order m, 4j + 2/3 order -m.
  double *samples;
  // The adjoint's rows of span entries: the even and the odd combinations
  // of the weights per component (eight rows), then P(l-1).
  double *weights;
};

struct LegendreStage {
  int N;
  int K;              // samples on the half circle: theta_j = pi j / K
  int half;           // J = floor(K/2): theta_j <= pi/2 for j <= J
  std::size_t span;   // J+1 rounded up to whole blocks
  double *cosines;    // cos theta_j, j < span (0 beyond J)
  double *versines;   // 1 - cos theta_j = 2 sin^2(theta_j / 2) (1 beyond J)
  std::size_t polar;  // blocks before this one start at cos theta > 1/2
  double *sines;      // sin theta_j
  double *growth;     // next_growth_log10 of every order 0 ... N
  // Type-I cosine transform of the K+1 samples and type-I sine transform of
  // samples 1 ... K-1, executed on every thread's own samples.
  fftw_plan cosine_plan;
  fftw_plan sine_plan;
  OrderScratch *slots;  // one per thread that may run at once
  int slot_count;
};

namespace {

// The order's recurrence coefficients and start values (running product,
// anchored every anchor_period orders). Returns the first block holding a
// start value that is not negligible (span / lanes when none is).
// Orders run in increasing m within their group, the first one anchored.
std::size_t prepare_order(const LegendreStage &s, OrderScratch &w, int m) {
  const int N = s.N;
  for (int l = m; l <= N; ++l) {
    w.alpha[l] = legendre_alpha(l, m);
    w.gamma[l] = l == m ? 0.0 : legendre_gamma(l, m);
  }
  if (m % anchor_period == 0) {
    const double c = legendre_start(m);
    for (std::size_t j = 0; j < s.span; ++j) w.powers[j] = c * std::pow(s.sines[j], m);
  } else {
    // c(m) / c(m-1) = sqrt((2m-1) / (2m)).
    const double ratio = std::sqrt((2.0 * m - 1.0) / (2.0 * m));
    for (std::size_t j = 0; j < s.span; ++j) w.powers[j] *= ratio * s.sines[j];
  }
  // A start value below which every function of the order is negligible.
  const double floor = std::pow(10.0, negligible_log10 - s.growth[m]);
  std::size_t first = s.span;
  for (std::size_t j = 0; j < s.span; ++j) {
    const bool kept = w.powers[j] > floor;
    w.starts[j] = kept ? w.powers[j] : 0.0;
    if (kept && first == s.span) first = j;
  }
  return first / lanes;
}

// Eight points in one vector: a register of AVX-512, two of AVX (the
// compiler splits the type where the machine has narrower registers). Only
// used inside the functions below, never passed by value across calls: the
// compiler's note that such arguments change the calling convention without
// AVX-512 concerns no call of this file's, all of them inlined here.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double points_v __attribute__((vector_size(lanes * sizeof(double))));

inline points_v load_points(const double *p) {
  points_v v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store_points(double *p, const points_v &v) {
  std::memcpy(p, &v, sizeof v);
}

// The factor alpha x of P(l) in the recurrence. A rounded x = cos theta is
// theta shifted by its last unit over sin theta, the same shift at every
// degree, which a degree N function turns into a relative error of about
// N 1e-16 cot theta (1e-11 at N = 1024 next to the pole). Blocks nearer
// the pole than 60 degrees therefore form it as alpha - alpha u from the
// versine u, exact to its last digits there: its rounding then differs
// from degree to degree and no longer adds up. The others take alpha x.
// Either way the factor stays off the chain from P(l) to P(l+1).
template <bool polar>
inline points_v rise(double alpha, const points_v &x, const points_v &u) {
  if constexpr (polar)
    return alpha - alpha * u;
  else
    return alpha * x;
}

// Forward recurrence over one block of points, summing both orders'
// coefficients a (order m) and b (order -m) into the even and odd parts;
// writes F of both orders at theta_j and theta_{K-j}.
template <bool polar>
void forward_block(const LegendreStage &s, OrderScratch &w, int m, const complex *a,
                   const complex *b, std::size_t j0) {
  const int N = s.N;
  const points_v x = load_points(s.cosines + j0);
  const points_v u = load_points(s.versines + j0);
  points_v p0 = {}, p1 = load_points(w.starts + j0);
  points_v ea_re = {}, ea_im = {}, eb_re = {}, eb_im = {};
  points_v oa_re = {}, oa_im = {}, ob_re = {}, ob_im = {};
  const double *alpha = w.alpha;
  const double *gamma = w.gamma;
  // Two degrees per step: l - m even, then odd.
  int l = m;
  for (; l + 1 <= N; l += 2) {
    ea_re += a[l].real() * p1;
    ea_im += a[l].imag() * p1;
    eb_re += b[l].real() * p1;
    eb_im += b[l].imag() * p1;
    points_v next = rise<polar>(alpha[l], x, u) * p1 + gamma[l] * p0;
    oa_re += a[l + 1].real() * next;
    oa_im += a[l + 1].imag() * next;
    ob_re += b[l + 1].real() * next;
    ob_im += b[l + 1].imag() * next;
    p1 = rise<polar>(alpha[l + 1], x, u) * next + gamma[l + 1] * p1;
    p0 = next;
  }
  if (l == N) {
    ea_re += a[l].real() * p1;
    ea_im += a[l].imag() * p1;
    eb_re += b[l].real() * p1;
    eb_im += b[l].imag() * p1;
  }
  double values[8][lanes];
  const points_v sums[8] = {ea_re + oa_re, ea_im + oa_im, eb_re + ob_re, eb_im + ob_im,
                            ea_re - oa_re, ea_im - oa_im, eb_re - ob_re, eb_im - ob_im};
  for (int r = 0; r < 8; ++r) store_points(values[r], sums[r]);
  const std::size_t last = static_cast<std::size_t>(s.half);
  for (int i = 0; i < lanes; ++i) {
    const std::size_t j = j0 + i;
    if (j > last) break;
    // At the middle point (j = K-j) the odd part is exactly 0: x is 0.
    double *near = w.samples + 4 * j;
    double *far = w.samples + 4 * (static_cast<std::size_t>(s.K) - j);
    for (int r = 0; r < 4; ++r) {
      near[r] = values[r][i];
      far[r] = values[4 + r][i];
    }
  }
}

// The adjoint's sums a_l = sum_j Pbar(l, m)(theta_j) w_j over the points of
// the blocks from first on, for both orders (b null for m = 0, whose row
// is a's): w holds the even (rows 0-3) and odd (rows 4-7) combinations of
// the weights at theta_j and theta_{K-j}, span entries per row.
void adjoint_sums(const LegendreStage &s, OrderScratch &w, int m, std::size_t first, complex *a,
                  complex *b) {
  const int N = s.N;
  const std::size_t span = s.span;
  // The recurrence runs on all points at once: p1 (the start values, no
  // longer needed) holds P(l), the last row of the weights block P(l-1).
  double *p1 = w.starts;
  double *p0 = w.weights + 8 * span;
  const std::size_t j0 = first * lanes;
  for (std::size_t j = j0; j < span; ++j) p0[j] = 0.0;
  const double *even = w.weights;
  const double *odd = w.weights + 4 * span;
  const auto write = [&](int l, const points_v(&sum)[4]) {
    double total[4] = {};
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < lanes; ++i) total[c] += sum[c][i];
    a[l] = complex(total[0], total[1]);
    if (b != nullptr) b[l] = complex(total[2], total[3]);
  };
  // Two degrees per pass over the points (l - m even, then odd), so that
  // P(l) and P(l-1) are read and written once for both.
  const std::size_t polar_end = std::max(j0, s.polar * lanes);
  int l = m;
  for (; l + 1 <= N; l += 2) {
    points_v sum_even[4] = {}, sum_odd[4] = {};
    const double rise0 = w.alpha[l], fall0 = w.gamma[l];
    const double rise1 = w.alpha[l + 1], fall1 = w.gamma[l + 1];
    const auto pass = [&](auto polar, std::size_t from, std::size_t to) {
      for (std::size_t j = from; j < to; j += lanes) {
        const points_v x = load_points(s.cosines + j);
        const points_v u = load_points(s.versines + j);
        const points_v p = load_points(p1 + j);
        for (int c = 0; c < 4; ++c) sum_even[c] += p * load_points(even + c * span + j);
        const points_v next =
            rise<decltype(polar)::value>(rise0, x, u) * p + fall0 * load_points(p0 + j);
        for (int c = 0; c < 4; ++c) sum_odd[c] += next * load_points(odd + c * span + j);
        store_points(p1 + j, rise<decltype(polar)::value>(rise1, x, u) * next + fall1 * p);
        store_points(p0 + j, next);
      }
    };
    pass(std::true_type{}, j0, polar_end);
    pass(std::false_type{}, polar_end, span);
    write(l, sum_even);
    write(l + 1, sum_odd);
  }
  if (l == N) {
    points_v sum_even[4] = {};
    for (std::size_t j = j0; j < span; j += lanes) {
      const points_v p = load_points(p1 + j);
      for (int c = 0; c < 4; ++c) sum_even[c] += p * load_points(even + c * span + j);
    }
    write(l, sum_even);
  }
}

inline double *component(double *samples, std::size_t j) {
  return samples + 4 * j;
}

}  // namespace

bool legendre_stage_covers(int N) {
  if (N < 1) return false;
  // The largest growth is near m = N/3; scanning every order costs O(N).
  double largest = 0.0;
  double growth = 0.0;
  for (int m = 1; m <= N; ++m) {
    growth = next_growth_log10(growth, N, m);
    largest = std::max(largest, growth);
  }
  return negligible_log10 - largest > smallest_start_log10;
}

namespace {

void make_slot(OrderScratch &w, const LegendreStage &s) {
  const std::size_t rows = static_cast<std::size_t>(s.N) + 2;
  w.powers = allocate_zeroed<double>(s.span);
  w.starts = allocate_zeroed<double>(s.span);
  w.alpha = allocate_zeroed<double>(rows);
  w.gamma = allocate_zeroed<double>(rows);
  w.samples = allocate_zeroed<double>(4 * (static_cast<std::size_t>(s.K) + 1));
  w.weights = allocate_zeroed<double>(9 * s.span);
}

void release_slot(OrderScratch &w) {
  vexa_free(w.weights);
  vexa_free(w.samples);
  vexa_free(w.gamma);
  vexa_free(w.alpha);
  vexa_free(w.starts);
  vexa_free(w.powers);
}

int order_groups(int N) {
  return N / anchor_period + 1;
}

// The threads a run of the stage takes: no more than it has slots for.
int run_threads(const LegendreStage &s, int threads) {
  return std::max(1, std::min(threads, s.slot_count));
}

// The transforms of one thread's samples; the plans were made on slot 0's
// with FFTW_UNALIGNED, so that any block vexa_malloc gives will do.
void cosine_transform(const LegendreStage &s, OrderScratch &w) {
  fftw_execute_r2r(s.cosine_plan, w.samples, w.samples);
}

void sine_transform(const LegendreStage &s, OrderScratch &w) {
  fftw_execute_r2r(s.sine_plan, w.samples + 4, w.samples + 4);
}

void forward_order(const LegendreStage &s, OrderScratch &w, int m, fftw_complex *f_hat) {
  const int N = s.N;
  const int K = s.K;
  const double scale = 1.0 / (2.0 * K);
  const std::size_t blocks = s.span / lanes;
  complex *a = sfera_row(f_hat, N, m);
  complex *b = sfera_row(f_hat, N, -m);
  const std::size_t first = prepare_order(s, w, m);
  // Points whose functions are all negligible sample 0.
  for (std::size_t j = 0; j < first * lanes && j <= static_cast<std::size_t>(s.half); ++j) {
    std::memset(component(w.samples, j), 0, 4 * sizeof(double));
    std::memset(component(w.samples, K - j), 0, 4 * sizeof(double));
  }
  for (std::size_t block = first; block < blocks; ++block) {
    if (block < s.polar)
      forward_block<true>(s, w, m, a, b, block * lanes);
    else
      forward_block<false>(s, w, m, a, b, block * lanes);
  }
  if (m % 2 == 0) {
    cosine_transform(s, w);
    for (int k = 0; k <= N; ++k) {
      const double *y = component(w.samples, k);
      a[k] = a[-k] = scale * complex(y[0], y[1]);
      if (m > 0) b[k] = b[-k] = scale * complex(y[2], y[3]);
    }
  } else {
    sine_transform(s, w);
    for (int k = 1; k <= N; ++k) {
      const double *y = component(w.samples, k);  // Y_{k-1}
      a[k] = scale * complex(-y[1], y[0]);
      b[k] = scale * complex(-y[3], y[2]);
      a[-k] = -a[k];
      b[-k] = -b[k];
    }
    a[0] = b[0] = 0.0;
  }
  a[-(N + 1)] = 0.0;
  b[-(N + 1)] = 0.0;
}

void adjoint_order(const LegendreStage &s, OrderScratch &w, int m, fftw_complex *f_hat) {
  const int N = s.N;
  const int K = s.K;
  const double scale = 1.0 / (2.0 * K);
  const std::size_t span = s.span;
  const std::size_t half = static_cast<std::size_t>(s.half);
  const bool middle = 2 * s.half == K;
  complex *a = sfera_row(f_hat, N, m);
  complex *b = sfera_row(f_hat, N, -m);
  // The transposed rewriting: weights G_j at theta_0 ... theta_K.
  double *y = w.samples;
  if (m % 2 == 0) {
    // X_0 = e_0, X_k = (e_k + e_{-k}) / 2 up to N, 0 beyond; G_j =
    // c_j Y_j / L with c_0 = c_K = 1 and c_j = 2 between.
    for (int k = 0; k <= N; ++k) {
      const complex u = k == 0 ? a[0] : 0.5 * (a[k] + a[-k]);
      const complex v = m == 0 ? complex(0.0) : (k == 0 ? b[0] : 0.5 * (b[k] + b[-k]));
      double *c = component(y, k);
      c[0] = u.real();
      c[1] = u.imag();
      c[2] = v.real();
      c[3] = v.imag();
    }
    std::memset(component(y, N + 1), 0, 4 * static_cast<std::size_t>(K - N) * sizeof(double));
    cosine_transform(s, w);
    for (int j = 0; j <= K; ++j) {
      const double f = (j == 0 || j == K ? 1.0 : 2.0) * scale;
      double *c = component(y, j);
      for (int r = 0; r < 4; ++r) c[r] *= f;
    }
  } else {
    // X_{k-1} = e_k - e_{-k} up to N, 0 beyond; G_j = -i Y_{j-1} / L,
    // G_0 = G_K = 0.
    for (int k = 1; k <= N; ++k) {
      const complex u = a[k] - a[-k];
      const complex v = b[k] - b[-k];
      double *c = component(y, k);
      c[0] = u.real();
      c[1] = u.imag();
      c[2] = v.real();
      c[3] = v.imag();
    }
    if (K - 1 > N)
      std::memset(component(y, N + 1), 0, 4 * static_cast<std::size_t>(K - 1 - N) * sizeof(double));
    sine_transform(s, w);
    for (int j = 1; j < K; ++j) {
      double *c = component(y, j);
      const double re0 = c[0], re2 = c[2];
      c[0] = scale * c[1];
      c[1] = -scale * re0;
      c[2] = scale * c[3];
      c[3] = -scale * re2;
    }
    std::memset(component(y, 0), 0, 4 * sizeof(double));
    std::memset(component(y, K), 0, 4 * sizeof(double));
  }
  // Even and odd combinations G_j +- G_{K-j}; the middle point is its
  // own mirror and counts once (its odd functions vanish).
  double *weights = w.weights;
  for (std::size_t j = 0; j < span; ++j) {
    for (int r = 0; r < 4; ++r) {
      double even = 0.0, odd = 0.0;
      if (j <= half) {
        const double near = component(y, j)[r];
        const double far = component(y, K - j)[r];
        const bool own_mirror = middle && j == half;
        even = own_mirror ? near : near + far;
        odd = own_mirror ? 0.0 : near - far;
      }
      weights[r * span + j] = even;
      weights[(4 + r) * span + j] = odd;
    }
  }
  const std::size_t first = prepare_order(s, w, m);
  if (first * lanes >= span) {
    for (int l = m; l <= N; ++l) a[l] = b[l] = 0.0;
    return;
  }
  adjoint_sums(s, w, m, first, a, m == 0 ? nullptr : b);
}

// Runs order(stage, scratch, m, f_hat) for every order m = 0 ... N, group
// by group (the lowest orders, the longest, first), on up to `threads`
// threads.
template <typename Order>
void for_each_group(LegendreStage *s, int threads, fftw_complex *f_hat, Order &&order) {
  const int N = s->N;
  vexa::detail::run_tasks(order_groups(N), run_threads(*s, threads), [&](int group, int slot) {
    const int first = group * anchor_period;
    const int last = std::min(N, first + anchor_period - 1);
    for (int m = first; m <= last; ++m) order(*s, s->slots[slot], m, f_hat);
  });
}

}  // namespace

LegendreStage *make_legendre_stage(int N) {
  LegendreStage *s = allocate<LegendreStage>(1);
  s->N = N;
  s->K = friendly_length(N + 1);
  const int K = s->K;
  s->half = K / 2;
  s->span = padded(static_cast<std::size_t>(s->half) + 1);
  const std::size_t span = s->span;
  s->cosines = allocate_zeroed<double>(span);
  s->versines = allocate_zeroed<double>(span);
  s->sines = allocate_zeroed<double>(span);
  s->growth = allocate<double>(static_cast<std::size_t>(N) + 1);
  double growth = 0.0;
  for (int m = 0; m <= N; ++m) s->growth[m] = growth = next_growth_log10(growth, N, m);
  s->slots = allocate<OrderScratch>(1);
  s->slot_count = 1;
  make_slot(s->slots[0], *s);
  // cos theta_j = sin(pi (K-2j) / (2K)): exactly 0 at the middle point
  // and with its digits near the equator; sin theta_j from the nearer pole
  // is theta_j <= pi/2 itself.
  const double step = pi / K;
  const std::size_t middle = 2 * s->half == K ? static_cast<std::size_t>(s->half) : span;
  for (std::size_t j = 0; j < span; ++j) {
    if (j > static_cast<std::size_t>(s->half)) {
      s->versines[j] = 1.0;
      continue;
    }
    const double h = std::sin(0.5 * step * static_cast<double>(j));
    s->cosines[j] = std::sin(0.5 * step * (K - 2.0 * static_cast<double>(j)));
    s->sines[j] = std::sin(step * static_cast<double>(j));
    s->versines[j] = j == middle ? 1.0 : 2.0 * h * h;
  }
  s->polar = 0;
  while (s->polar * lanes < span && s->cosines[s->polar * lanes] > 0.5) ++s->polar;
  // Four interleaved real sequences: the parts of both orders.
  const int cosine_length = K + 1, sine_length = K - 1;
  const fftw_r2r_kind cosine_kind = FFTW_REDFT00, sine_kind = FFTW_RODFT00;
  double *samples = s->slots[0].samples;
  constexpr unsigned planner = FFTW_ESTIMATE | FFTW_UNALIGNED;
  s->cosine_plan = fftw_plan_many_r2r(1, &cosine_length, 4, samples, nullptr, 4, 1, samples,
                                      nullptr, 4, 1, &cosine_kind, planner);
  s->sine_plan = fftw_plan_many_r2r(1, &sine_length, 4, samples + 4, nullptr, 4, 1, samples + 4,
                                    nullptr, 4, 1, &sine_kind, planner);
  return s;
}

void set_legendre_threads(LegendreStage *s, int threads) {
  if (s == nullptr) return;
  const int wanted = std::min({threads, order_groups(s->N), vexa::detail::max_threads});
  if (wanted <= s->slot_count) return;
  OrderScratch *slots = allocate<OrderScratch>(static_cast<std::size_t>(wanted));
  for (int i = 0; i < s->slot_count; ++i) slots[i] = s->slots[i];
  for (int i = s->slot_count; i < wanted; ++i) make_slot(slots[i], *s);
  vexa_free(s->slots);
  s->slots = slots;
  s->slot_count = wanted;
}

void release_legendre_stage(LegendreStage *s) {
  if (s == nullptr) return;
  fftw_destroy_plan(s->cosine_plan);
  fftw_destroy_plan(s->sine_plan);
  for (int i = 0; i < s->slot_count; ++i) release_slot(s->slots[i]);
  vexa_free(s->slots);
  vexa_free(s->growth);
  vexa_free(s->sines);
  vexa_free(s->versines);
  vexa_free(s->cosines);
  vexa_free(s);
}

void legendre_to_fourier(LegendreStage *s, fftw_complex *f_hat, int threads) {
  for_each_group(s, threads, f_hat, forward_order);
}

void fourier_to_legendre(LegendreStage *s, fftw_complex *f_hat, int threads) {
  for_each_group(s, threads, f_hat, adjoint_order);
}

}  // namespace vexa::detail::sfera
