// Spherical transform: the harmonics against a long-double evaluation from
// the textbook associated Legendre functions, fast against direct, the
// adjoints as conjugate transposes, the coefficient layout and the flags,
// and the lifecycle of the shared precomputation.
#include "sfera/sfera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "util/plan_operation.hpp"
#include "vexa.h"

namespace {

using vexa::testing::fill_uniform;
using vexa::testing::LeakCheckedTest;
using lcomplex = std::complex<long double>;
using dcomplex = std::complex<double>;

constexpr double kThreshold = 1000.0;

// Holds the shared precomputation for the scope of a test.
struct Wisdom {
  explicit Wisdom(int N, unsigned int flags = 0U, unsigned int fpt_flags = 0U) {
    sfera_precompute(N, kThreshold, flags, fpt_flags);
  }
  ~Wisdom() { sfera_forget(); }
};

struct Plan {
  sfera_plan p;
  Plan(int N, int M, unsigned int flags = SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F) {
    sfera_init_advanced(&p, N, M, flags);
  }
  ~Plan() { sfera_finalize(&p); }
  double *f_hat() { return reinterpret_cast<double *>(p.f_hat); }
  double *f() { return reinterpret_cast<double *>(p.f); }
  std::size_t total() const { return static_cast<std::size_t>(p.N_total); }
  std::size_t points() const { return static_cast<std::size_t>(p.M_total); }
};

int index_of(int N, int k, int n) {
  return (2 * N + 2) * (N - n + 1) + N + 1 + k;
}

bool is_coefficient(int N, int index) {
  const int n = N + 1 - index / (2 * N + 2);
  const int k = index % (2 * N + 2) - (N + 1);
  return n <= N && std::abs(n) <= k;
}

// Random points, plus both poles and a point on the equator.
// The angle a point coordinate stands for, with 2 pi to long-double
// precision: x = 1/2 is the pole theta = pi itself, where the harmonics of
// order n != 0 vanish (the double 2 pi, written as a long double, would put
// the point 2e-16 off the pole, where Y(k, n) is of order k^2 1e-16).
long double angle(double x) {
  return 6.283185307179586476925286766559L * x;
}

void fill_points(Plan &plan, unsigned seed) {
  const int M = plan.p.M_total;
  std::vector<double> u(2 * static_cast<std::size_t>(M));
  fill_uniform(u.data(), u.size(), 0.0, 1.0, seed);
  for (int j = 0; j < M; ++j) {
    plan.p.x[2 * j] = u[2 * j] - 0.5;
    plan.p.x[2 * j + 1] = 0.5 * u[2 * j + 1];
  }
  if (M >= 3) {
    plan.p.x[1] = 0.0;
    plan.p.x[3] = 0.5;
    plan.p.x[5] = 0.25;
  }
  sfera_precompute_x(&plan.p);
}

void fill_coefficients(Plan &plan, unsigned seed, bool padding_too) {
  const int N = plan.p.N;
  fill_uniform(plan.f_hat(), 2 * plan.total(), -1.0, 1.0, seed);
  if (padding_too) return;
  for (int i = 0; i < plan.p.N_total; ++i)
    if (!is_coefficient(N, i)) plan.p.f_hat[i][0] = plan.p.f_hat[i][1] = 0.0;
}

// Y(k, n) = sqrt((k-m)!/(k+m)!) P_k^m(cos theta) e^{i n phi}, m = |n|, with
// P_m^m = (2m-1)!! sin^m theta, P_{m+1}^m = (2m+1) t P_m^m and
// (j-m+1) P_{j+1}^m = (2j+1) t P_j^m - (j+m) P_{j-1}^m; no Condon-Shortley
// phase. The orthonormal form carries sqrt((2k+1)/(4 pi)) in addition.
lcomplex harmonic(int k, int n, long double theta, long double phi, bool orthonormal) {
  const int m = std::abs(n);
  const long double t = std::cos(theta);
  long double previous = 0.0L;
  long double current = std::pow(std::sin(theta), static_cast<long double>(m));
  for (int i = 1; i <= m; ++i) current *= 2 * i - 1;
  for (int j = m; j < k; ++j) {
    const long double next = ((2 * j + 1) * t * current - (j + m) * previous) / (j - m + 1);
    previous = current;
    current = next;
  }
  long double value =
      current * std::exp(0.5L * (std::lgamma(k - m + 1.0L) - std::lgamma(k + m + 1.0L)));
  if (orthonormal) value *= std::sqrt((2 * k + 1) / (4.0L * 3.141592653589793238462643383279L));
  return value * std::exp(lcomplex(0.0L, n * phi));
}

double relative_difference(const double *a, const double *b, std::size_t count) {
  long double num = 0.0L, den = 0.0L;
  for (std::size_t i = 0; i < 2 * count; ++i) {
    num += (static_cast<long double>(a[i]) - b[i]) * (static_cast<long double>(a[i]) - b[i]);
    den += static_cast<long double>(b[i]) * b[i];
  }
  return static_cast<double>(std::sqrt(num / den));
}

// sum conj(a_i) b_i over the listed entries.
lcomplex inner(const double *a, const double *b, const std::vector<int> &entries) {
  lcomplex sum = 0.0L;
  for (int i : entries)
    sum += std::conj(lcomplex(a[2 * i], a[2 * i + 1])) * lcomplex(b[2 * i], b[2 * i + 1]);
  return sum;
}

std::vector<int> coefficient_entries(int N) {
  std::vector<int> entries;
  for (int i = 0; i < (2 * N + 2) * (2 * N + 2); ++i)
    if (is_coefficient(N, i)) entries.push_back(i);
  return entries;
}

std::vector<int> all_entries(int count) {
  std::vector<int> entries(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) entries[i] = i;
  return entries;
}

using SferaTest = LeakCheckedTest;

// ---------------------------------------------------------------------------
// Harmonics and layout

TEST_F(SferaTest, LayoutOfBandwidthOne) {
  Wisdom wisdom(8);
  Plan plan(1, 6);
  EXPECT_EQ(plan.p.N_total, 16);
  fill_points(plan, 3);
  struct Case {
    int index, k, n;
  } cases[] = {{10, 0, 0}, {15, 1, -1}, {11, 1, 0}, {7, 1, 1}};
  for (const Case &c : cases) {
    std::memset(plan.p.f_hat, 0, plan.total() * sizeof(fftw_complex));
    plan.p.f_hat[c.index][0] = 1.0;
    sfera_trafo(&plan.p);
    for (int j = 0; j < plan.p.M_total; ++j) {
      const lcomplex y =
          harmonic(c.k, c.n, angle(plan.p.x[2 * j + 1]), angle(plan.p.x[2 * j]), false);
      EXPECT_NEAR(plan.p.f[j][0], static_cast<double>(y.real()), 1e-14) << c.index << " " << j;
      EXPECT_NEAR(plan.p.f[j][1], static_cast<double>(y.imag()), 1e-14) << c.index << " " << j;
    }
  }
}

TEST_F(SferaTest, BandwidthZeroGivesTheConstant) {
  Wisdom wisdom(8);
  for (unsigned int orthonormal : {0U, SFERA_ORTHONORMAL}) {
    Plan plan(0, 5, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | orthonormal);
    EXPECT_EQ(plan.p.N_total, 4);
    fill_points(plan, 4);
    fill_coefficients(plan, 5, true);
    const dcomplex a(plan.p.f_hat[index_of(0, 0, 0)][0], plan.p.f_hat[index_of(0, 0, 0)][1]);
    const dcomplex expected = orthonormal ? a * std::sqrt(0.07957747154594767) : a;
    sfera_trafo(&plan.p);
    for (int j = 0; j < 5; ++j) {
      EXPECT_DOUBLE_EQ(plan.p.f[j][0], expected.real());
      EXPECT_DOUBLE_EQ(plan.p.f[j][1], expected.imag());
    }
  }
}

// A single coefficient (k, n) = 1 evaluates to Y(k, n), by the direct and the
// fast routines (N <= 4 are direct in both).
TEST_F(SferaTest, SingleCoefficientIsTheHarmonic) {
  Wisdom wisdom(32);
  constexpr int M = 24;
  for (int N : {1, 4, 8, 17, 32}) {
    for (unsigned int orthonormal : {0U, SFERA_ORTHONORMAL}) {
      Plan plan(N, M, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | orthonormal);
      fill_points(plan, 7 + N);
      std::vector<int> degrees;
      for (int k : {0, 1, 2, N / 2, N - 1, N})
        if (k <= N && (degrees.empty() || k > degrees.back())) degrees.push_back(k);
      for (int k : degrees) {
        for (int n = -k; n <= k; ++n) {
          double worst_fast = 0.0, worst_direct = 0.0, largest = 0.0;
          std::vector<lcomplex> y(M);
          for (int j = 0; j < M; ++j) {
            y[j] = harmonic(k, n, angle(plan.p.x[2 * j + 1]), angle(plan.p.x[2 * j]),
                            orthonormal != 0U);
            largest = std::max(largest, static_cast<double>(std::abs(y[j])));
          }
          for (bool fast : {false, true}) {
            std::memset(plan.p.f_hat, 0, plan.total() * sizeof(fftw_complex));
            plan.p.f_hat[index_of(N, k, n)][0] = 1.0;
            fast ? sfera_trafo(&plan.p) : sfera_trafo_direct(&plan.p);
            double &worst = fast ? worst_fast : worst_direct;
            for (int j = 0; j < M; ++j) {
              const lcomplex d = lcomplex(plan.p.f[j][0], plan.p.f[j][1]) - y[j];
              worst = std::max(worst, static_cast<double>(std::abs(d)));
            }
          }
          EXPECT_LE(worst_direct, 1e-13 * largest) << "N " << N << " k " << k << " n " << n;
          EXPECT_LE(worst_fast, 1e-10 * largest) << "N " << N << " k " << k << " n " << n;
        }
      }
    }
  }
}

// Near a pole Y(k, n) is of order theta^|n|; the direct sums give it to a
// few units of rounding relative to its own size there, in both directions
// (a factor sin^|n| theta formed from cos theta would lose about
// 1e-16 / theta^2 of it).
// Near a pole cos theta carries a rounding of 1e-16 / theta in theta, which a
// degree N function would turn into a relative error of N 1e-16 / theta
// (1e-11 at N = 512, theta = 2 pi 1e-3); the sums keep their digits there
// at high degree as well as at low.
TEST_F(SferaTest, DirectSumsKeepTheirDigitsNearThePoles) {
  struct Harmonic {
    int k, n;
  };
  struct Case {
    int N;
    std::vector<double> latitudes;
    std::vector<Harmonic> harmonics;
    double tolerance;  // relative to |Y|
  };
  // Beyond 1e-5 from the south pole the long-double reference loses digits
  // (at N = 512 beyond 1e-3: its cos theta is rounded too).
  const Case table[] = {
      {16,
       {1e-7, 1e-5, 1e-3, 0.5 - 1e-3, 0.5 - 1e-5},
       {{1, 1}, {2, -1}, {5, 2}, {16, 1}, {16, -3}, {9, 9}},
       1e-13},
      // The recurrences' own rounding there grows as N^1.5 1e-16.
      {512, {1e-3, 3e-3, 0.5 - 1e-3, 0.5 - 3e-3}, {{512, 0}, {512, 1}, {300, -2}, {511, 5}}, 2e-12},
  };
  for (const Case &t : table) {
    const int N = t.N;
    Wisdom wisdom(N, SFERA_WITHOUT_FAST);
    const int M = static_cast<int>(t.latitudes.size());
    Plan plan(N, M, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_WITHOUT_FAST);
    for (int j = 0; j < M; ++j) {
      plan.p.x[2 * j] = 0.1 + 0.05 * j;
      plan.p.x[2 * j + 1] = t.latitudes[j];
    }
    sfera_precompute_x(&plan.p);
    for (const Harmonic &c : t.harmonics) {
      std::memset(plan.p.f_hat, 0, plan.total() * sizeof(fftw_complex));
      plan.p.f_hat[index_of(N, c.k, c.n)][0] = 1.0;
      sfera_trafo_direct(&plan.p);
      std::vector<fftw_complex> values(M);
      std::memcpy(values.data(), plan.p.f, M * sizeof(fftw_complex));
      for (int j = 0; j < M; ++j) {
        SCOPED_TRACE(testing::Message()
                     << "N " << N << " k " << c.k << " n " << c.n << " x " << t.latitudes[j]);
        const lcomplex y =
            harmonic(c.k, c.n, angle(plan.p.x[2 * j + 1]), angle(plan.p.x[2 * j]), false);
        const double size = static_cast<double>(std::abs(y));
        ASSERT_GT(size, 0.0);
        EXPECT_LE(static_cast<double>(std::abs(lcomplex(values[j][0], values[j][1]) - y)),
                  t.tolerance * size);
        // The adjoint of a single point is the conjugate harmonic there.
        std::memset(plan.p.f, 0, M * sizeof(fftw_complex));
        plan.p.f[j][0] = 1.0;
        sfera_adjoint_direct(&plan.p);
        const fftw_complex &a = plan.p.f_hat[index_of(N, c.k, c.n)];
        EXPECT_LE(static_cast<double>(std::abs(lcomplex(a[0], a[1]) - std::conj(y))),
                  t.tolerance * size);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Fast against direct, and adjointness

TEST_F(SferaTest, FastMatchesDirect) {
  Wisdom wisdom(128);
  for (int N : {8, 16, 31, 64, 128}) {
    Plan plan(N, 300);
    fill_points(plan, 11 + N);
    // Padding entries carry garbage: neither forward routine may read them.
    fill_coefficients(plan, 13 + N, true);
    std::vector<double> coefficients(plan.f_hat(), plan.f_hat() + 2 * plan.total());
    sfera_trafo_direct(&plan.p);
    std::vector<double> direct(plan.f(), plan.f() + 2 * plan.points());
    std::memcpy(plan.f_hat(), coefficients.data(), coefficients.size() * sizeof(double));
    sfera_trafo(&plan.p);
    const double forward = relative_difference(plan.f(), direct.data(), plan.points());
    EXPECT_LE(forward, 1e-8) << "N " << N;

    sfera_adjoint_direct(&plan.p);
    std::vector<double> direct_adjoint(plan.f_hat(), plan.f_hat() + 2 * plan.total());
    sfera_adjoint(&plan.p);
    // Compare over the coefficients; the fast adjoint leaves working values
    // in the padding.
    long double num = 0.0L, den = 0.0L;
    for (int i : coefficient_entries(N)) {
      for (int part = 0; part < 2; ++part) {
        const long double d = plan.f_hat()[2 * i + part] - direct_adjoint[2 * i + part];
        num += d * d;
        den +=
            static_cast<long double>(direct_adjoint[2 * i + part]) * direct_adjoint[2 * i + part];
      }
    }
    const double adjoint = static_cast<double>(std::sqrt(num / den));
    EXPECT_LE(adjoint, 1e-8) << "N " << N;
    std::printf("N %3d: fast vs direct relative l2 error, trafo %.2e, adjoint %.2e\n", N, forward,
                adjoint);
  }
}

// <trafo(f_hat), f> = <f_hat, adjoint(f)> over the coefficients, for every
// combination of the plan flags that change the computation, on the direct
// (N = 3) and on the fast path.
TEST_F(SferaTest, AdjointIsConjugateTranspose) {
  Wisdom wisdom(16);
  const unsigned int choices[] = {SFERA_ORTHONORMAL, SFERA_CORE_EXACT, SFERA_FPT_EXACT,
                                  SFERA_KEEP_F_HAT, SFERA_CLEAR_PADDING};
  for (int N : {3, 9, 16}) {
    for (unsigned int subset = 0; subset < 32; ++subset) {
      unsigned int flags = SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F;
      for (int b = 0; b < 5; ++b)
        if (subset & (1U << b)) flags |= choices[b];
      Plan plan(N, 40, flags);
      fill_points(plan, 17);
      fill_coefficients(plan, 19 + subset, false);
      std::vector<double> coefficients(plan.f_hat(), plan.f_hat() + 2 * plan.total());
      std::vector<double> samples(2 * plan.points());
      fill_uniform(samples.data(), samples.size(), -1.0, 1.0, 23 + subset);

      sfera_trafo(&plan.p);
      const lcomplex left = inner(plan.f(), samples.data(), all_entries(plan.p.M_total));
      std::memcpy(plan.f(), samples.data(), samples.size() * sizeof(double));
      sfera_adjoint(&plan.p);
      const lcomplex right = inner(coefficients.data(), plan.f_hat(), coefficient_entries(N));
      EXPECT_LE(static_cast<double>(std::abs(left - right)), 1e-12 * std::abs(left))
          << "N " << N << " flags " << flags;
    }
  }
}

TEST_F(SferaTest, DirectAdjointIsConjugateTranspose) {
  Wisdom wisdom(16);
  for (unsigned int orthonormal : {0U, SFERA_ORTHONORMAL}) {
    Plan plan(13, 30, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_KEEP_F_HAT | orthonormal);
    fill_points(plan, 29);
    fill_coefficients(plan, 31, false);
    std::vector<double> coefficients(plan.f_hat(), plan.f_hat() + 2 * plan.total());
    std::vector<double> samples(2 * plan.points());
    fill_uniform(samples.data(), samples.size(), -1.0, 1.0, 37);
    sfera_trafo_direct(&plan.p);
    const lcomplex left = inner(plan.f(), samples.data(), all_entries(plan.p.M_total));
    std::memcpy(plan.f(), samples.data(), samples.size() * sizeof(double));
    sfera_adjoint_direct(&plan.p);
    const lcomplex right = inner(coefficients.data(), plan.f_hat(), coefficient_entries(13));
    EXPECT_LE(static_cast<double>(std::abs(left - right)), 1e-13 * std::abs(left));
  }
}

// The rewriting of Chebyshev coefficients as Fourier coefficients in theta
// reproduces the order's function of theta, and the backward rewriting is
// its conjugate transpose.
TEST(SferaRewriting, ChebyshevToFourierAndBack) {
  using vexa::detail::complex;
  for (int N : {1, 2, 7}) {
    for (int n : {0, 1, 2, 3}) {
      const std::size_t length = 2 * static_cast<std::size_t>(N) + 2;
      std::vector<double> raw(2 * length);
      fill_uniform(raw.data(), raw.size(), -1.0, 1.0, 41 + N + n);
      std::vector<complex> row(length);
      for (std::size_t i = 0; i < length; ++i) row[i] = complex(raw[2 * i], raw[2 * i + 1]);
      complex *zero = row.data() + N + 1;
      // An odd order's polynomial part has degree at most N-1.
      if (n % 2 != 0) zero[N] = 0.0;
      const std::vector<complex> chebyshev(zero, zero + N + 1);
      vexa::detail::chebyshev_to_fourier(zero, N, n);
      for (double theta : {0.0, 0.3, 1.1, 2.0, 3.141592653589793}) {
        complex expected = 0.0;
        for (int j = 0; j <= N; ++j) expected += chebyshev[j] * std::cos(j * theta);
        if (n % 2 != 0) expected *= std::sin(theta);
        complex got = 0.0;
        for (int k = -(N + 1); k <= N; ++k) got += zero[k] * std::exp(complex(0.0, -k * theta));
        EXPECT_LT(std::abs(got - expected), 1e-14 * (1.0 + std::abs(expected)))
            << "N " << N << " n " << n << " theta " << theta;
      }

      // <R c, e> = <c, R^H e> with c on entries 0 ... N and e on -(N+1) ... N.
      std::vector<complex> forward(length, 0.0);
      std::copy(chebyshev.begin(), chebyshev.end(), forward.begin() + N + 1);
      vexa::detail::chebyshev_to_fourier(forward.data() + N + 1, N, n);
      fill_uniform(raw.data(), raw.size(), -1.0, 1.0, 43 + N + n);
      std::vector<complex> e(length);
      for (std::size_t i = 0; i < length; ++i) e[i] = complex(raw[2 * i], raw[2 * i + 1]);
      complex left = 0.0;
      for (std::size_t i = 0; i < length; ++i) left += std::conj(forward[i]) * e[i];
      vexa::detail::fourier_to_chebyshev(e.data() + N + 1, N, n);
      complex right = 0.0;
      for (int j = 0; j <= N; ++j) right += std::conj(chebyshev[j]) * e[N + 1 + j];
      EXPECT_LT(std::abs(left - right), 1e-14 * (1.0 + std::abs(left))) << "N " << N << " n " << n;
    }
  }
}

// ---------------------------------------------------------------------------
// Flags

TEST_F(SferaTest, ClearPaddingZeroesExactlyThePadding) {
  Wisdom wisdom(16);
  for (int N : {3, 12}) {
    Plan plain(N, 50);
    Plan cleared(N, 50, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_CLEAR_PADDING);
    fill_points(plain, 47);
    fill_points(cleared, 47);
    for (bool fast : {false, true}) {
      fill_uniform(plain.f(), 2 * plain.points(), -1.0, 1.0, 53);
      std::memcpy(cleared.f(), plain.f(), 2 * plain.points() * sizeof(double));
      // Garbage that the adjoint must overwrite or clear.
      fill_uniform(plain.f_hat(), 2 * plain.total(), -1.0, 1.0, 59);
      std::memcpy(cleared.f_hat(), plain.f_hat(), 2 * plain.total() * sizeof(double));
      fast ? sfera_adjoint(&plain.p) : sfera_adjoint_direct(&plain.p);
      fast ? sfera_adjoint(&cleared.p) : sfera_adjoint_direct(&cleared.p);
      int nonzero_padding = 0;
      for (int i = 0; i < plain.p.N_total; ++i) {
        if (is_coefficient(N, i)) {
          EXPECT_EQ(cleared.p.f_hat[i][0], plain.p.f_hat[i][0]) << i;
          EXPECT_EQ(cleared.p.f_hat[i][1], plain.p.f_hat[i][1]) << i;
        } else {
          EXPECT_EQ(cleared.p.f_hat[i][0], 0.0) << i;
          EXPECT_EQ(cleared.p.f_hat[i][1], 0.0) << i;
          if (plain.p.f_hat[i][0] != 0.0 || plain.p.f_hat[i][1] != 0.0) ++nonzero_padding;
        }
      }
      // The fast adjoint leaves working values in the padding of a plain plan.
      if (fast && N > 4) {
        EXPECT_GT(nonzero_padding, 0);
      }
    }
  }
}

TEST_F(SferaTest, KeepFHatLeavesCoefficientsIntact) {
  Wisdom wisdom(16);
  for (int N : {3, 10}) {
    for (unsigned int orthonormal : {0U, SFERA_ORTHONORMAL}) {
      const unsigned int flags = SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | orthonormal;
      Plan plain(N, 40, flags);
      Plan kept(N, 40, flags | SFERA_KEEP_F_HAT);
      fill_points(plain, 61);
      fill_points(kept, 61);
      for (bool fast : {false, true}) {
        fill_coefficients(kept, 67, false);
        const std::vector<double> before(kept.f_hat(), kept.f_hat() + 2 * kept.total());
        std::memcpy(plain.f_hat(), before.data(), before.size() * sizeof(double));
        fast ? sfera_trafo(&kept.p) : sfera_trafo_direct(&kept.p);
        fast ? sfera_trafo(&plain.p) : sfera_trafo_direct(&plain.p);
        EXPECT_EQ(std::vector<double>(kept.f_hat(), kept.f_hat() + before.size()), before);
        EXPECT_EQ(std::vector<double>(kept.f(), kept.f() + 2 * kept.points()),
                  std::vector<double>(plain.f(), plain.f() + 2 * plain.points()));
        // Without the flag the fast transform works in f_hat itself.
        if (fast && N > 4) {
          EXPECT_NE(std::vector<double>(plain.f_hat(), plain.f_hat() + before.size()), before);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The shared precomputation

// Runs both fast routines and reports whether they touched f or f_hat.
bool fast_routines_touch(Plan &plan) {
  fill_uniform(plan.f_hat(), 2 * plan.total(), -1.0, 1.0, 71);
  fill_uniform(plan.f(), 2 * plan.points(), -1.0, 1.0, 73);
  const std::vector<double> f_hat(plan.f_hat(), plan.f_hat() + 2 * plan.total());
  const std::vector<double> f(plan.f(), plan.f() + 2 * plan.points());
  sfera_trafo(&plan.p);
  sfera_adjoint(&plan.p);
  return std::vector<double>(plan.f_hat(), plan.f_hat() + f_hat.size()) != f_hat ||
         std::vector<double>(plan.f(), plan.f() + f.size()) != f;
}

TEST_F(SferaTest, SilentReturns) {
  {
    Plan plan(9, 20);
    fill_points(plan, 79);
    EXPECT_FALSE(fast_routines_touch(plan)) << "without precomputation";
    {
      Wisdom wisdom(8);
      EXPECT_FALSE(fast_routines_touch(plan)) << "N above the limit";
    }
    {
      Wisdom wisdom(16, SFERA_WITHOUT_FAST);
      EXPECT_FALSE(fast_routines_touch(plan)) << "precomputation without the fast algorithm";
    }
    {
      Wisdom wisdom(16);
      EXPECT_TRUE(fast_routines_touch(plan));
    }
  }
  {
    Plan direct_only(9, 20, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_WITHOUT_FAST);
    fill_points(direct_only, 79);
    Wisdom wisdom(16);
    EXPECT_FALSE(fast_routines_touch(direct_only)) << "plan without a core plan";
  }
  Plan small(4, 20);
  fill_points(small, 83);
  Wisdom wisdom(16, SFERA_WITHOUT_DIRECT);
  EXPECT_FALSE(fast_routines_touch(small)) << "direct hand-over without tables";
}

TEST_F(SferaTest, ForgetThenLargerPrecompute) {
  Plan plan(20, 60, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_KEEP_F_HAT);
  fill_points(plan, 89);
  fill_coefficients(plan, 97, false);
  sfera_precompute(16, kThreshold, 0U, 0U);
  sfera_precompute(32, kThreshold, 0U, 0U);  // ignored while ready
  EXPECT_EQ(vexa::detail::wisdom.max_degree, 16);
  std::memset(plan.f(), 0, 2 * plan.points() * sizeof(double));
  sfera_trafo(&plan.p);
  for (int j = 0; j < plan.p.M_total; ++j) {
    EXPECT_EQ(plan.p.f[j][0], 0.0) << j;
    EXPECT_EQ(plan.p.f[j][1], 0.0) << j;
  }
  sfera_forget();
  EXPECT_FALSE(vexa::detail::wisdom.ready);

  Wisdom wisdom(32);
  EXPECT_EQ(vexa::detail::wisdom.max_degree, 32);
  sfera_trafo_direct(&plan.p);
  const std::vector<double> direct(plan.f(), plan.f() + 2 * plan.points());
  sfera_trafo(&plan.p);
  EXPECT_LE(relative_difference(plan.f(), direct.data(), plan.points()), 1e-8);
}

// A limit of at most 4 needs no polynomial transforms; the fast routines
// then evaluate small plans by the direct sums.
TEST_F(SferaTest, SmallLimitUsesDirectSums) {
  Wisdom wisdom(3);
  EXPECT_EQ(vexa::detail::wisdom.max_degree, 4);
  EXPECT_EQ(vexa::detail::wisdom.polynomial_set, nullptr);
  Plan plan(3, 30, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_KEEP_F_HAT);
  fill_points(plan, 113);
  fill_coefficients(plan, 127, false);
  sfera_trafo_direct(&plan.p);
  const std::vector<double> direct(plan.f(), plan.f() + 2 * plan.points());
  std::memset(plan.f(), 0, direct.size() * sizeof(double));
  sfera_trafo(&plan.p);
  EXPECT_EQ(std::vector<double>(plan.f(), plan.f() + direct.size()), direct);
}

// Without tables the polynomial transforms are built from per-order rows;
// they must equal those built on the shared tables.
TEST_F(SferaTest, PrecomputationWithoutTables) {
  Plan plan(12, 40, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_KEEP_F_HAT);
  fill_points(plan, 101);
  fill_coefficients(plan, 103, false);
  std::vector<double> with_tables;
  {
    Wisdom wisdom(16);
    sfera_trafo(&plan.p);
    with_tables.assign(plan.f(), plan.f() + 2 * plan.points());
  }
  Wisdom wisdom(16, SFERA_WITHOUT_DIRECT);
  EXPECT_EQ(vexa::detail::wisdom.alpha_table, nullptr);
  std::memset(plan.f(), 0, 2 * plan.points() * sizeof(double));
  sfera_trafo(&plan.p);
  EXPECT_EQ(std::vector<double>(plan.f(), plan.f() + with_tables.size()), with_tables);
}

// Every block of the precomputation and of plans of every allocation flag
// goes back (the fixture checks it); a plan without the fast algorithm has
// no core plan and still evaluates directly.
TEST_F(SferaTest, LifecycleReleasesEverything) {
  const unsigned int flag_sets[] = {
      0U,
      SFERA_OWN_F_HAT,
      SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_KEEP_F_HAT,
      SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_WITHOUT_FAST,
  };
  for (unsigned int wisdom_flags : {0U, SFERA_WITHOUT_FAST}) {
    Wisdom wisdom(10, wisdom_flags);
    for (unsigned int flags : flag_sets) {
      sfera_plan p;
      sfera_init_advanced(&p, 6, 25, flags);
      EXPECT_EQ(p.N_total, 196);
      EXPECT_EQ(p.trafo_op, (&vexa::detail::plan_operation<sfera_plan, sfera_trafo>));
      EXPECT_EQ(p.adjoint_op, (&vexa::detail::plan_operation<sfera_plan, sfera_adjoint>));
      std::vector<double> x(50), f(50), f_hat(2 * 196);
      if (!(flags & SFERA_OWN_X)) p.x = x.data();
      if (!(flags & SFERA_OWN_F)) p.f = reinterpret_cast<fftw_complex *>(f.data());
      if (!(flags & SFERA_OWN_F_HAT)) p.f_hat = reinterpret_cast<fftw_complex *>(f_hat.data());
      fill_uniform(p.x, 50, 0.0, 0.5, 107);
      sfera_precompute_x(&p);
      fill_uniform(reinterpret_cast<double *>(p.f_hat), 2 * 196, -1.0, 1.0, 109);
      sfera_trafo_direct(&p);
      sfera_trafo(&p);
      sfera_adjoint(&p);
      sfera_adjoint_direct(&p);
      sfera_finalize(&p);
    }
  }
  sfera_finalize(nullptr);
}

TEST_F(SferaTest, InitDefaults) {
  sfera_plan p;
  sfera_init(&p, 7, 11);
  EXPECT_EQ(p.flags, 104U);
  EXPECT_EQ(p.N, 7);
  EXPECT_EQ(p.M_total, 11);
  EXPECT_EQ(p.core_plan.d, 2);
  EXPECT_EQ(p.core_plan.N[0], 16);
  EXPECT_EQ(p.core_plan.N[1], 16);
  EXPECT_EQ(p.core_plan.n[0], 28);
  EXPECT_EQ(p.core_plan.n[1], 28);
  EXPECT_EQ(p.core_plan.m, 6);
  // BLOCKWISE_ADJOINT makes the core plan sort its nodes.
  EXPECT_EQ(p.core_plan.flags, 5649U | SORT_NODES);
  EXPECT_EQ(p.core_plan.fft_flags, 65U);
  EXPECT_EQ(p.core_plan.x, p.x);
  EXPECT_EQ(p.core_plan.f, p.f);
  EXPECT_EQ(p.core_plan.f_hat, p.f_hat);
  // The Kaiser-Bessel window: the tolerance window is sfera_init_eps's.
  EXPECT_EQ(p.core_plan.window, nullptr);
  sfera_finalize(&p);

  sfera_init_guru(&p, 7, 11, SFERA_OWN_F_HAT, PRE_PHI_HUT | PRE_FG_PSI | CREATE_FFT_PLAN, 4);
  EXPECT_EQ(p.core_plan.m, 4);
  EXPECT_EQ(p.core_plan.flags, PRE_PHI_HUT | PRE_FG_PSI | CREATE_FFT_PLAN);
  EXPECT_EQ(p.x, nullptr);
  sfera_finalize(&p);
}

}  // namespace
