// Fast polynomial transform: the fast and direct algorithms against a
// long-double evaluation of c sum a_k P_k from the same recurrence, in both
// output modes, for every upper degree of small sets; the transposed routines
// by the bilinear identity <A a, b> = <a, A^T b>; the stabilised and
// symmetric step paths; and the set flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "vexa.h"

namespace {

using vexa::testing::lcomplex;
using vexa::testing::LeakCheckedTest;
using Vec = std::vector<std::complex<double>>;

fftw_complex *as_fftw(Vec &v) {
  return reinterpret_cast<fftw_complex *>(v.data());
}

// Rows of a three-term recurrence for degrees -1 .. N (position k+1 holds
// degree k; gamma[0] is the start value c).
struct Recurrence {
  std::vector<double> alpha, beta, gamma;
  explicit Recurrence(int N) : alpha(N + 2, 0.0), beta(N + 2, 0.0), gamma(N + 2, 0.0) {}
};

// Legendre polynomials: (k+1) P_{k+1} = (2k+1) x P_k - k P_{k-1}.
Recurrence legendre(int N) {
  Recurrence r(N);
  r.gamma[0] = 1.0;
  for (int k = 0; k <= N; ++k) {
    r.alpha[k + 1] = (2.0 * k + 1.0) / (k + 1.0);
    r.gamma[k + 1] = -k / (k + 1.0);
  }
  return r;
}

// Chebyshev polynomials T_k: the transform to Chebyshev coefficients is the
// identity.
Recurrence chebyshev(int N) {
  Recurrence r(N);
  r.gamma[0] = 1.0;
  for (int k = 0; k <= N; ++k) {
    r.alpha[k + 1] = k == 0 ? 1.0 : 2.0;
    r.gamma[k + 1] = k == 0 ? 0.0 : -1.0;
  }
  return r;
}

// Normalised associated Legendre functions of order n (without the factor
// (1-x^2)^(1/2) of odd orders): n steps of alternating factors (1 -+ x) build
// (1-x^2)^floor(n/2), then the normalised three-term recurrence in k, started
// with c(n) = sqrt((2n)!) / (2^n n!).
Recurrence associated_legendre(int N, int n) {
  Recurrence r(N);
  r.gamma[0] = static_cast<double>(
      std::exp(0.5L * std::lgamma(2.0L * n + 1.0L) - n * std::log(2.0L) - std::lgamma(n + 1.0L)));
  for (int k = 0; k <= N; ++k) {
    double a, b, g;
    if (k < n) {
      a = k == 0 ? (n % 2 == 1 ? 0.0 : -1.0) : (k % 2 == 1 ? 1.0 : -1.0);
      b = 1.0;
      g = 0.0;
    } else {
      a = std::sqrt((2.0 * k + 1.0) / (k - n + 1.0) * ((2.0 * k + 1.0) / (k + n + 1.0)));
      b = 0.0;
      g = k == n ? 0.0 : -std::sqrt((k - n) / (k - n + 1.0) * (k + n) / (k + n + 1.0));
    }
    r.alpha[k + 1] = a;
    r.beta[k + 1] = b;
    r.gamma[k + 1] = g;
  }
  return r;
}

Vec random_vector(int count, unsigned seed) {
  Vec v(static_cast<std::size_t>(count));
  vexa::testing::fill_uniform(reinterpret_cast<double *>(v.data()), 2 * v.size(), -1.0, 1.0, seed);
  return v;
}

// c sum_{k=k_start}^{k_end} a_k P_k at the k_end+1 Chebyshev nodes, in long
// double by the forward recurrence; or its Chebyshev coefficients, by the
// cosine sums that are exact for degrees below the node count.
std::vector<lcomplex> reference(const Recurrence &r, const Vec &a, int k_start, int k_end,
                                bool values) {
  const int L = k_end + 1;
  const long double pi = 3.141592653589793238462643383279503L;
  std::vector<lcomplex> f(static_cast<std::size_t>(L));
  for (int j = 0; j < L; ++j) {
    const long double x = std::cos((j + 0.5L) * pi / L);
    long double previous = 0.0L, current = 1.0L;
    lcomplex sum = 0.0L;
    for (int k = 0; k <= k_end; ++k) {
      if (k >= k_start) sum += current * lcomplex(a[k - k_start]);
      const long double next =
          (r.alpha[k + 1] * x + r.beta[k + 1]) * current + r.gamma[k + 1] * previous;
      previous = current;
      current = next;
    }
    f[j] = static_cast<long double>(r.gamma[0]) * sum;
  }
  if (values) return f;
  // cos(k (j + 1/2) pi / L) = cos(pi i / (2L)) with i = k (2j + 1) mod 4L.
  std::vector<long double> cosines(static_cast<std::size_t>(4 * L));
  for (int i = 0; i < 4 * L; ++i) cosines[i] = std::cos(i * pi / (2 * L));
  std::vector<lcomplex> coefficients(static_cast<std::size_t>(L));
  for (int k = 0; k < L; ++k) {
    lcomplex sum = 0.0L;
    for (int j = 0; j < L; ++j) sum += f[j] * cosines[(k * (2 * j + 1)) % (4 * L)];
    coefficients[k] = (k == 0 ? 1.0L : 2.0L) / L * sum;
  }
  return coefficients;
}

double error(const Vec &y, const std::vector<lcomplex> &ref) {
  return vexa::testing::relative_l2_error(reinterpret_cast<const double *>(y.data()), ref);
}

double norm(const Vec &v) {
  double s = 0.0;
  for (const auto &z : v) s += std::norm(z);
  return std::sqrt(s);
}

double relative_difference(const Vec &a, const Vec &b) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) d += std::norm(a[i] - b[i]);
  return std::sqrt(d) / norm(b);
}

// The real bilinear form over complex vectors: the transforms act on real and
// imaginary parts alike.
double bilinear(const Vec &u, const Vec &v) {
  double s = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i)
    s += u[i].real() * v[i].real() + u[i].imag() * v[i].imag();
  return s;
}

using Routine = void (*)(fpt_transform_set, int, fftw_complex *, fftw_complex *, int, unsigned);

Vec forward(Routine routine, fpt_transform_set set, int m, Vec a, int k_end, unsigned flags) {
  Vec y(static_cast<std::size_t>(k_end + 1), {7.0, 7.0});
  routine(set, m, as_fftw(a), as_fftw(y), k_end, flags);
  return y;
}

Vec transposed(Routine routine, fpt_transform_set set, int m, Vec b, int k_start, int k_end,
               unsigned flags) {
  Vec x(static_cast<std::size_t>(k_end - k_start + 1), {7.0, 7.0});
  routine(set, m, as_fftw(x), as_fftw(b), k_end, flags);
  return x;
}

struct Errors {
  double direct = 0.0;       // direct against the long-double reference
  double fast = 0.0;         // fast against the long-double reference
  double adjointness = 0.0;  // bilinear identity of both algorithms
  double transposed = 0.0;   // fast transposed against direct transposed
  void merge(const Errors &e) {
    direct = std::max(direct, e.direct);
    fast = std::max(fast, e.fast);
    adjointness = std::max(adjointness, e.adjointness);
    transposed = std::max(transposed, e.transposed);
  }
};

// All four routines for one transform and upper degree, in both modes.
Errors measure(fpt_transform_set set, int m, const Recurrence &r, int k_start, int k_end) {
  Errors e;
  const Vec a = random_vector(k_end - k_start + 1, 11u + k_end);
  const Vec b = random_vector(k_end + 1, 23u + k_end);
  for (unsigned mode : {0u, unsigned(FPT_VALUES_OUT)}) {
    const auto ref = reference(r, a, k_start, k_end, mode != 0);
    const Vec yd = forward(fpt_trafo_direct, set, m, a, k_end, mode);
    const Vec yf = forward(fpt_trafo, set, m, a, k_end, mode);
    e.direct = std::max(e.direct, error(yd, ref));
    e.fast = std::max(e.fast, error(yf, ref));
    const Vec xd = transposed(fpt_transposed_direct, set, m, b, k_start, k_end, mode);
    const Vec xf = transposed(fpt_transposed, set, m, b, k_start, k_end, mode);
    const double scale = norm(yd) * norm(b);
    e.adjointness = std::max({e.adjointness, std::fabs(bilinear(yd, b) - bilinear(a, xd)) / scale,
                              std::fabs(bilinear(yf, b) - bilinear(a, xf)) / scale});
    e.transposed = std::max(e.transposed, relative_difference(xf, xd));
  }
  return e;
}

enum class Family { legendre, chebyshev, associated, library_associated, wigner };
enum class Stabilised { none, some, all };

struct Case {
  const char *name;
  Family family;
  int t;
  unsigned flags;
  double threshold;
  std::vector<int> k_starts;  // Legendre, Chebyshev: the first degree of each transform
  Stabilised expected;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

// Wigner families (m1, m2) of the rotation-group transform, first degree max(|m1|, |m2|).
constexpr int kWignerPairs[][2] = {{0, 0},    {1, -1},  {2, 3},   {-5, 7},  {9, -9},
                                   {16, -16}, {-31, 2}, {32, 32}, {-32, 17}};

// One transform of a case: its rows and its first degree. The associated
// Legendre cases follow the spherical transform: transform n is order n,
// starting at degree n.
struct Transform {
  Recurrence rows;
  int k_start;
};

std::vector<Transform> case_transforms(const Case &c) {
  const int N = 1 << c.t;
  std::vector<Transform> transforms;
  switch (c.family) {
    case Family::legendre:
    case Family::chebyshev:
      for (int k_start : c.k_starts)
        transforms.push_back({c.family == Family::legendre ? legendre(N) : chebyshev(N), k_start});
      break;
    case Family::associated:
      for (int n = 0; n <= N; ++n) transforms.push_back({associated_legendre(N, n), n});
      break;
    case Family::library_associated:
      for (int n = 0; n <= N; ++n) {
        Recurrence r(N);
        alpha_al_row(r.alpha.data(), N, n);
        beta_al_row(r.beta.data(), N, n);
        gamma_al_row(r.gamma.data(), N, n);
        transforms.push_back({r, n});
      }
      break;
    case Family::wigner:
      for (const auto &pair : kWignerPairs) {
        Recurrence r(N);
        SO3_alpha_row(r.alpha.data(), N, pair[0], pair[1]);
        SO3_beta_row(r.beta.data(), N, pair[0], pair[1]);
        SO3_gamma_row(r.gamma.data(), N, pair[0], pair[1]);
        transforms.push_back({r, std::max(std::abs(pair[0]), std::abs(pair[1]))});
      }
      break;
  }
  return transforms;
}

// Counts (stable, stabilised) steps over the prepared blocks of a transform.
std::pair<int, int> count_steps(fpt_transform_set set, int m) {
  int stable = 0, stabilised = 0;
  const fpt_transform_data &d = set->transforms[m];
  for (int tau = 1; tau < set->level_count; ++tau) {
    for (int l = 0; l < set->length / (2 << tau); ++l) {
      const fpt_cascade_step &s = d.steps[tau][l];
      if (s.a11 == nullptr && s.a21 == nullptr) continue;  // below the first block
      (s.stable ? stable : stabilised) += 1;
    }
  }
  return {stable, stabilised};
}

class FptTransform : public LeakCheckedTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FptTransform, FastAndDirectMatchReferenceForEveryDegree) {
  const Case &c = GetParam();
  const int N = 1 << c.t;
  std::vector<Transform> transforms = case_transforms(c);
  const int count = static_cast<int>(transforms.size());
  fpt_transform_set set = fpt_init(count, c.t, c.flags);
  for (int m = 0; m < count; ++m) {
    Recurrence &r = transforms[m].rows;
    fpt_precompute(set, m, r.alpha.data(), r.beta.data(), r.gamma.data(), transforms[m].k_start,
                   c.threshold);
  }
  Errors worst;
  int stable = 0, stabilised = 0;
  for (int m = 0; m < count; ++m) {
    const int k_start = set->transforms[m].k_start;
    const auto steps = count_steps(set, m);
    stable += steps.first;
    stabilised += steps.second;
    for (int k_end = k_start; k_end <= N; ++k_end) {
      SCOPED_TRACE("transform " + std::to_string(m) + ", k_end " + std::to_string(k_end));
      const Errors e = measure(set, m, transforms[m].rows, k_start, k_end);
      EXPECT_LE(e.direct, 1e-12);
      EXPECT_LE(e.fast, 1e-10);
      EXPECT_LE(e.adjointness, 1e-10);
      EXPECT_LE(e.transposed, 1e-10);
      worst.merge(e);
    }
  }
  switch (c.expected) {
    case Stabilised::none:
      EXPECT_EQ(stabilised, 0);
      break;
    case Stabilised::some:
      EXPECT_GT(stabilised, 0);
      EXPECT_GT(stable, 0);
      break;
    case Stabilised::all:
      EXPECT_EQ(stable, 0);
      break;
  }
  std::printf(
      "[ %s ] worst: direct %.2e fast %.2e adjoint %.2e transposed %.2e; steps %d stable, %d "
      "stabilised\n",
      c.name, worst.direct, worst.fast, worst.adjointness, worst.transposed, stable, stabilised);
  fpt_finalize(set);
}

constexpr unsigned kSym = FPT_ORDER_SYMMETRY;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Families, FptTransform,
    ::testing::Values(
        Case{"legendre_t1", Family::legendre, 1, 0, 1e3, {0, 1, 2}, Stabilised::none},
        Case{"legendre_t2", Family::legendre, 2, 0, 1e3, {0, 3}, Stabilised::none},
        Case{"legendre_t6", Family::legendre, 6, 0, 1e3, {0, 1, 5, 9, 40, 64}, Stabilised::none},
        Case{"chebyshev_t6", Family::chebyshev, 6, 0, 1e3, {0, 7}, Stabilised::none},
        Case{"legendre_forced", Family::legendre, 5, 0, 1e-30, {0, 6}, Stabilised::all},
        // The spherical transform's set, with the library's Legendre rows.
        Case{"associated_sym", Family::library_associated, 6, kSym, 1e3, {}, Stabilised::some},
        Case{"wigner", Family::wigner, 5, 0, 1e3, {}, Stabilised::some},
        Case{"associated", Family::associated, 5, 0, 1e3, {}, Stabilised::some},
        Case{"associated_sym_forced", Family::associated, 5, kSym, 1e-30, {}, Stabilised::all},
        Case{"associated_forced", Family::associated, 5, 0, 1e-30, {}, Stabilised::all},
        // A threshold that is not a number passes no block: every one is
        // stabilised (an unbounded threshold would stabilise none).
        Case{"associated_nan", Family::associated, 5, 0, kNaN, {}, Stabilised::all},
        Case{"associated_sym_nan", Family::associated, 5, kSym, kNaN, {}, Stabilised::all},
        Case{"associated_unstabilised",
             Family::associated,
             5,
             FPT_UNSTABILISED,
             1e-30,
             {},
             Stabilised::none},
        Case{"associated_sym_unstabilised",
             Family::associated,
             5,
             kSym | FPT_UNSTABILISED,
             1e-30,
             {},
             Stabilised::none}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

class FptSet : public LeakCheckedTest {
 protected:
  static void precompute(fpt_transform_set set, int m, Recurrence &r, int k_start,
                         double threshold = 1e3) {
    fpt_precompute(set, m, r.alpha.data(), r.beta.data(), r.gamma.data(), k_start, threshold);
  }
};

bool untouched(const Vec &v) {
  for (const auto &z : v)
    if (z != std::complex<double>(7.0, 7.0)) return false;
  return true;
}

// Index of the first block of a level that holds arrays.
int first_prepared_block(const fpt_transform_set set, int m, int tau) {
  const fpt_cascade_step *level = set->transforms[m].steps[tau];
  int l = 0;
  while (level[l].a11 == nullptr && level[l].a21 == nullptr) ++l;
  return l;
}

TEST_F(FptSet, PreparedBlocksStartAtTheFirstVisitedDegree) {
  // The first visited degree for k_start = 0 .. 9 is 0, 0, 0, 2, 2, 5, 6, 6, 6, 9.
  const int first_degree[10] = {0, 0, 0, 2, 2, 5, 6, 6, 6, 9};
  const int t = 5;
  fpt_transform_set set = fpt_init(10, t, 0);
  Recurrence r = legendre(1 << t);
  for (int k_start = 0; k_start < 10; ++k_start) precompute(set, k_start, r, k_start);
  for (int k_start = 0; k_start < 10; ++k_start) {
    for (int tau = 1; tau < t; ++tau) {
      EXPECT_EQ(first_prepared_block(set, k_start, tau), first_degree[k_start] / (2 << tau))
          << "k_start " << k_start << ", level " << tau;
    }
    // The cascade still reproduces the transform from there on.
    for (int k_end : {k_start, 17, 32}) {
      if (k_end < 4) continue;
      const Errors e = measure(set, k_start, r, k_start, k_end);
      EXPECT_LE(e.fast, 1e-12) << "k_start " << k_start << ", k_end " << k_end;
    }
  }
  fpt_finalize(set);
}

TEST_F(FptSet, SecondPrecomputeChangesNothing) {
  const int t = 4, N = 16;
  fpt_transform_set set = fpt_init(1, t, 0);
  Recurrence first = legendre(N), second = chebyshev(N);
  precompute(set, 0, first, 0);
  const Vec a = random_vector(N + 1, 5);
  const Vec fast = forward(fpt_trafo, set, 0, a, N, 0);
  const Vec direct = forward(fpt_trafo_direct, set, 0, a, N, 0);
  // Another family, another first degree and a bound that stabilises every step.
  precompute(set, 0, second, 2, 1e-30);
  EXPECT_EQ(set->transforms[0].k_start, 0);
  EXPECT_EQ(set->transforms[0].gamma_m1, 1.0);
  EXPECT_EQ(forward(fpt_trafo, set, 0, a, N, 0), fast);
  EXPECT_EQ(forward(fpt_trafo_direct, set, 0, a, N, 0), direct);
  fpt_finalize(set);
}

TEST_F(FptSet, DirectAlgorithmReadsTheCallerRowsOnlyWhenKept) {
  const int t = 4, N = 16;
  const Vec a = random_vector(N + 1, 9);
  for (unsigned flags : {0u, unsigned(FPT_KEEP_CALLER_ARRAYS)}) {
    SCOPED_TRACE(flags);
    const bool kept = flags != 0;
    fpt_transform_set set = fpt_init(1, t, flags);
    Recurrence r = legendre(N);
    precompute(set, 0, r, 0);
    EXPECT_EQ(set->transforms[0].alpha_direct == r.alpha.data(), kept);
    const Vec fast = forward(fpt_trafo, set, 0, a, N, 0);
    const Vec direct = forward(fpt_trafo_direct, set, 0, a, N, 0);

    // Rescaling P_k by 2^k: alpha doubles, gamma quadruples.
    for (int k = 1; k <= N + 1; ++k) {
      r.alpha[k] *= 2.0;
      r.gamma[k] *= 4.0;
    }
    EXPECT_EQ(forward(fpt_trafo, set, 0, a, N, 0), fast);
    const Vec changed = forward(fpt_trafo_direct, set, 0, a, N, 0);
    if (kept) {
      fpt_transform_set fresh = fpt_init(1, t, 0);
      precompute(fresh, 0, r, 0);
      EXPECT_LE(relative_difference(changed, forward(fpt_trafo_direct, fresh, 0, a, N, 0)), 1e-15);
      EXPECT_GT(relative_difference(changed, direct), 0.1);
      fpt_finalize(fresh);
    } else {
      EXPECT_EQ(changed, direct);
    }
    fpt_finalize(set);
  }
}

TEST_F(FptSet, PartialSetsRunOnlyWhatTheyPrepared) {
  const int t = 4, N = 16;
  Recurrence r = legendre(N);
  fpt_transform_set full = fpt_init(1, t, 0);
  fpt_transform_set no_fast = fpt_init(1, t, FPT_WITHOUT_FAST);
  fpt_transform_set no_direct = fpt_init(1, t, FPT_WITHOUT_DIRECT);
  for (fpt_transform_set set : {full, no_fast, no_direct}) precompute(set, 0, r, 1);
  EXPECT_EQ(no_fast->dct3_plans, nullptr);
  EXPECT_EQ(no_fast->vec_u, nullptr);
  EXPECT_EQ(no_fast->transforms[0].steps[1], nullptr);
  EXPECT_EQ(no_direct->direct_nodes, nullptr);
  EXPECT_EQ(no_direct->transforms[0].alpha_direct, nullptr);

  for (int k_end : {2, 3, 9, 16}) {
    for (unsigned mode : {0u, unsigned(FPT_VALUES_OUT)}) {
      SCOPED_TRACE("k_end " + std::to_string(k_end) + ", mode " + std::to_string(mode));
      const Vec a = random_vector(k_end, 3);  // degrees 1 .. k_end
      const Vec b = random_vector(k_end + 1, 4);
      const Vec direct = forward(fpt_trafo_direct, full, 0, a, k_end, mode);
      const Vec direct_t = transposed(fpt_transposed_direct, full, 0, b, 1, k_end, mode);

      // Without the cascade: the direct routines run (the transposed one in
      // Chebyshev mode without DCT-III plans), the fast ones only up to degree 3.
      EXPECT_EQ(forward(fpt_trafo_direct, no_fast, 0, a, k_end, mode), direct);
      EXPECT_LE(relative_difference(
                    transposed(fpt_transposed_direct, no_fast, 0, b, 1, k_end, mode), direct_t),
                1e-14);
      const Vec fast = forward(fpt_trafo, no_fast, 0, a, k_end, mode);
      const Vec fast_t = transposed(fpt_transposed, no_fast, 0, b, 1, k_end, mode);
      if (k_end <= 3) {
        EXPECT_EQ(fast, direct);
        EXPECT_LE(relative_difference(fast_t, direct_t), 1e-14);
      } else {
        EXPECT_TRUE(untouched(fast));
        EXPECT_TRUE(untouched(fast_t));
      }

      // Without the direct algorithm: the direct routines leave their output.
      EXPECT_TRUE(untouched(forward(fpt_trafo_direct, no_direct, 0, a, k_end, mode)));
      EXPECT_TRUE(untouched(transposed(fpt_transposed_direct, no_direct, 0, b, 1, k_end, mode)));
      if (k_end > 3) {
        EXPECT_EQ(forward(fpt_trafo, no_direct, 0, a, k_end, mode),
                  forward(fpt_trafo, full, 0, a, k_end, mode));
        EXPECT_EQ(transposed(fpt_transposed, no_direct, 0, b, 1, k_end, mode),
                  transposed(fpt_transposed, full, 0, b, 1, k_end, mode));
      }
    }
  }
  for (fpt_transform_set set : {full, no_fast, no_direct}) fpt_finalize(set);
}

// A caller may keep the coefficients of degrees m .. N at positions m .. N of
// a row and receive the N+1 outputs in the same row from position 0.
TEST_F(FptSet, InputAndOutputMayShareOneRow) {
  const int t = 5, N = 32;
  fpt_transform_set set = fpt_init(N + 1, t, FPT_ORDER_SYMMETRY);
  std::vector<Recurrence> rows;
  for (int n = 0; n <= N; ++n) rows.push_back(associated_legendre(N, n));
  for (int n = 0; n <= N; ++n) precompute(set, n, rows[n], n);
  for (int m : {0, 3, 17, 32}) {
    for (unsigned mode : {0u, unsigned(FPT_VALUES_OUT)}) {
      SCOPED_TRACE("m " + std::to_string(m) + ", mode " + std::to_string(mode));
      // One complex of offset, so that the row is not aligned as work buffers are.
      const Vec start = random_vector(N + 2, 17u + m);
      for (Routine routine : {fpt_trafo, fpt_trafo_direct}) {
        Vec row = start;
        const Vec separate = forward(routine, set, m, Vec(row.begin() + 1 + m, row.end()), N, mode);
        routine(set, m, as_fftw(row) + 1 + m, as_fftw(row) + 1, N, mode);
        EXPECT_EQ(Vec(row.begin() + 1, row.end()), separate);
      }
      for (Routine routine : {fpt_transposed, fpt_transposed_direct}) {
        Vec row = start;
        const Vec separate =
            transposed(routine, set, m, Vec(row.begin() + 1, row.end()), m, N, mode);
        routine(set, m, as_fftw(row) + 1 + m, as_fftw(row) + 1, N, mode);
        EXPECT_EQ(Vec(row.begin() + 1 + m, row.end()), separate);
      }
    }
  }
  fpt_finalize(set);
}

// Records the size of every block handed out while it lives and passes the
// requests on to the hook it replaces.
class BlockSizes {
 public:
  BlockSizes() : next_(vexa_malloc_hook) {
    current = this;
    vexa_malloc_hook = &record;
  }
  ~BlockSizes() {
    vexa_malloc_hook = next_;
    current = nullptr;
  }
  std::size_t doubles(const void *p) const { return sizes_.at(p) / sizeof(double); }

 private:
  static void *record(size_t n) {
    void *p = current->next_ ? current->next_(n) : fftw_malloc(n);
    current->sizes_[p] = n;
    return p;
  }
  static inline BlockSizes *current = nullptr;
  void *(*next_)(size_t);
  std::map<const void *, std::size_t> sizes_;
};

TEST_F(FptSet, OrderSymmetryStoresHalfTheNodesWhereParityHolds) {
  const int t = 6, N = 64;
  BlockSizes sizes;
  fpt_transform_set set = fpt_init(N + 1, t, FPT_ORDER_SYMMETRY);
  std::vector<Recurrence> rows;
  for (int n = 0; n <= N; ++n) rows.push_back(associated_legendre(N, n));
  for (int n = 0; n <= N; ++n) precompute(set, n, rows[n], n, n % 3 == 0 ? 1e-30 : 1e3);
  int halved_plain = 0, halved_stabilised = 0;
  for (int m = 0; m <= N; ++m) {
    for (int tau = 1; tau < t; ++tau) {
      const int plength = 2 << tau;
      for (int l = first_prepared_block(set, m, tau); l < N / plength; ++l) {
        SCOPED_TRACE("m " + std::to_string(m) + ", level " + std::to_string(tau) + ", block " +
                     std::to_string(l));
        const fpt_cascade_step &s = set->transforms[m].steps[tau][l];
        if (s.stable) {
          // Beyond the order the matrix polynomials have the parity of their degree.
          const bool half = l * plength + 1 >= m;
          halved_plain += half;
          EXPECT_EQ(sizes.doubles(s.a11), 4u * (half ? plength / 2 : plength));
          continue;
        }
        // Stabilised: Q(x; 1) = (1 + x) Q(x; 2) from order 2 on; one pair of
        // halves suffices once the upper half starts at or beyond the order.
        const int K = l * plength + plength / 2;
        if (m < 2 || K < m) {
          EXPECT_EQ(sizes.doubles(s.a11), 4u * s.stab_length);
          continue;
        }
        ++halved_stabilised;
        const fpt_cascade_step expected_absent = {};
        if (m % 2 == 0) {
          EXPECT_EQ(s.a21, expected_absent.a21);
          EXPECT_EQ(s.a22, expected_absent.a22);
          EXPECT_EQ(sizes.doubles(s.a11), static_cast<std::size_t>(s.stab_length));
        } else {
          EXPECT_EQ(s.a11, expected_absent.a11);
          EXPECT_EQ(s.a12, expected_absent.a12);
          EXPECT_EQ(sizes.doubles(s.a21), static_cast<std::size_t>(s.stab_length));
        }
      }
    }
  }
  EXPECT_GT(halved_plain, 0);
  EXPECT_GT(halved_stabilised, 0);
  fpt_finalize(set);
}

}  // namespace
