// Rotation-group transform: coefficient layout and offsets, both coefficient
// conventions against Wigner D-functions evaluated independently in long
// double (as the matrix exponential e^{-i beta J_y}), the fast path against
// the exact sums, adjointness for every flag combination, the columns on
// threads, bandwidth 0, the column kernels, the init defaults, and
// allocation failure.
#include "gyra/gyra.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "util/plan_operation.hpp"
#include "vexa.h"

namespace {

using vexa::testing::fill_uniform;
using vexa::testing::LeakCheckedTest;
using cd = std::complex<double>;
using lcd = std::complex<long double>;
using cvec = std::vector<cd>;

// The L suffix keeps the literal in long double. M_PI is only a double, and its rounding would
// carry into the reference values.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// ---------------------------------------------------------------------------
// Independent Wigner d-matrices: d^l(beta) = exp(beta A) with the real
// antisymmetric A = -i J_y = (J_- - J_+)/2 in the basis |l, m>, m = -l..l.
// exp is evaluated by scaling and squaring of a Taylor series.
class WignerMatrix {
 public:
  // Builds beta A, shrinks it by a power of two, sums 24 Taylor terms and squares the result back
  // up. Beta must be nonnegative, since the scaling loop tests the signed value. d_ is sized from
  // n_, so n_ has to stay declared before d_.
  WignerMatrix(int l, long double beta) : l_(l), n_(2 * l + 1), d_(n_ * n_, 0.0L) {
    std::vector<long double> a(n_ * n_, 0.0L);
    const long double c = static_cast<long double>(l) * (l + 1);
    for (int m = -l; m <= l; ++m) {
      // Column m holds the ladder factors: the entry below the diagonal is negative and the one
      // above positive, which makes A antisymmetric. For l = 1 the nonzero entries are -0.7071 and
      // 0.7071. The guards on m keep the indices inside the matrix at both ends.
      if (m < l) a[index(m + 1, m)] = -0.5L * std::sqrt(c - m * (m + 1.0L));
      if (m > -l) a[index(m - 1, m)] = 0.5L * std::sqrt(c - m * (m - 1.0L));
    }
    int squarings = 0;
    // A row's absolute entries add up to at most sqrt(l(l+1)), which is below l + 1.
    long double scale = beta * (l + 1);  // bounds the row sums of beta A
    // For l = 1 and beta = 3 the bound runs 6, 3, 1.5, 0.75, 0.375, 0.1875, so there are five
    // squarings and A is multiplied by 3/32.
    while (scale > 0.25L) {
      scale /= 2;
      ++squarings;
    }
    const long double factor = beta / std::ldexp(1.0L, squarings);
    for (auto &v : a) v *= factor;
    std::vector<long double> term(n_ * n_, 0.0L);
    // Both start as the identity, the order 0 term. After each pass of the loop below, term holds
    // A^order / order! and d_ holds the partial sum.
    for (int i = 0; i < n_; ++i) d_[i * n_ + i] = term[i * n_ + i] = 1.0L;
    // With the norm at most 0.25, the first omitted term is about 0.25^25 / 25!, near 6e-41, so
    // truncation is far below long double rounding.
    for (int order = 1; order <= 24; ++order) {
      term = product(term, a);
      for (auto &v : term) v /= order;
      for (std::size_t i = 0; i < d_.size(); ++i) d_[i] += term[i];
    }
    // Each squaring doubles the angle, so after all of them d_ belongs to the full beta.
    for (int s = 0; s < squarings; ++s) d_ = product(d_, d_);
  }
  // d^l_{m' m}(beta)
  long double operator()(int mp, int m) const { return d_[index(mp, m)]; }

 private:
  // Row m' and column m are both shifted by l to start at zero. For l = 2, index(1, -1) = 3 * 5 +
  // 1 = 16.
  int index(int mp, int m) const { return (mp + l_) * n_ + (m + l_); }
  std::vector<long double> product(const std::vector<long double> &x,
                                   const std::vector<long double> &y) const {
    // The result goes into a separate array, so callers may pass the same matrix twice or assign
    // the result to an operand.
    std::vector<long double> z(n_ * n_, 0.0L);
    for (int i = 0; i < n_; ++i)
      for (int k = 0; k < n_; ++k)
        for (int j = 0; j < n_; ++j) z[i * n_ + j] += x[i * n_ + k] * y[k * n_ + j];
    return z;
  }
  int l_, n_;
  std::vector<long double> d_;
};

// The field order l, k, m differs from the nesting order of the layout, where k varies slowest and
// l fastest.
struct Coefficient {
  int l, k, m;
};

// The documented order: k outer, m middle, l = max(|k|, |m|)..N inner.
std::vector<Coefficient> layout(int N) {
  std::vector<Coefficient> out;
  for (int k = -N; k <= N; ++k)
    for (int m = -N; m <= N; ++m)
      for (int l = std::max(std::abs(k), std::abs(m)); l <= N; ++l) out.push_back({l, k, m});
  return out;
}

// Factor by which a convention scales the plain D-function of one coefficient; it is 1 when
// neither convention flag is set.
long double convention(const Coefficient &c, unsigned flags) {
  long double w = 1.0L;
  // The squared norm of D^l over the rotation group is 8 pi^2 / (2l + 1), so this factor gives it
  // unit norm.
  if (flags & GYRA_ORTHONORMAL) w = std::sqrt((2 * c.l + 1) / (8 * kPi * kPi));
  if (flags & GYRA_PHASE_FLIP) {
    // Three parity conditions are counted and only an odd count changes the sign. k = 1, m = 0
    // meets one condition and flips; k = -1, m = 0 meets two and keeps its sign. The tests compare
    // with != 0 because -1 % 2 is -1 in C++.
    int flips = 0;
    if (c.k < 0 && c.k % 2 != 0) ++flips;
    if (c.m < 0 && c.m % 2 != 0) ++flips;
    if ((c.k + c.m) % 2 != 0) ++flips;
    if (flips % 2) w = -w;
  }
  return w;
}

// D^l_{m k}(alpha, beta, gamma) for every coefficient of the layout at one
// rotation, times the convention factor.
std::vector<lcd> weighted_wigner_d(int N, const double *rotation, unsigned flags) {
  const long double alpha = rotation[0], beta = rotation[1], gamma = rotation[2];
  std::vector<WignerMatrix> d;
  // One matrix per degree, stored at index l, serves all the (k, m) pairs of that degree, so the
  // costly exponential runs N + 1 times per rotation instead of once per coefficient.
  for (int l = 0; l <= N; ++l) d.emplace_back(l, beta);
  std::vector<lcd> out;
  for (const Coefficient &c : layout(N)) {
    const long double phase = -(c.m * alpha + c.k * gamma);
    out.push_back(std::polar(convention(c, flags) * d[c.l](c.m, c.k), phase));
  }
  return out;
}

// Dense matrix of the transform, one row per rotation and one column per coefficient in layout
// order. trafo multiplies by it and adjoint by its conjugate transpose, so both directions are
// checked against the same numbers.
struct Reference {
  std::vector<std::vector<lcd>> rows;  // rows[j][coefficient]
  // x holds three angles per rotation in the order alpha, beta, gamma, so rotation j starts at x +
  // 3 * j.
  Reference(int N, int M, const double *x, unsigned flags) {
    for (int j = 0; j < M; ++j) rows.push_back(weighted_wigner_d(N, x + 3 * j, flags));
  }
  std::vector<lcd> trafo(const cvec &f_hat) const {
    std::vector<lcd> f;
    for (const auto &row : rows) {
      lcd s = 0;
      for (std::size_t i = 0; i < row.size(); ++i) s += row[i] * lcd(f_hat[i]);
      f.push_back(s);
    }
    return f;
  }
  std::vector<lcd> adjoint(const cvec &f) const {
    // The length is taken from the first row, so at least one rotation is required.
    std::vector<lcd> f_hat(rows[0].size(), 0.0L);
    for (std::size_t j = 0; j < rows.size(); ++j)
      for (std::size_t i = 0; i < f_hat.size(); ++i) f_hat[i] += std::conj(rows[j][i]) * lcd(f[j]);
    return f_hat;
  }
};

template <typename A, typename B>
double relative_error(const A &value, const B &reference) {
  // The difference is formed in long double so that the reference is not rounded to double first.
  // The reference must be at least as long as value and must not be all zero: a zero denominator
  // gives infinity or NaN, and both fail an EXPECT_LT.
  long double num = 0, den = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const lcd v(value[i].real(), value[i].imag());
    const lcd r(reference[i].real(), reference[i].imag());
    num += std::norm(v - r);
    den += std::norm(r);
  }
  return static_cast<double>(std::sqrt(num / den));
}

// A plan with random rotations (alpha, gamma in [-pi, pi), beta in [0, pi))
// and random coefficients and samples.
struct Problem {
  gyra_plan p;
  // The ownership flags are added to whatever the caller passes, because the code below writes
  // through p.x, p.f_hat and p.f. The data depends only on N, M and seed, so two problems that
  // differ only in flags share rotations, coefficients and samples.
  Problem(int N, int M, unsigned flags, unsigned seed = 7) {
    gyra_init_advanced(&p, N, M, flags | GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F);
    for (int j = 0; j < M; ++j) {
      fill_uniform(p.x + 3 * j, 1, -M_PI, M_PI, seed + 3 * j);
      fill_uniform(p.x + 3 * j + 1, 1, 0.0, M_PI, seed + 3 * j + 1);
      fill_uniform(p.x + 3 * j + 2, 1, -M_PI, M_PI, seed + 3 * j + 2);
    }
    // Runs after the rotations are filled in, so that precomputed values can depend on them.
    // Changing p.x later would need another call.
    gyra_precompute(&p);
    // Each complex entry is two doubles, hence the factor 2 on the count.
    fill_uniform(&p.f_hat[0][0], 2 * static_cast<std::size_t>(p.N_total), -1, 1, seed + 1);
    fill_uniform(&p.f[0][0], 2 * static_cast<std::size_t>(M), -1, 1, seed + 2);
  }
  ~Problem() { gyra_finalize(&p); }
  // The destructor finalizes the plan, so a copy would finalize the same arrays twice.
  Problem(const Problem &) = delete;
  Problem &operator=(const Problem &) = delete;

  cvec coefficients() const { return copy(p.f_hat, p.N_total); }
  cvec samples() const { return copy(p.f, p.M_total); }
  // Copies as many entries as v holds, so v must not be longer than the plan's array.
  // std::complex<double> and fftw_complex share the same two-double layout.
  void set_coefficients(const cvec &v) { std::memcpy(p.f_hat, v.data(), v.size() * sizeof(cd)); }
  void set_samples(const cvec &v) { std::memcpy(p.f, v.data(), v.size() * sizeof(cd)); }
  // The result overwrites p.f, including the random samples put there by the constructor. A test
  // that needs those afterwards must save them first.
  cvec trafo() {
    gyra_trafo(&p);
    return samples();
  }
  // The result overwrites p.f_hat, so the coefficients used by an earlier trafo are gone after
  // this call.
  cvec adjoint() {
    gyra_adjoint(&p);
    return coefficients();
  }

 private:
  static cvec copy(const fftw_complex *a, int n) {
    const cd *c = reinterpret_cast<const cd *>(a);
    return cvec(c, c + n);
  }
};

cd dot(const cvec &a, const cvec &b) {  // sum a_i conj(b_i)
  cd s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * std::conj(b[i]);
  return s;
}

using GyraLayout = LeakCheckedTest;
using GyraTransform = LeakCheckedTest;
using GyraColumns = LeakCheckedTest;
using GyraInit = LeakCheckedTest;

// ---------------------------------------------------------------------------

TEST(GyraOffsets, PosNSumsTheColumnLengths) {
  for (int B : {1, 2, 5}) {
    for (int m = -B; m <= B; ++m) {
      // No column precedes index -B, so the offset is zero there and stays zero further below the
      // range.
      EXPECT_EQ(posN(-B, m, B), 0);
      EXPECT_EQ(posN(-B - 3, m, B), 0);
      // The one column before -B + 1 has length 1, because |m| never exceeds B here.
      EXPECT_EQ(posN(-B + 1, m, B), B + 1 - std::max(B, std::abs(m)));
      int sum = 0;
      // Running one step past B also checks the total size of the group, which is the offset just
      // after its last column.
      for (int n = -B; n <= B + 1; ++n) {
        EXPECT_EQ(posN(n, m, B), sum) << n << " " << m << " " << B;
        sum += B + 1 - std::max(std::abs(n), std::abs(m));
      }
    }
  }
  // Group k = 0 of bandwidth 2: columns of m = -2..2 have 1, 2, 3, 2, 1 entries.
  EXPECT_EQ(posN(0, 0, 2), 3);
  // The four columns before the last one hold 1 + 2 + 3 + 2 = 8 entries.
  EXPECT_EQ(posN(2, 0, 2), 8);
}

// A single coefficient f_hat(l, k, m) = 1 evaluates to D^l_{m k}; walking
// every index of the layout pins the layout too (N = 1 literally).
TEST_F(GyraLayout, SingleCoefficientIsWignerD) {
  const std::vector<Coefficient> documented = {{1, -1, -1}, {1, -1, 0}, {1, -1, 1}, {1, 0, -1},
                                               {0, 0, 0},   {1, 0, 0},  {1, 0, 1},  {1, 1, -1},
                                               {1, 1, 0},   {1, 1, 1}};
  const std::vector<Coefficient> n1 = layout(1);
  ASSERT_EQ(n1.size(), documented.size());
  for (std::size_t i = 0; i < n1.size(); ++i) {
    EXPECT_EQ(n1[i].l, documented[i].l);
    EXPECT_EQ(n1[i].k, documented[i].k);
    EXPECT_EQ(n1[i].m, documented[i].m);
  }
  for (int N : {1, 3}) {
    const int M = 6;
    Problem problem(N, M, 0);
    ASSERT_EQ(problem.p.N_total, static_cast<int>(layout(N).size()));
    const Reference reference(N, M, problem.p.x, 0);
    for (int i = 0; i < problem.p.N_total; ++i) {
      // A unit vector makes the transform return one column of its matrix, so an error in the
      // position of a coefficient shows up as a wrong function rather than being hidden in a sum.
      cvec f_hat(problem.p.N_total, 0.0);
      f_hat[i] = 1.0;
      problem.set_coefficients(f_hat);
      const cvec f = problem.trafo();
      for (int j = 0; j < M; ++j) {
        const lcd expected = reference.rows[j][i];
        EXPECT_NEAR(f[j].real(), static_cast<double>(expected.real()), 1e-10) << N << " " << i;
        EXPECT_NEAR(f[j].imag(), static_cast<double>(expected.imag()), 1e-10) << N << " " << i;
      }
    }
  }
}

// Forward and adjoint with each coefficient convention against the long
// double sums over D-functions.
TEST_F(GyraTransform, ConventionsAgainstIndependentWignerD) {
  for (unsigned flags :
       {0U, GYRA_ORTHONORMAL, GYRA_PHASE_FLIP, GYRA_ORTHONORMAL | GYRA_PHASE_FLIP}) {
    for (int N : {2, 4}) {
      const int M = 12;
      Problem problem(N, M, flags);
      const Reference reference(N, M, problem.p.x, flags);
      // The two arguments may be evaluated in either order, which works because trafo writes only
      // the samples while coefficients() reads the other array.
      EXPECT_LT(relative_error(problem.trafo(), reference.trafo(problem.coefficients())), 1e-10)
          << "flags " << flags << " N " << N;
      // The input here is the sample vector that trafo has just written, not the constructor's
      // random fill.
      EXPECT_LT(relative_error(problem.adjoint(), reference.adjoint(problem.samples())), 1e-10)
          << "flags " << flags << " N " << N;
    }
  }
}

// The fast path, each exact path and both together against the long double
// sums for a larger bandwidth; the fast error is printed for the record.
TEST_F(GyraTransform, FastAndExactPathsAgainstExactSums) {
  const int N = 10;
  const int M = 24;
  struct Case {
    unsigned flags;
    double tolerance;
  };
  // Built from the first problem and then reused, since the long double matrices are expensive.
  // Passing flags 0 fits all the cases, because none of them sets a flag that changes the
  // coefficient convention.
  std::optional<Reference> reference;
  for (const Case c :
       {Case{0, 1e-9}, Case{GYRA_CORE_EXACT, 1e-11}, Case{GYRA_FPT_EXACT, 1e-9},
        Case{GYRA_CORE_EXACT | GYRA_FPT_EXACT, 1e-12}, Case{GYRA_UNSTABILISED, 1e-9}}) {
    Problem problem(N, M, c.flags);  // the same rotations and data for every case
    if (!reference) reference.emplace(N, M, problem.p.x, 0);
    const double forward =
        relative_error(problem.trafo(), reference->trafo(problem.coefficients()));
    const double adjoint = relative_error(problem.adjoint(), reference->adjoint(problem.samples()));
    std::printf("N = %d, flags %u: relative l2 error forward %.2e, adjoint %.2e\n", N, c.flags,
                forward, adjoint);
    EXPECT_LT(forward, c.tolerance) << c.flags;
    EXPECT_LT(adjoint, c.tolerance) << c.flags;
  }
}

// <trafo(f_hat), f> = <f_hat, adjoint(f)> for every combination of the flags
// that change the arithmetic, with a bandwidth whose polynomial set has its
// smallest size (N = 1) and one whose direct set is not a power of two (N = 5).
TEST_F(GyraTransform, AdjointIsConjugateTransposeForEveryFlagCombination) {
  const unsigned bits[] = {GYRA_ORTHONORMAL, GYRA_CORE_EXACT, GYRA_FPT_EXACT, GYRA_PHASE_FLIP,
                           GYRA_UNSTABILISED};
  for (int N : {1, 5}) {
    // Each of the five low bits switches one entry of bits. Combination 5, binary 00101, selects
    // GYRA_ORTHONORMAL and GYRA_FPT_EXACT.
    for (unsigned combination = 0; combination < 32; ++combination) {
      unsigned flags = 0;
      for (int b = 0; b < 5; ++b)
        if (combination & (1U << b)) flags |= bits[b];
      Problem problem(N, 9, flags, 11 + combination);
      // Both inputs are saved before any transform runs. trafo replaces the samples, so f has to
      // be put back before adjoint; otherwise the right side would pair with a different vector.
      const cvec f_hat = problem.coefficients();
      const cvec f = problem.samples();
      const cvec forward = problem.trafo();
      problem.set_samples(f);
      const cvec backward = problem.adjoint();
      const cd lhs = dot(forward, f);
      const cd rhs = dot(f_hat, backward);
      // The bound is tighter than the 1e-9 accuracy asked of the fast path, because an approximate
      // transform and its matching adjoint still agree up to rounding. The tiny absolute term only
      // keeps the strict comparison valid at zero, and the check below rejects that trivial case.
      EXPECT_LT(std::abs(lhs - rhs), 1e-12 * std::abs(lhs) + 1e-300)
          << "N " << N << " flags " << flags;
      EXPECT_GT(std::abs(lhs), 0.0);
    }
  }
}

// The columns' polynomial transforms on threads, with the exact core (whose
// direct sums threads do not change): every thread count, fewer or more
// than the 2N+1 orders, gives the bits of the plan given none, forward and
// adjoint, for the cascade, the direct polynomial transforms and the
// unstabilised cascade, and a bandwidth whose set is not a power of two.
TEST_F(GyraTransform, ColumnsOnThreadsGiveTheSameBits) {
  struct Case {
    int N;
    unsigned flags;
  };
  for (const Case c : {Case{6, GYRA_CORE_EXACT}, Case{5, GYRA_CORE_EXACT | GYRA_FPT_EXACT},
                       Case{8, GYRA_CORE_EXACT | GYRA_UNSTABILISED | GYRA_ORTHONORMAL}}) {
    SCOPED_TRACE(testing::Message() << "N " << c.N << " flags " << c.flags);
    Problem problem(c.N, 20, c.flags, 31);
    const cvec f_hat = problem.coefficients();
    const cvec f = problem.samples();
    const cvec forward = problem.trafo();
    problem.set_samples(f);
    const cvec backward = problem.adjoint();
    EXPECT_GT(std::abs(dot(forward, forward)), 0.0);
    for (int threads : {2, 3, 8, 40}) {
      gyra_set_threads(&problem.p, threads);
      problem.set_coefficients(f_hat);
      EXPECT_EQ(problem.trafo(), forward) << "threads " << threads;
      problem.set_samples(f);
      EXPECT_EQ(problem.adjoint(), backward) << "threads " << threads;
    }
  }
}

// With N = 0 the only coefficient belongs to D^0 = 1. Each sample is then w times that
// coefficient, and the adjoint is w times the sum of the samples, with w about 0.1125 in the
// orthonormal convention.
TEST_F(GyraTransform, BandwidthZero) {
  for (unsigned flags : {0U, GYRA_ORTHONORMAL}) {
    const int M = 5;
    Problem problem(0, M, flags);
    ASSERT_EQ(problem.p.N_total, 1);
    const cd c = problem.coefficients()[0];
    const double w = flags ? 1.0 / std::sqrt(8.0 * M_PI * M_PI) : 1.0;
    for (const cd v : problem.trafo()) {
      EXPECT_NEAR(v.real(), w * c.real(), 1e-15);
      EXPECT_NEAR(v.imag(), w * c.imag(), 1e-15);
    }
    problem.set_samples(problem.samples());
    cd sum = 0;
    for (const cd v : problem.samples()) sum += v;
    const cd back = problem.adjoint()[0];
    EXPECT_NEAR(back.real(), w * sum.real(), 1e-14);
    EXPECT_NEAR(back.imag(), w * sum.imag(), 1e-14);
  }
}

// ---------------------------------------------------------------------------
// Column kernels.

namespace gyra = vexa::detail::gyra;

cd fourier_value(const cvec &F, int N, double beta) {  // sum_q F_q e^{-i q beta}
  cd s = 0;
  // Entry 0 holds frequency -N-1 and entry 2N+1 holds frequency N, so the range is not symmetric
  // and +N+1 has no slot.
  for (int q = -N - 1; q <= N; ++q) s += F[q + N + 1] * std::polar(1.0, -q * beta);
  return s;
}

cvec random_vector(std::size_t n, unsigned seed) {
  cvec v(n);
  fill_uniform(reinterpret_cast<double *>(v.data()), 2 * n, -1, 1, seed);
  return v;
}

TEST(GyraColumnKernels, CosineSeriesAndSineMultiplication) {
  const int N = 6;
  const std::size_t length = 2 * N + 2;
  cvec c = random_vector(N + 1, 3);
  // The fill value 9 exposes entries that the kernel fails to write, above all F[0], which the
  // cosine series does not use but which must be cleared.
  cvec F(length, 9.0), scratch(length + 2);
  gyra::chebyshev_to_fourier(c.data(), F.data(), N);
  EXPECT_EQ(F[0], cd(0.0));
  // sum c_l T_l(cos beta) = sum_l c_l cos(l beta)
  for (double beta : {0.0, 0.4, 1.7, 3.0}) {
    cd expected = 0;
    for (int l = 0; l <= N; ++l) expected += c[l] * std::cos(l * beta);
    EXPECT_LT(std::abs(fourier_value(F, N, beta) - expected), 1e-14);
  }
  // sin(beta) times a series of degree N-1 (entry 2N+1 zero) is exact.
  c[N] = 0.0;
  // F must be rebuilt after the top coefficient is cleared. Multiplying by sin(beta) shifts
  // frequencies by one in both directions, so with N = 6 a nonzero entry at 6 would need frequency
  // 7, outside -7..6.
  gyra::chebyshev_to_fourier(c.data(), F.data(), N);
  cvec S = F;
  gyra::multiply_sin_beta(S.data(), scratch.data(), N);
  for (double beta : {0.0, 0.4, 1.7, 3.0})
    EXPECT_LT(std::abs(fourier_value(S, N, beta) - std::sin(beta) * fourier_value(F, N, beta)),
              1e-14);

  // Transposes on random vectors: <A x, y> = <x, A^H y>; the cosine step is
  // real, so its transpose pairs with the plain bilinear product.
  const cvec x = random_vector(length, 4), y = random_vector(length, 5);
  // The kernels work in place, so copies are transformed and the original x and y stay available
  // for the inner products.
  cvec ax = x, ahy = y;
  gyra::multiply_sin_beta(ax.data(), scratch.data(), N);
  gyra::multiply_sin_beta_adjoint(ahy.data(), scratch.data(), N);
  EXPECT_LT(std::abs(dot(ax, y) - dot(x, ahy)), 1e-14);
  // Guards against two vanishing products agreeing trivially.
  EXPECT_GT(std::abs(dot(ax, y)), 0.1);

  const cvec a = random_vector(N + 1, 6);
  cvec Ta(length), Tty(N + 1);
  gyra::chebyshev_to_fourier(a.data(), Ta.data(), N);
  gyra::fourier_to_chebyshev(y.data(), Tty.data(), N);
  cd lhs = 0, rhs = 0;
  for (std::size_t i = 0; i < length; ++i) lhs += Ta[i] * y[i];
  for (int l = 0; l <= N; ++l) rhs += a[l] * Tty[l];
  EXPECT_LT(std::abs(lhs - rhs), 1e-14);
}

// SO3_fpt gives the Chebyshev coefficients in cos(beta) of
// sum_l a_l d^l_{m k}(beta), divided by sin(beta) for odd k + m;
// SO3_fpt_transposed is its transpose.
TEST_F(GyraColumns, ExportedColumnTransforms) {
  const int N = 6;
  for (unsigned flags : {0U, GYRA_FPT_EXACT}) {
    // Without ownership flags the plan has no x, f_hat or f arrays. Only its polynomial set is
    // used here, so no precomputation over rotations is needed.
    gyra_plan plan;
    gyra_init_advanced(&plan, N, 1, flags);
    for (const auto &[k, m] : {std::pair{0, 0}, std::pair{2, -3}, std::pair{-4, -4},
                               std::pair{5, 1}, std::pair{-1, 6}}) {
      // The smallest degree for which the column exists. For (-1, 6) a single coefficient remains,
      // for (0, 0) all seven.
      const int J = std::max(std::abs(k), std::abs(m));
      const cvec a = random_vector(N - J + 1, 20 + J);
      // The N - J + 1 inputs sit at the front, starting with degree J at index 0. The buffer needs
      // N + 1 entries because the in-place result has one coefficient per Chebyshev degree 0..N.
      cvec column(N + 1, 0.0);
      std::copy(a.begin(), a.end(), column.begin());
      SO3_fpt(reinterpret_cast<fftw_complex *>(column.data()), plan.polynomial_set, N, k, m, flags);
      for (double beta : {0.3, 1.2, 2.5}) {
        lcd expected = 0;
        for (int l = J; l <= N; ++l) expected += lcd(a[l - J]) * WignerMatrix(l, beta)(m, k);
        // The pairs (2, -3) and (-1, 6) take this branch. The chosen angles stay away from 0 and
        // pi, where the division would break down.
        if ((k + m) % 2 != 0) expected /= std::sin(static_cast<long double>(beta));
        cd value = 0;
        for (int l = 0; l <= N; ++l) value += column[l] * std::cos(l * beta);
        EXPECT_LT(std::abs(lcd(value) - expected), 1e-11L * (1 + std::abs(expected)))
            << k << " " << m << " " << beta << " flags " << flags;
      }
      const cvec y = random_vector(N + 1, 40 + J);
      cvec ty = y;
      SO3_fpt_transposed(reinterpret_cast<fftw_complex *>(ty.data()), plan.polynomial_set, N, k, m,
                         flags);
      cvec forward(N + 1, 0.0);
      std::copy(a.begin(), a.end(), forward.begin());
      SO3_fpt(reinterpret_cast<fftw_complex *>(forward.data()), plan.polynomial_set, N, k, m,
              flags);
      cd lhs = 0, rhs = 0;
      for (int l = 0; l <= N; ++l) lhs += forward[l] * y[l];
      // The two directions place their data differently: the forward input has degree l at index l
      // - J, while the transposed output has it at index l. For J = 4, a[0] therefore pairs with
      // ty[4], and the entries below J must be zero.
      for (int l = J; l <= N; ++l) rhs += a[l - J] * ty[l];
      EXPECT_LT(std::abs(lhs - rhs), 1e-12 * (1 + std::abs(lhs))) << k << " " << m;
      for (int l = 0; l < J; ++l) EXPECT_EQ(ty[l], cd(0.0));
    }
    gyra_finalize(&plan);
  }
}

// ---------------------------------------------------------------------------
// Initialisation.

TEST_F(GyraInit, DefaultsAndExplicitParameters) {
  // One row per call. Values that the chosen init form does not take as arguments are expected
  // defaults, so for form 0 everything except N is an expectation only.
  struct Case {
    const char *name;
    int N;
    unsigned flags;       // as the plan must store them
    unsigned core_flags;  // as given
    int cutoff, threshold, fft_length;
    int set_count, set_length;
    int form;  // 0 init, 1 advanced, 2 guru, 3 guru_advanced
  };
  const unsigned def = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT |
                       CREATE_FFT_PLAN | BLOCKWISE_ADJOINT;
  ASSERT_EQ(def, 6097U);
  // In these rows set_length is the smallest power of two that is at least max(N, 2), and
  // set_count is (2b + 1)^2. Here b is set_length, or max(N, 2) with GYRA_FPT_EXACT. N = 5 thus
  // gives length 8 with 17^2 = 289 transforms, or 11^2 = 121 in the exact case.
  const Case cases[] = {
      {"init", 3, 104, def, 6, 1000, 24, 81, 4, 0},
      {"init N=1", 1, 104, def, 6, 1000, 8, 25, 2, 0},
      {"init N=0", 0, 104, def, 6, 1000, 8, 25, 2, 0},
      {"advanced", 5, GYRA_OWN_X | GYRA_OWN_F, def, 6, 1000, 40, 289, 8, 1},
      {"advanced exact", 5, GYRA_FPT_EXACT | 104, def, 6, 1000, 40, 121, 8, 1},
      {"advanced exact N=1", 1, GYRA_FPT_EXACT | 104, def, 6, 1000, 8, 25, 2, 1},
      {"guru", 4, 104 | GYRA_UNSTABILISED, def & ~PRE_PSI, 4, 50, 32, 81, 4, 2},
      {"guru advanced", 2, 104, (def & ~PRE_PSI) | PRE_FULL_PSI, 5, 10, 16, 25, 2, 3},
  };
  for (const Case &c : cases) {
    const int M = 3;
    gyra_plan plan;
    // Filling the plan with nonzero bytes makes a field that init forgets visible. A pointer left
    // unset would not compare equal to null in the ownership checks below.
    std::memset(&plan, 0xff, sizeof plan);
    switch (c.form) {
      case 0:
        gyra_init(&plan, c.N, M);
        break;
      case 1:
        gyra_init_advanced(&plan, c.N, M, c.flags);
        break;
      case 2:
        gyra_init_guru(&plan, c.N, M, c.flags, c.core_flags, c.cutoff, c.threshold);
        break;
      default:
        gyra_init_guru_advanced(&plan, c.N, M, c.flags, c.core_flags, c.cutoff, c.threshold,
                                c.fft_length);
    }
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan.N, c.N);
    // Closed form of the sum of (2l + 1)^2 over l = 0..N; for N = 2 it is 3 * 35 / 3 = 35 = 1 + 9
    // + 25.
    EXPECT_EQ(plan.N_total, (c.N + 1) * (4 * (c.N + 1) * (c.N + 1) - 1) / 3);
    EXPECT_EQ(plan.M_total, M);
    EXPECT_EQ(plan.flags, c.flags);
    EXPECT_EQ(plan.threshold, c.threshold);
    EXPECT_EQ(plan.x != nullptr, (c.flags & GYRA_OWN_X) != 0);
    EXPECT_EQ(plan.f_hat != nullptr, (c.flags & GYRA_OWN_F_HAT) != 0);
    EXPECT_EQ(plan.f != nullptr, (c.flags & GYRA_OWN_F) != 0);
    // The extra parentheses keep the comma between the template arguments from splitting the macro
    // argument.
    EXPECT_EQ(plan.trafo_op, (&vexa::detail::plan_operation<gyra_plan, gyra_trafo>));
    EXPECT_EQ(plan.adjoint_op, (&vexa::detail::plan_operation<gyra_plan, gyra_adjoint>));
    const vexa_plan &core = plan.core_plan;
    EXPECT_EQ(core.d, 3);
    EXPECT_EQ(core.m, c.cutoff);
    EXPECT_EQ(core.fft_flags, 65U);
    // The core plan gets SORT_NODES on top of the flags given by the caller.
    EXPECT_EQ(core.flags, c.core_flags | SORT_NODES);
    for (int t = 0; t < 3; ++t) {
      // Each axis has 2N + 2 frequencies, matching the range -N-1..N used by the column kernels.
      EXPECT_EQ(core.N[t], 2 * c.N + 2);
      EXPECT_EQ(core.n[t], c.fft_length);
    }
    EXPECT_EQ(plan.polynomial_set->transform_count, c.set_count);
    EXPECT_EQ(plan.polynomial_set->length, c.set_length);
    // Only the stabilisation choice reaches the polynomial set's flags; GYRA_FPT_EXACT leaves them
    // at zero.
    EXPECT_EQ(plan.polynomial_set->flags,
              (c.flags & GYRA_UNSTABILISED) ? unsigned{FPT_UNSTABILISED} : 0U);
    for (int i = 0; i < c.set_count; ++i)
      EXPECT_NE(plan.polynomial_set->transforms[i].steps, nullptr) << i;
    gyra_finalize(&plan);
  }
}

// A memory hook that yields no memory for one block size: the allocation
// ends the process through vexa_die with the out-of-memory message, before
// any array is written through a null pointer.
void *(*g_counting_malloc)(size_t) = nullptr;
std::size_t g_failing_size = 0;
// Requests are matched by exact byte count, and the others go to the hook saved in
// g_counting_malloc, which must be set before this function is installed.
void *failing_malloc(size_t n) {
  return n == g_failing_size ? nullptr : g_counting_malloc(n);
}

// Returns instead of ending the process, so the expected exit code 1 has to come from vexa_die
// after the hook comes back.
void print_and_return(const char *message) {
  std::fputs(message, stderr);
}

TEST_F(GyraInit, AllocationFailureEndsThroughDie) {
  const int N = 2;
  // For N = 2 there are 35 coefficients, and 2N + 4 = 8 is the scratch length that the sine
  // kernels are given in the test above.
  const std::size_t sizes[] = {sizeof(fftw_complex) * 35, sizeof(fftw_complex) * (2 * N + 4)};
  for (const std::size_t bytes : sizes) {
    // The block runs in a child process, so the replaced hooks do not affect later tests. The old
    // malloc hook is saved before it is replaced, or failing_malloc would have nothing to forward
    // to. If gyra_init returned normally, the child would not exit with code 1 and the test would
    // fail.
    EXPECT_EXIT(
        {
          g_counting_malloc = vexa_malloc_hook;
          g_failing_size = bytes;
          vexa_malloc_hook = failing_malloc;
          vexa_die_hook = print_and_return;
          gyra_plan plan;
          gyra_init(&plan, N, 4);
        },
        ::testing::ExitedWithCode(1), "vexa_malloc: out of memory")
        << bytes;
  }
}

}  // namespace
