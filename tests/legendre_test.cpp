// Associated Legendre recurrences: coefficient rows, Clenshaw evaluation and
// the Gamma ratio of the start values, checked against long-double
// evaluations from the textbook definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

#include "util/lanczos.hpp"
#include "vexa.h"

namespace {

// Written into output buffers before a call. It is an exact double, so an exact comparison later
// shows whether an entry was left untouched.
constexpr double kUnset = -12345.0;
// Stored in coefficients that must not be read: a NaN taken into the arithmetic reaches the
// result, and a result compared with `<` then fails.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The three coefficient rows of one order n for degrees up to N. Each has N + 2 entries because
// degree k sits at index k + 1, with index 0 standing for degree -1. In gamma, index 0 carries the
// start value c(n) instead of a recurrence factor.
struct Rows {
  std::vector<double> alpha, beta, gamma;
  Rows(int N, int n) : alpha(N + 2), beta(N + 2), gamma(N + 2) {
    alpha_al_row(alpha.data(), N, n);
    beta_al_row(beta.data(), N, n);
    gamma_al_row(gamma.data(), N, n);
  }
};

// sqrt((k-n)!/(k+n)!) P_k^n(x) without the Condon-Shortley phase, from
// P_n^n = (2n-1)!! (1-x^2)^(n/2), P_{n+1}^n = (2n+1) x P_n^n and
// (k-n+1) P_{k+1}^n = (2k+1) x P_k^n - (k+n) P_{k-1}^n.
long double normalised_legendre(int k, int n, long double x) {
  // Starting from zero lets one loop serve both recurrences: at j = n the second term vanishes and
  // the divisor is 1, which leaves (2n+1) x P_n^n.
  long double previous = 0.0L;
  long double current = std::pow(1.0L - x * x, 0.5L * n);
  for (int i = 1; i <= n; ++i) current *= 2 * i - 1;
  for (int j = n; j < k; ++j) {
    const long double next = ((2 * j + 1) * x * current - (j + n) * previous) / (j - n + 1);
    previous = current;
    current = next;
  }
  // Half the difference of the log-factorials is the square root of their quotient, without
  // forming large factorials. For k = n = 1 the factor is exp(-0.5 log 2) = 0.7071.
  return current * std::exp(0.5L * (std::lgamma(k - n + 1.0L) - std::lgamma(k + n + 1.0L)));
}

// Exact comparisons pin the order of the floating-point operations as well as the formula. Below
// the order the rows hold fixed values: with n = 2, alpha is -1 at degree 0 (index 1) and 1 at
// degree 1 (index 2), and the true recurrence starts with sqrt(5) at index 3.
TEST(LegendreRows, DocumentedCoefficients) {
  std::vector<double> row(5, kUnset);
  alpha_al_row(row.data(), 3, 1);
  EXPECT_EQ(row[0], 0.0);
  EXPECT_EQ(row[1], 0.0);
  EXPECT_EQ(row[2], std::sqrt(3.0));
  alpha_al_row(row.data(), 3, 2);
  EXPECT_EQ(row[1], -1.0);
  EXPECT_EQ(row[2], 1.0);
  EXPECT_EQ(row[3], std::sqrt(5.0));  // sqrt((5/1) * (5/5)), exact in this order

  std::vector<double> beta(7, kUnset);
  beta_al_row(beta.data(), 5, 3);
  // Ones stand at degrees 0, 1 and 2, those below the order 3; from degree 3 on beta is zero.
  EXPECT_EQ(beta, (std::vector<double>{0, 1, 1, 1, 0, 0, 0}));
  beta_al_row(beta.data(), 5, 0);
  EXPECT_EQ(beta, std::vector<double>(7, 0.0));

  // Order 0 is the Legendre polynomial recurrence.
  Rows legendre(20, 0);
  // Row k + 1 advances from degree k to k + 1. For k = 2 the factors are 5/3 and -2/3, as in P_3 =
  // (5 x P_2 - 2 P_1) / 3.
  for (int k = 0; k <= 20; ++k) {
    EXPECT_DOUBLE_EQ(legendre.alpha[k + 1], (2.0 * k + 1.0) / (k + 1.0)) << k;
    EXPECT_DOUBLE_EQ(legendre.gamma[k + 1], -k / (k + 1.0)) << k;
  }
}

TEST(LegendreRows, StartValueAndOrdersAboveTheDegree) {
  // The large orders matter because (2n)! leaves the double range long before n = 200, so the
  // start value cannot come from plain factorials. Small cases are easy to check by hand: c(1) =
  // sqrt(2)/2 = 0.7071.
  for (int n : {0, 1, 2, 7, 30, 200, 3000}) {
    // c(n) = sqrt((2n)!) / (2^n n!)
    const long double exact =
        std::exp(0.5L * std::lgamma(2.0L * n + 1) - n * std::log(2.0L) - std::lgamma(n + 1.0L));
    for (int N : {n, n + 3}) {
      // One entry more than the row's N + 2, so that a write past its end shows up in the last
      // one.
      std::vector<double> gamma(N + 3, kUnset);
      gamma_al_row(gamma.data(), N, n);
      EXPECT_NEAR(gamma[0], static_cast<double>(exact), 4e-15 * exact) << n;
      if (N == n) {
        for (int p = 1; p <= N + 1; ++p) EXPECT_EQ(gamma[p], 0.0) << n << " " << p;
      }
      EXPECT_EQ(gamma[N + 2], kUnset) << "wrote past the row";
    }
  }
  // Order 9 exceeds the last degree 4, so no degree has a recurrence step and indices 1 to 5 must
  // be zero. Index 0 is left out of the comparison.
  std::vector<double> gamma(6, kUnset);
  gamma_al_row(gamma.data(), 4, 9);
  EXPECT_EQ(std::vector<double>(gamma.begin() + 1, gamma.end()), std::vector<double>(5, 0.0));
}

TEST(LegendreRows, ShortRowsAndAllOrdersLayout) {
  std::vector<double> row(3, kUnset);
  for (auto write : {alpha_al_row, beta_al_row, gamma_al_row}) {
    row.assign(3, kUnset);
    // The row length N + 2 governs what is written: nothing for N = -2, and just the degree -1
    // entry for N = -1.
    write(row.data(), -2, 1);
    EXPECT_EQ(row, std::vector<double>(3, kUnset));
    write(row.data(), -1, 1);
    EXPECT_NE(row[0], kUnset);
    EXPECT_EQ(row[1], kUnset);
  }

  struct Form {
    void (*row)(double *, int, int);
    void (*all)(double *, int);
  };
  for (const Form &form : {Form{alpha_al_row, alpha_al_all}, Form{beta_al_row, beta_al_all},
                           Form{gamma_al_row, gamma_al_all}}) {
    std::vector<double> all(1, kUnset);
    form.all(all.data(), -1);
    EXPECT_EQ(all[0], kUnset);
    const int N = 6;
    // Orders 0 to N follow each other in blocks of N + 2. With N = 6 that makes 7 * 8 = 56
    // entries, order 2 starting at index 16, plus one guard entry at the end.
    all.assign((N + 1) * (N + 2) + 1, kUnset);
    form.all(all.data(), N);
    EXPECT_EQ(all.back(), kUnset);
    for (int n = 0; n <= N; ++n) {
      std::vector<double> single(N + 2);
      form.row(single.data(), N, n);
      for (int p = 0; p < N + 2; ++p) EXPECT_EQ(all[n * (N + 2) + p], single[p]) << n << " " << p;
    }
  }
}

TEST(LegendreEval, ScaledFamilyIsTheNormalisedAssociatedLegendreFunction) {
  const int N = 64;
  const std::vector<double> x = {-1.0, -0.999, -0.73, -0.2, 0.0, 0.05, 0.5, 0.91, 0.9999, 1.0};
  std::vector<double> y(x.size());
  double worst = 0.0;
  for (int n = 0; n <= N; ++n) {
    Rows rows(N, n);
    // The start value has to be saved here, since the next statement overwrites it with NaN. The
    // evaluator leaves it out of its result, so the test multiplies it in.
    const double c = rows.gamma[0];
    // Never read by the evaluator: the degree -1 entries and gamma(0, n).
    rows.alpha[0] = rows.beta[0] = rows.gamma[0] = rows.gamma[1] = kNaN;
    for (int k = n; k <= N; ++k) {
      eval_al(x.data(), y.data(), static_cast<int>(x.size()), k, rows.alpha.data(),
              rows.beta.data(), rows.gamma.data());
      for (std::size_t i = 0; i < x.size(); ++i) {
        // The evaluator's values contain only whole powers of 1 - x^2, so odd orders lack one
        // square root. For n = 3 they hold (1-x^2)^1, and s completes the exponent 3/2.
        const long double s = n % 2 == 1 ? std::sqrt(1.0L - x[i] * x[i]) : 1.0L;
        const double error = std::fabs(static_cast<double>(
            c * y[i] * s - normalised_legendre(k, n, static_cast<long double>(x[i]))));
        worst = std::max(worst, error);
        ASSERT_LT(error, 2e-13) << "n=" << n << " k=" << k << " x=" << x[i];
      }
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", worst);
  RecordProperty("max_abs_error", text);
}

TEST(LegendreEval, FirstDegreesOfEveryOrder) {
  const int N = 40;
  const std::vector<double> x = {-0.9, -0.3, 0.1, 0.6, 0.95};
  std::vector<double> y(x.size());
  // Stops before N because degree n + 1 is evaluated too and must have its entries in the row.
  for (int n = 0; n < N; ++n) {
    Rows rows(N, n);
    for (int k : {n, n + 1}) {
      eval_al(x.data(), y.data(), static_cast<int>(x.size()), k, rows.alpha.data(),
              rows.beta.data(), rows.gamma.data());
      for (std::size_t i = 0; i < x.size(); ++i) {
        // The integer division is intended: n = 5 gives the exponent 2.
        double expected = std::pow(1.0 - x[i] * x[i], n / 2);
        if (k == n + 1) expected *= std::sqrt(2.0 * n + 1.0) * x[i];
        EXPECT_NEAR(y[i], expected, 1e-14 * (1.0 + std::fabs(expected)))
            << "n=" << n << " k=" << k << " x=" << x[i];
      }
    }
  }
}

TEST(LegendreEval, DegreeZeroAndEmptyInput) {
  const std::vector<double> poison(4, kNaN);
  const double x[3] = {0.3, -2.0, 7.0};
  double y[3] = {kUnset, kUnset, kUnset};
  // Degree 0 is the constant 1 even at nodes outside [-1, 1], and the NaN rows prove that no
  // coefficient enters the result.
  eval_al(x, y, 3, 0, poison.data(), poison.data(), poison.data());
  for (double v : y) EXPECT_EQ(v, 1.0);
  y[0] = kUnset;
  eval_al(x, y, 0, 2, poison.data(), poison.data(), poison.data());
  eval_al(x, y, -3, 2, poison.data(), poison.data(), poison.data());
  EXPECT_EQ(y[0], kUnset);
  EXPECT_EQ(eval_al_thresh(x, y, 0, 2, poison.data(), poison.data(), poison.data(), 0.0), 0);
  EXPECT_EQ(y[0], kUnset);
}

TEST(LegendreEval, ThresholdStopsRightAfterTheFirstLargeValue) {
  const int N = 12, k = 9;
  Rows rows(N, 2);
  const std::vector<double> x = {0.2, -0.7, 0.95, 0.4, -0.99};
  const int size = static_cast<int>(x.size());
  std::vector<double> reference(x.size());
  eval_al(x.data(), reference.data(), size, k, rows.alpha.data(), rows.beta.data(),
          rows.gamma.data());
  double largest = 0.0;
  for (double v : reference) largest = std::max(largest, std::fabs(v));

  std::vector<double> y(x.size(), kUnset);
  // The limit equals the largest magnitude, so a return of 0 shows that the comparison is strict
  // and that all nodes were evaluated.
  EXPECT_EQ(eval_al_thresh(x.data(), y.data(), size, k, rows.alpha.data(), rows.beta.data(),
                           rows.gamma.data(), largest),
            0);
  EXPECT_EQ(y, reference);

  // A threshold just below the first |value| ends the call after y[0].
  y.assign(x.size(), kUnset);
  // The next double towards zero, the tightest limit that the first value still exceeds.
  const double below = std::nextafter(std::fabs(reference[0]), 0.0);
  EXPECT_EQ(eval_al_thresh(x.data(), y.data(), size, k, rows.alpha.data(), rows.beta.data(),
                           rows.gamma.data(), below),
            1);
  EXPECT_EQ(y[0], reference[0]);
  for (int i = 1; i < size; ++i) EXPECT_EQ(y[i], kUnset);

  // A threshold between the values stops at the first node above it.
  std::size_t first_above = 0;
  // Half of the nonzero maximum guarantees that the search below ends, because the largest value
  // itself lies above it. The value that trips the limit is still stored; later ones are not.
  const double middle = 0.5 * largest;
  while (std::fabs(reference[first_above]) <= middle) ++first_above;
  y.assign(x.size(), kUnset);
  EXPECT_EQ(eval_al_thresh(x.data(), y.data(), size, k, rows.alpha.data(), rows.beta.data(),
                           rows.gamma.data(), middle),
            1);
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_EQ(y[i], i <= first_above ? reference[i] : kUnset) << i;
}

TEST(GammaRatio, AgreesWithLogGammaInLongDouble) {
  for (double z : {0.0, 0.25, 0.5, 1.0, 2.0, 3.7, 10.0, 64.0, 511.0, 2500.0, 7000.0}) {
    for (double eps : {0.0, 0.1, 0.5, 0.75, 1.0}) {
      if (z + eps == 0.0) continue;  // Gamma(0) is a pole
      const long double exact = std::exp(std::lgamma(static_cast<long double>(z) + eps) -
                                         std::lgamma(static_cast<long double>(z) + 1.0L));
      // The ratio is Gamma(z + eps) / Gamma(z + 1): z = 2, eps = 0.5 gives 1.3293 / 2 = 0.6647,
      // and eps = 1 gives 1 for every z.
      const double value = vexa_lambda(z, eps);
      ASSERT_TRUE(std::isfinite(value));
      EXPECT_NEAR(value / exact, 1.0, 5e-14) << "z=" << z << " eps=" << eps;
    }
  }
  // Doubles near 1.77 are 2.2e-16 apart, so this tolerance allows an error of one such step but
  // not two.
  EXPECT_NEAR(vexa_lambda(0.0, 0.5), std::sqrt(std::numbers::pi), 4e-16);
  // Gamma(n + 1/2) / Gamma(n + 1) = n^(-1/2) (1 - 1/(8n) + O(n^-2)), far past
  // the range where either Gamma is finite in double precision.
  for (double n : {2000.0, 5000.0, 9000.0, 1e5, 1e7}) {
    const double scaled = vexa_lambda(n, 0.5) * std::sqrt(n);
    // The first tolerance term bounds the omitted n^-2 part, about 3.9e-9 at n = 2000. At n = 1e7
    // it falls below rounding error and the constant 1e-13 takes over.
    EXPECT_NEAR(scaled, 1.0 - 1.0 / (8.0 * n), 1.0 / (64.0 * n * n) + 1e-13) << n;
  }
}

TEST(GammaRatio, LanczosSumGivesGammaOnBothSidesOfOne) {
  using namespace vexa::detail;
  for (double x : {0.05, 0.5, 0.999, 1.0, 1.001, 1.5, 3.0, 17.5, 150.0}) {
    // Both forms are tried at every x, although lanczos_sum uses each on one side of 1 only.
    for (double s : {lanczos_sum_in_x(x), lanczos_sum_in_reciprocal(x)}) {
      // The power is taken in long double so that its rounding, magnified by the exponent at x =
      // 150, is not charged to the sum.
      const long double gamma = s * std::pow((static_cast<long double>(x) + lanczos_g - 0.5L) /
                                                 std::numbers::e_v<long double>,
                                             static_cast<long double>(x) - 0.5L);
      EXPECT_NEAR(gamma / std::tgamma(static_cast<long double>(x)), 1.0, 2e-14) << x;
    }
    // x = 1 itself belongs to the form in x.
    EXPECT_EQ(lanczos_sum(x), x <= 1.0 ? lanczos_sum_in_x(x) : lanczos_sum_in_reciprocal(x));
  }
}

}  // namespace
