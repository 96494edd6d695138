// Fast core transform: accuracy against the exact sums, the decay of the
// error with m, adjointness for every window strategy, agreement between the
// line-based 1/2/3-d paths, the general code, sorted and natural order,
// in-place and out-of-place FFTs, and the direct fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "vexa.h"
#include "vexa/transform.hpp"

namespace {

using vexa::testing::fill_uniform;
using vexa::testing::LeakCheckedTest;
using vexa::testing::relative_l2_error;
using cvec = std::vector<std::complex<double>>;

constexpr unsigned kOwned = ALLOC_X | ALLOC_F | ALLOC_F_HAT | CREATE_FFT_PLAN;

struct Shape {
  int d;
  int N[4];
  int M;
};

// A plan with random coefficients, samples and nodes; the first nodes sit at
// the edges of the torus (-0.5 and the largest double below 0.5).
struct Problem {
  vexa_plan p;

  Problem(const Shape &s, int m, unsigned flags, int K = 0, unsigned seed = 5,
          const int *lengths = nullptr) {
    int N[4], n[4];
    for (int t = 0; t < s.d; ++t) {
      N[t] = s.N[t];
      n[t] = lengths ? lengths[t] : 2 * vexa_next_power_of_2(N[t]);
    }
    vexa_init_lin(&p, s.d, N, s.M, n, m, K, flags, FFTW_ESTIMATE);
    fill_uniform(p.x, static_cast<size_t>(s.d) * s.M, -0.5, 0.5, seed);
    const double below_half = std::nextafter(0.5, 0.0);
    for (int t = 0; t < s.d; ++t) {
      if (s.M > 0) p.x[t] = -0.5;
      if (s.M > 1) p.x[s.d + t] = below_half;
      if (s.M > 2) p.x[2 * s.d + t] = t % 2 ? -0.5 : below_half;
    }
    fill_uniform(&p.f_hat[0][0], 2 * static_cast<size_t>(p.N_total), -1, 1, seed + 1);
    fill_uniform(&p.f[0][0], 2 * static_cast<size_t>(s.M), -1, 1, seed + 2);
    vexa_precompute_one_psi(&p);
  }
  ~Problem() { vexa_finalize(&p); }

  cvec samples() const { return cvec(as_c(p.f), as_c(p.f) + p.M_total); }
  cvec coefficients() const { return cvec(as_c(p.f_hat), as_c(p.f_hat) + p.N_total); }
  void set_samples(const cvec &v) { std::memcpy(p.f, v.data(), v.size() * sizeof v[0]); }
  void set_coefficients(const cvec &v) { std::memcpy(p.f_hat, v.data(), v.size() * sizeof v[0]); }

  static const std::complex<double> *as_c(const fftw_complex *a) {
    return reinterpret_cast<const std::complex<double> *>(a);
  }
};

double relative_difference(const cvec &a, const cvec &b) {
  double num = 0, den = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    num += std::norm(a[i] - b[i]);
    den += std::norm(b[i]);
  }
  return std::sqrt(num / den);
}

double norm2(const cvec &a) {
  double s = 0;
  for (auto v : a) s += std::norm(v);
  return std::sqrt(s);
}

std::complex<double> inner(const cvec &a, const cvec &b) {
  std::complex<double> s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * std::conj(b[i]);
  return s;
}

// ---- accuracy with the defaults ----

class CoreFastDefaults : public ::testing::TestWithParam<Shape> {};

TEST_P(CoreFastDefaults, ForwardAndAdjointMatchExactSumsToTwelveDigits) {
  const Shape s = GetParam();
  vexa::testing::AllocationCounter counter;
  {
    int N[4];
    for (int t = 0; t < s.d; ++t) N[t] = s.N[t];
    Problem pr(s, 8, s.d < 2 ? VEXA_DEFAULT_FLAGS_1D : VEXA_DEFAULT_FLAGS_ND);
    vexa_trafo(&pr.p);
    const auto forward = vexa::testing::reference_trafo(s.d, N, s.M, pr.p.x, &pr.p.f_hat[0][0]);
    EXPECT_LT(relative_l2_error(&pr.p.f[0][0], forward), 1e-12);
    vexa_adjoint(&pr.p);
    const auto adjoint = vexa::testing::reference_adjoint(s.d, N, s.M, pr.p.x, &pr.p.f[0][0]);
    EXPECT_LT(relative_l2_error(&pr.p.f_hat[0][0], adjoint), 1e-12);
  }
  EXPECT_EQ(counter.live_blocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Dimensions, CoreFastDefaults,
                         ::testing::Values(Shape{1, {64}, 90}, Shape{1, {10}, 40},
                                           Shape{2, {16, 12}, 60}, Shape{3, {16, 10, 12}, 40},
                                           Shape{4, {16, 10, 10, 10}, 12}));

// ---- error against m ----

// Bound of the Kaiser-Bessel gridding error, relative to ||f_hat||_1:
// 4 pi (sqrt(m) + m) (1 - 1/sigma)^(1/4) exp(-2 pi m sqrt(1 - 1/sigma)).
double window_error_bound(int m, double sigma) {
  const double s = std::sqrt(1.0 - 1.0 / sigma);
  return 4.0 * M_PI * (std::sqrt(m) + m) * std::sqrt(s) * std::exp(-2.0 * M_PI * m * s);
}

TEST(CoreFastAccuracy, ErrorFallsWithMAtTheWindowRate) {
  const Shape shapes[] = {{1, {128}, 200}, {2, {16, 16}, 80}};
  for (const Shape &s : shapes) {
    double previous = 1.0;
    for (int m : {2, 4, 6}) {
      Problem pr(s, m, PRE_PHI_HUT | PRE_PSI | kOwned);
      vexa_trafo(&pr.p);
      const cvec fast = pr.samples();
      vexa_trafo_direct(&pr.p);
      const cvec exact = pr.samples();
      double worst = 0, l1 = 0;
      for (size_t j = 0; j < fast.size(); ++j)
        worst = std::max(worst, std::abs(fast[j] - exact[j]));
      for (auto c : pr.coefficients()) l1 += std::abs(c);
      const double error = worst / l1;
      EXPECT_LT(error, window_error_bound(m, 2.0)) << "d " << s.d << " m " << m;
      EXPECT_LT(error, previous) << "d " << s.d << " m " << m;
      previous = error;
    }
  }
}

// ---- every strategy ----

struct StrategyCase {
  const char *name;
  unsigned flags;
  int K;  // PRE_LIN_PSI table intervals
};

const StrategyCase kStrategies[] = {
    {"PRE_PSI", PRE_PSI, 0},
    {"PRE_FULL_PSI", PRE_FULL_PSI, 0},
    {"plain", 0, 0},
    {"PRE_LIN_PSI", PRE_LIN_PSI, 6 << 12},
    {"FG_PSI", FG_PSI, 0},
    {"PRE_FG_PSI", PRE_FG_PSI, 0},
    {"PRE_PSI sorted", PRE_PSI | SORT_NODES, 0},
    {"plain sorted in place", SORT_NODES, 0},
};

const Shape kSmall[] = {{1, {32}, 30}, {2, {16, 8}, 25}, {3, {8, 8, 8}, 15}, {4, {8, 4, 8, 4}, 6}};

class CoreStrategies : public LeakCheckedTest {};

// <A f_hat, f> = <f_hat, A^H f> for the fast pair, to rounding.
TEST_F(CoreStrategies, FastPairIsAdjointForEveryStrategyAndDimension) {
  for (const StrategyCase &c : kStrategies) {
    for (const Shape &s : kSmall) {
      unsigned flags = c.flags | kOwned | PRE_PHI_HUT;
      if (!std::strstr(c.name, "in place")) flags |= OUT_OF_PLACE_FFT;
      Problem pr(s, 2, flags, c.K);
      const cvec f_hat = pr.coefficients(), f = pr.samples();
      vexa_trafo(&pr.p);
      const cvec a_f_hat = pr.samples();
      pr.set_samples(f);
      vexa_adjoint(&pr.p);
      const cvec ah_f = pr.coefficients();
      const double gap = std::abs(inner(a_f_hat, f) - inner(f_hat, ah_f));
      EXPECT_LE(gap, 1e-13 * norm2(a_f_hat) * norm2(f)) << c.name << " d " << s.d;
    }
  }
}

// The strategies that evaluate the window itself give the PRE_PSI results to
// rounding, in both directions.
TEST_F(CoreStrategies, FullProductsAndPlainEvaluationMatchStoredRows) {
  for (const Shape &s : kSmall) {
    Problem ref(s, 2, PRE_PSI | PRE_PHI_HUT | kOwned | OUT_OF_PLACE_FFT);
    vexa_trafo(&ref.p);
    vexa_adjoint(&ref.p);
    for (unsigned flags : {unsigned(PRE_FULL_PSI), 0u, unsigned(SORT_NODES)}) {
      Problem pr(s, 2, flags | kOwned | OUT_OF_PLACE_FFT);  // and 1/phi_hat per run
      vexa_trafo(&pr.p);
      EXPECT_LT(relative_difference(pr.samples(), ref.samples()), 1e-14) << s.d << " " << flags;
      vexa_adjoint(&pr.p);
      EXPECT_LT(relative_difference(pr.coefficients(), ref.coefficients()), 1e-14)
          << s.d << " " << flags;
    }
  }
}

// Linear interpolation of the window with K intervals: the row error is at
// most h^2/8 max|phi''| with h = (m+2)/K grid units, relative to phi(0); the
// transform error follows it within a factor of the support size, and falls
// fourfold when K doubles.
TEST_F(CoreStrategies, InterpolatedWindowErrorFollowsTheTableSpacing) {
  const int m = 4;
  const double b = 1.5 * M_PI;
  auto phi = [&](double u) {
    const double z = m * m - u * u;
    return z > 0   ? std::sinh(b * std::sqrt(z)) / (std::sqrt(z) * M_PI)
           : z < 0 ? std::sin(b * std::sqrt(-z)) / (std::sqrt(-z) * M_PI)
                   : b / M_PI;
  };
  double curvature = 0;
  for (double u = 0; u <= m + 1; u += 1e-3)
    curvature = std::max(curvature, std::abs(phi(u + 1e-3) - 2 * phi(u) + phi(u - 1e-3)) / 1e-6);
  for (const Shape &s : {Shape{1, {64}, 60}, Shape{2, {16, 16}, 40}}) {
    int N[4];
    for (int t = 0; t < s.d; ++t) N[t] = s.N[t];
    double previous = 0;
    for (int K : {(m + 2) << 6, (m + 2) << 7, (m + 2) << 8}) {
      Problem pr(s, m, PRE_LIN_PSI | PRE_PHI_HUT | kOwned | OUT_OF_PLACE_FFT, K);
      vexa_trafo(&pr.p);
      const double error = relative_l2_error(
          &pr.p.f[0][0], vexa::testing::reference_trafo(s.d, N, s.M, pr.p.x, &pr.p.f_hat[0][0]));
      const double h = double(m + 2) / K;
      const double row_error = h * h / 8 * curvature / phi(0);
      EXPECT_LT(error, std::pow(2.0 * m + 2, s.d) * row_error + window_error_bound(m, 2.0))
          << "K " << K;
      if (previous > 0) {
        EXPECT_LT(error, previous / 3) << "K " << K;
      }
      previous = error;
    }
  }
}

// The factorised strategies compute the operator whose rows are
// w[i] = phi(a) exp(2 a i / b) exp(-i^2/b), a = n x - u; here that operator
// is built independently: the deconvolved coefficients are summed into every
// grid value exactly (a DFT per grid point), then weighted by these rows.
TEST_F(CoreStrategies, FactorisedRowsDefineTheOperatorTheyCompute) {
  const int m = 2, L = 2 * m + 2;
  for (const Shape &s : {Shape{1, {16}, 20}, Shape{2, {8, 8}, 12}, Shape{3, {4, 8, 4}, 6}}) {
    for (unsigned flag : {unsigned(FG_PSI), unsigned(PRE_FG_PSI)}) {
      Problem pr(s, m, flag | PRE_PHI_HUT | kOwned | OUT_OF_PLACE_FFT | SORT_NODES);
      const vexa_plan &p = pr.p;
      vexa_trafo(&pr.p);
      const cvec fast = pr.samples();
      // Grid values G(l) = sum_k f_hat_k c(k) e^{-2 pi i k.l / n}.
      std::vector<std::complex<long double>> grid(p.n_total);
      for (int l = 0; l < p.n_total; ++l) {
        for (int k = 0; k < p.N_total; ++k) {
          long double phase = 0, factor = 1;
          int lr = l, kr = k;
          for (int t = s.d - 1; t >= 0; --t) {
            const int lt = lr % p.n[t], kt = kr % p.N[t] - p.N[t] / 2;
            lr /= p.n[t];
            kr /= p.N[t];
            phase += static_cast<long double>(kt) * lt / p.n[t];
            factor *= p.deconv_factors[t][kt + p.N[t] / 2];
          }
          grid[l] += std::complex<long double>(p.f_hat[k][0], p.f_hat[k][1]) * factor *
                     std::polar(1.0L, -2 * static_cast<long double>(M_PI) * phase);
        }
      }
      cvec expected(p.M_total);
      for (int j = 0; j < p.M_total; ++j) {
        double rows[3][L];
        int first[3];
        for (int t = 0; t < s.d; ++t) {
          const double nx = p.n[t] * p.x[j * s.d + t];
          const int u = static_cast<int>(std::floor(nx)) - m;
          const double a = nx - u, bt = p.b[t];
          const double z = m * m - a * a;
          // a lies in [m, m+1): the sine branch, or b/pi at a = m.
          const double w0 =
              z < 0 ? std::sin(bt * std::sqrt(-z)) / (std::sqrt(-z) * M_PI) : bt / M_PI;
          for (int i = 0; i < L; ++i) rows[t][i] = w0 * std::exp((2 * a * i - i * i) / bt);
          first[t] = (u + p.n[t]) % p.n[t];
        }
        std::complex<long double> sum = 0;
        const int support = static_cast<int>(std::lround(std::pow(L, s.d)));
        for (int e = 0; e < support; ++e) {
          long double weight = 1;
          int index = 0, er = e;
          for (int t = s.d - 1, stride = 1; t >= 0; --t) {
            const int i = er % L;
            er /= L;
            weight *= rows[t][i];
            index += ((first[t] + i) % p.n[t]) * stride;
            stride *= p.n[t];
          }
          sum += weight * grid[index];
        }
        expected[j] = std::complex<double>(sum);
      }
      EXPECT_LT(relative_difference(fast, expected), 1e-12) << s.d << " flag " << flag;
    }
  }
}

// ---- paths that must agree ----

TEST_F(CoreStrategies, LineBasedPathsAgreeWithTheGeneralCode) {
  struct Case {
    Shape s;
    int m;  // 9 takes the loops with a runtime row length
  };
  const Case cases[] = {{{1, {32}, 40}, 2},
                        {{1, {32}, 40}, 9},
                        {{2, {16, 8}, 30}, 2},
                        {{2, {32, 16}, 20}, 9},
                        {{3, {8, 16, 8}, 20}, 2}};
  for (const auto &[s, m] : cases) {
    {
      Problem pr(s, m, PRE_PSI | PRE_PHI_HUT | kOwned | OUT_OF_PLACE_FFT);
      const cvec f = pr.samples();
      vexa_trafo(&pr.p);
      const cvec fast = pr.samples();
      vexa::detail::trafo_general(&pr.p);
      EXPECT_LT(relative_difference(fast, pr.samples()), 1e-14) << s.d << " m " << m;
      pr.set_samples(f);
      vexa_adjoint(&pr.p);
      const cvec fast_adjoint = pr.coefficients();
      vexa::detail::adjoint_general(&pr.p);
      EXPECT_LT(relative_difference(fast_adjoint, pr.coefficients()), 1e-14) << s.d << " m " << m;
    }
  }
}

// Sorting changes only the visiting order: forward samples are computed
// independently, so they agree exactly; adjoint sums agree to rounding. The
// in-place FFT agrees to FFT rounding. The dense 3-d case puts many sorted
// neighbours on the same grid lines, a few points apart.
TEST_F(CoreStrategies, SortedOrderAndInPlaceFftChangeOnlyRounding) {
  for (const Shape &s : {Shape{1, {32}, 50}, Shape{2, {16, 16}, 50}, Shape{3, {8, 8, 16}, 30},
                         Shape{3, {16, 16, 16}, 20000}}) {
    for (unsigned psi : {unsigned(PRE_PSI), 0u, unsigned(PRE_FULL_PSI)}) {
      const unsigned base = psi | PRE_PHI_HUT | kOwned;
      Problem natural(s, 3, base | OUT_OF_PLACE_FFT);
      Problem sorted(s, 3, base | OUT_OF_PLACE_FFT | SORT_NODES);
      Problem in_place(s, 3, base);
      ASSERT_EQ(in_place.p.grid_a, in_place.p.grid_b);
      vexa_trafo(&natural.p);
      vexa_trafo(&sorted.p);
      vexa_trafo(&in_place.p);
      EXPECT_EQ(natural.samples(), sorted.samples()) << s.d << " " << psi;
      EXPECT_LT(relative_difference(in_place.samples(), natural.samples()), 1e-14);
      vexa_adjoint(&natural.p);
      vexa_adjoint(&sorted.p);
      vexa_adjoint(&in_place.p);
      EXPECT_LT(relative_difference(sorted.coefficients(), natural.coefficients()), 1e-14)
          << s.d << " " << psi;
      EXPECT_LT(relative_difference(in_place.coefficients(), natural.coefficients()), 1e-14);
    }
  }
}

// ---- fallback and edge cases ----

// An odd grid length lets a support end exactly at the end of the last line
// of the grid with an odd first point; the forward sums must stay inside the
// grid there (the sanitizer build checks the reads) and agree with the
// general code.
TEST_F(CoreStrategies, SupportEndingAtTheLastGridPointOfAnOddLength) {
  struct Case {
    Shape s;
    int lengths[3];
  };
  const Case cases[] = {{{2, {8, 8}, 40}, {16, 17}}, {{3, {8, 8, 8}, 40}, {16, 16, 17}}};
  for (const Case &c : cases) {
    const int d = c.s.d;
    for (unsigned sort : {0u, unsigned(SORT_NODES)}) {
      Problem pr(c.s, 3, PRE_PSI | PRE_PHI_HUT | kOwned | OUT_OF_PLACE_FFT | sort, 0, 5, c.lengths);
      // Support starts 8 in the outer dimensions and 9 (odd) in the last one:
      // the last plane, line and point of the grid.
      for (int j = 0; j < 4; ++j) {
        for (int t = 0; t + 1 < d; ++t) pr.p.x[d * j + t] = -4.5 / 16;
        pr.p.x[d * j + d - 1] = (-4.9 + 0.2 * j) / 17;
      }
      vexa_precompute_one_psi(&pr.p);
      vexa_trafo(&pr.p);
      const cvec fast = pr.samples();
      vexa::detail::trafo_general(&pr.p);
      EXPECT_LT(relative_difference(fast, pr.samples()), 1e-14) << d << " " << sort;
    }
  }
}

TEST_F(CoreStrategies, WindowThatDoesNotFitGivesTheDirectSumsExactly) {
  struct Case {
    Shape s;
    int m;
    void (*trafo)(vexa_plan *);
    void (*adjoint)(vexa_plan *);
  };
  const Case cases[] = {
      {{4, {8, 8, 8, 8}, 5}, 8, vexa_trafo, vexa_adjoint},
      {{2, {8, 32}, 7}, 8, vexa_trafo_2d, vexa_adjoint_2d},  // N_0 <= m
      {{1, {16}, 9}, 15, vexa_trafo_1d, vexa_adjoint_1d},    // 2m+2 >= n_0
  };
  for (const Case &c : cases) {
    Problem pr(c.s, c.m, PRE_PSI | PRE_PHI_HUT | kOwned | OUT_OF_PLACE_FFT);
    const cvec f = pr.samples();
    c.trafo(&pr.p);
    const cvec fast = pr.samples();
    vexa_trafo_direct(&pr.p);
    EXPECT_EQ(fast, pr.samples()) << c.s.d;
    pr.set_samples(f);
    c.adjoint(&pr.p);
    const cvec fast_adjoint = pr.coefficients();
    vexa_adjoint_direct(&pr.p);
    EXPECT_EQ(fast_adjoint, pr.coefficients()) << c.s.d;
  }
}

TEST_F(CoreStrategies, NoNodesAndSingleNodeAtOrigin) {
  Problem empty(Shape{2, {16, 16}, 0}, 4, PRE_PSI | PRE_PHI_HUT | kOwned | SORT_NODES);
  vexa_trafo(&empty.p);
  vexa_adjoint(&empty.p);
  for (auto c : empty.coefficients()) EXPECT_EQ(c, 0.0);

  Problem one(Shape{3, {16, 16, 16}, 1}, 6, PRE_PSI | PRE_PHI_HUT | kOwned | OUT_OF_PLACE_FFT);
  one.p.x[0] = one.p.x[1] = one.p.x[2] = 0.0;
  vexa_precompute_one_psi(&one.p);
  for (int k = 0; k < one.p.N_total; ++k) one.p.f_hat[k][0] = 1.0, one.p.f_hat[k][1] = 0.0;
  vexa_trafo(&one.p);
  EXPECT_NEAR(one.p.f[0][0], 4096.0, 4096.0 * 1e-9);
  EXPECT_NEAR(one.p.f[0][1], 0.0, 4096.0 * 1e-9);
}

// Node tables belong to the nodes they were built for.
TEST_F(CoreStrategies, StaleTablesGiveWrongResultsUntilRecomputed) {
  const Shape s{2, {16, 16}, 30};
  int N[2] = {16, 16};
  for (unsigned psi : {unsigned(PRE_PSI), unsigned(PRE_FULL_PSI)}) {
    Problem pr(s, 6, psi | PRE_PHI_HUT | kOwned | OUT_OF_PLACE_FFT | SORT_NODES);
    fill_uniform(pr.p.x, 60, -0.5, 0.5, 99);
    vexa_trafo(&pr.p);
    auto exact = vexa::testing::reference_trafo(2, N, 30, pr.p.x, &pr.p.f_hat[0][0]);
    EXPECT_GT(relative_l2_error(&pr.p.f[0][0], exact), 1e-3);
    vexa_precompute_one_psi(&pr.p);
    vexa_trafo(&pr.p);
    EXPECT_LT(relative_l2_error(&pr.p.f[0][0], exact), 1e-9);
  }
}

}  // namespace
