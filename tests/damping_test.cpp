// Damping factors, Voronoi weights, sinc and B-splines.
#include "util/damping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "vexa.h"

namespace {

TEST(Damping, FejerIsTheTriangleAroundMinusOneHalf) {
  for (int N : {4, 8, 33}) {
    const double top = 2.0 * (1.0 - 1.0 / N) / (N * N);
    EXPECT_DOUBLE_EQ(vexa_modified_fejer(N, 0), top);
    EXPECT_DOUBLE_EQ(vexa_modified_fejer(N, -1), top);
    for (int kk = -N / 2; kk < N / 2; ++kk)
      EXPECT_DOUBLE_EQ(vexa_modified_fejer(N, kk),
                       2.0 * (1.0 - std::fabs(2.0 * kk + 1.0) / N) / (double(N) * N));
  }
}

// Both Jackson factors: symmetric about -1/2, largest at the centre (sum of the
// two base values next to 1) and non-increasing towards the band edge.
TEST(Damping, JacksonFactorsAreSymmetricAndDecayFromTheCentre) {
  for (auto *factor : {&vexa_modified_jackson2, &vexa_modified_jackson4}) {
    for (int N : {8, 16, 64}) {
      SCOPED_TRACE(N);
      for (int kk = -N / 2; kk < N / 2; ++kk) EXPECT_DOUBLE_EQ(factor(N, kk), factor(N, -1 - kk));
      EXPECT_GT(factor(N, 0), 1.0);
      EXPECT_LT(factor(N, 0), 2.0);
      for (int kk = 0; kk + 1 < N / 2; ++kk) EXPECT_LE(factor(N, kk + 1), factor(N, kk));
      EXPECT_GE(factor(N, N / 2 - 1), 0.0);
    }
  }
  // Order 2 at the centre, by hand: d = 5 for N = 8, g = 1 / (5 (12.5 + 1)).
  const double g = 1.0 / (5.0 * 13.5);
  EXPECT_DOUBLE_EQ(vexa_modified_jackson2(8, 0), 1.0 + 1.0 + g * (3.0 - 15.0 - 3.0));
}

// Centre part of the folds-fold self-convolution of a box of `length` ones,
// scaled to 1 at its centre: entry c is the value c places off the centre
// (0 beyond the support).
std::vector<double> centred_box_power(int length, int folds, int entries) {
  std::vector<double> p{1.0};
  for (int f = 0; f < folds; ++f) {
    std::vector<double> q(p.size() + length - 1, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i)
      for (int l = 0; l < length; ++l) q[i + l] += p[i];
    p = q;
  }
  const std::size_t centre = (p.size() - 1) / 2;  // p.size() is odd
  std::vector<double> out(static_cast<std::size_t>(entries), 0.0);
  for (std::size_t c = 0; c < out.size() && centre + c < p.size(); ++c)
    out[c] = p[centre + c] / p[centre];
  return out;
}

// The Jackson bases are the Fourier coefficients of powers of the Dirichlet
// kernel (sin(L x / 2) / sin(x / 2))^(2 r), that is 2 r boxes of L ones
// convolved, normalised at the centre: order 4 with L = e = (N/2 + 3)/4 and
// 2 r = 8, order 2 with L = d/2 = (N/2 + 1)/2 and 2 r = 4. For integer L this
// pins the bandwidth each order derives from N.
TEST(Damping, JacksonFactorsAreNormalisedPowersOfTheDirichletKernel) {
  struct Case {
    double (*factor)(int, int);
    int N, length, folds;
  };
  const Case cases[] = {{&vexa_modified_jackson4, 10, 2, 8}, {&vexa_modified_jackson4, 18, 3, 8},
                        {&vexa_modified_jackson4, 26, 4, 8}, {&vexa_modified_jackson2, 10, 3, 4},
                        {&vexa_modified_jackson2, 14, 4, 4}, {&vexa_modified_jackson2, 22, 6, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "N = " << c.N << ", folds " << c.folds);
    const auto base = centred_box_power(c.length, c.folds, c.N / 2 + 2);
    for (int kk = -c.N / 2; kk < c.N / 2; ++kk)
      EXPECT_NEAR(c.factor(c.N, kk), base[std::abs(kk)] + base[std::abs(kk + 1)], 1e-14) << kk;
  }
}

TEST(Damping, JacksonPiecesJoinContinuously) {
  const double h = 1e-9;
  for (int N : {8, 16, 32, 100}) {
    SCOPED_TRACE(N);
    const double d2 = N / 2.0 + 1.0;
    const double c2 = d2 / 2.0;
    EXPECT_NEAR(vexa::detail::jackson2_base(c2 - h, d2), vexa::detail::jackson2_base(c2, d2), 1e-7);
    const double e = (N / 2.0 + 3.0) / 4.0;
    for (int join = 1; join <= 4; ++join) {
      const double c = join * e;
      EXPECT_NEAR(vexa::detail::jackson4_base(c - h, e), vexa::detail::jackson4_base(c, e), 1e-7)
          << "join F = " << join;
    }
    EXPECT_NEAR(vexa::detail::jackson4_base(0.0, e), 1.0, 0.0);
    EXPECT_EQ(vexa::detail::jackson4_base(4.0 * e, e), 0.0);
    EXPECT_EQ(vexa::detail::jackson4_base(4.0 * e + 1.0, e), 0.0);
  }
}

TEST(Damping, SobolevAndMultiquadric) {
  const double mu = 0.75;
  EXPECT_EQ(vexa_modified_sobolev(mu, 0), 2.0);
  EXPECT_EQ(vexa_modified_sobolev(mu, -1), 2.0);
  EXPECT_DOUBLE_EQ(vexa_modified_sobolev(mu, 3), std::pow(3.0, -1.5) + std::pow(4.0, -1.5));
  EXPECT_DOUBLE_EQ(vexa_modified_sobolev(mu, -5), std::pow(5.0, -1.5) + std::pow(4.0, -1.5));

  EXPECT_DOUBLE_EQ(vexa_modified_multiquadric(mu, 2.0, 3),
                   std::pow(9.0 + 4.0, -mu) + std::pow(16.0 + 4.0, -mu));
  EXPECT_DOUBLE_EQ(vexa_modified_multiquadric(mu, 0.5, -1),
                   std::pow(1.25, -mu) + std::pow(0.25, -mu));
  EXPECT_EQ(vexa_modified_multiquadric(mu, 0.0, 0), std::numeric_limits<double>::infinity());
}

TEST(VoronoiWeights, HalfGapsWithoutBoundary) {
  std::vector<double> w(3);
  const double x[] = {0.0, 0.5, 1.5};
  vexa_voronoi_weights_1d(w.data(), x, 3);
  EXPECT_EQ(w, (std::vector<double>{0.25, 0.75, 0.5}));
  const double pair[] = {-0.25, 0.25};
  vexa_voronoi_weights_1d(w.data(), pair, 2);
  EXPECT_EQ(w[0], 0.25);
  EXPECT_EQ(w[1], 0.25);
}

TEST(Sinc, BranchesAgreeWithTheFunctionAndHitTheLimit) {
  EXPECT_EQ(vexa_sinc(0.0), 1.0);
  EXPECT_EQ(vexa_sinc(1e-300), 1.0);
  EXPECT_EQ(vexa_sinc(1e-10), 1.0);  // 1 - 1e-20/6 rounds to 1
  const double third_branch = std::ldexp(1.0, -30);
  EXPECT_EQ(vexa_sinc(third_branch), 1.0 - third_branch * third_branch * (1.0 / 6.0));
  const double second_branch = 1e-5;
  const double x2 = second_branch * second_branch;
  EXPECT_EQ(vexa_sinc(second_branch), 1.0 - x2 * (1.0 / 6.0) + x2 * x2 * (1.0 / 120.0));
  EXPECT_EQ(vexa_sinc(-second_branch), vexa_sinc(second_branch));
  // Both series branches are sin(x)/x to rounding.
  for (double x : {third_branch, second_branch, 1e-7, 1e-4})
    EXPECT_NEAR(vexa_sinc(x), static_cast<double>(std::sin(static_cast<long double>(x)) / x),
                1.2e-16)
        << x;
  // Around the switch to sin(x)/x both sides agree to rounding.
  const double edge = std::ldexp(1.0, -13);
  for (double x : {std::nextafter(edge, 0.0), edge, 0.5 * edge, 2.0 * edge, 0.3, -2.0, 10.0})
    EXPECT_NEAR(vexa_sinc(x), std::sin(x) / x, 2e-16) << x;
  EXPECT_EQ(vexa_sinc(3.0), std::sin(3.0) / 3.0);
}

// N_k(x) = 1/(k-1)! sum_i (-1)^i C(k, i) (x - i)_+^(k-1).
double truncated_power_spline(int k, double x) {
  double sum = 0.0, binomial = 1.0, factorial = 1.0;
  for (int i = 1; i < k; ++i) factorial *= i;
  for (int i = 0; i <= k; ++i) {
    if (x > i) sum += (i % 2 ? -1.0 : 1.0) * binomial * std::pow(x - i, k - 1);
    binomial = binomial * (k - i) / (i + 1);
  }
  return sum / factorial;
}

TEST(BSplines, ValuesSupportSymmetryAndPartitionOfUnity) {
  EXPECT_EQ(vexa_bsplines(2, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(vexa_bsplines(4, 2.0), 2.0 / 3.0);
  EXPECT_EQ(vexa_bsplines(3, 0.0), 0.0);
  EXPECT_EQ(vexa_bsplines(3, 3.0), 0.0);
  EXPECT_EQ(vexa_bsplines(3, -0.5), 0.0);
  EXPECT_EQ(vexa_bsplines(3, 3.5), 0.0);
  EXPECT_EQ(vexa_bsplines(1, 0.5), 1.0);
  for (int k = 1; k <= 7; ++k) {
    SCOPED_TRACE(k);
    for (double x = 0.05; x < k; x += 0.15) {
      EXPECT_NEAR(vexa_bsplines(k, x), truncated_power_spline(k, x), 1e-12) << x;
      EXPECT_NEAR(vexa_bsplines(k, x), vexa_bsplines(k, k - x), 1e-14);
    }
    // The integer translates sum to one.
    for (double x : {0.1, 0.5, 0.77}) {
      double sum = 0.0;
      for (int i = 0; i < k; ++i) sum += vexa_bsplines(k, x + i);
      EXPECT_NEAR(sum, 1.0, 1e-14);
    }
  }
}

}  // namespace
