// Wigner-d recurrences: coefficients, their rows, matrices and tables, the
// start values, and the d-functions they generate, checked against the
// explicit sum for d^j_{m'm} evaluated in long double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "vexa.h"

namespace {

// Marks array elements that a call must leave alone; a changed marker reveals a stray write.
constexpr double kUnset = -12345.0;
// Sets the size of the factorial and power tables as well as the range of orders tested, so they
// grow together.
constexpr int kDegree = 24;
// At 0 and pi the sine or cosine of the half angle vanishes, or nearly so, which exercises the
// ends of the interval.
const std::vector<double> kAngles = {
    0.0, 0.3, 1.1, std::numbers::pi / 2, 2.0, 2.9, std::numbers::pi};

// The table is built on the first call and covers n from 0 to 97. The index is not checked; the
// largest argument the sum needs is 2 * kDegree = 48.
long double factorial(int n) {
  static const std::vector<long double> table = [] {
    std::vector<long double> t(4 * kDegree + 2, 1.0L);
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * static_cast<long double>(i);
    return t;
  }();
  return table[n];
}

// Powers of cos(beta/2) and sin(beta/2) up to the largest exponent the sum
// below needs.
struct HalfAnglePowers {
  // Element i holds the i-th power, for exponents 0 to 48. Element 0 stays 1 even when the base is
  // zero, as the sum requires at beta = 0.
  std::vector<long double> cos, sin;
  explicit HalfAnglePowers(long double beta)
      : cos(2 * kDegree + 1, 1.0L), sin(2 * kDegree + 1, 1.0L) {
    for (std::size_t i = 1; i < cos.size(); ++i) {
      // The std:: prefix is needed because the members cos and sin hide the functions of the same
      // name.
      cos[i] = cos[i - 1] * std::cos(beta / 2);
      sin[i] = sin[i - 1] * std::sin(beta / 2);
    }
  }
};

// d^j_{m'm}(beta) = sqrt((j+m')!(j-m')!(j+m)!(j-m)!)
//   sum_s (-1)^(m'-m+s) cos^(2j+m-m'-2s)(beta/2) sin^(m'-m+2s)(beta/2)
//         / ((j+m-s)! s! (m'-m+s)! (j-m'-s)!)
long double wigner_d(int j, int mp, int m, const HalfAnglePowers &p) {
  long double sum = 0.0L;
  // The limits keep all four factorial arguments nonnegative. For j = 2, mp = 0, m = 1, k runs
  // from 1 to min(3, 2) = 2.
  for (int k = std::max(0, m - mp); k <= std::min(j + m, j - mp); ++k) {
    const long double term =
        p.cos[2 * j + m - mp - 2 * k] * p.sin[mp - m + 2 * k] /
        (factorial(j + m - k) * factorial(k) * factorial(mp - m + k) * factorial(j - mp - k));
    sum += (mp - m + k) % 2 == 0 ? term : -term;
  }
  return std::sqrt(factorial(j + mp) * factorial(j - mp) * factorial(j + m) * factorial(j - m)) *
         sum;
}

// Recurrence coefficients for one pair of orders. Each row has N + 2 entries because it starts at
// degree -1: degree j is at index j + 1, and gamma[0] holds the start value.
struct Rows {
  std::vector<double> alpha, beta, gamma;
  Rows(int N, int m1, int m2) : alpha(N + 2), beta(N + 2), gamma(N + 2) {
    SO3_alpha_row(alpha.data(), N, m1, m2);
    SO3_beta_row(beta.data(), N, m1, m2);
    SO3_gamma_row(gamma.data(), N, m1, m2);
  }
  // Evaluates at a single point x, the cosine of the angle. The result lacks the factor gamma[0]
  // and, for odd m1 + m2, a sine; callers multiply by these to get the d-function. The degree j
  // must not exceed the N of the rows.
  double eval(int j, double x) const {
    double y;
    eval_wigner(&x, &y, 1, j, alpha.data(), beta.data(), gamma.data());
    return y;
  }
};

TEST(WignerCoefficients, DocumentedPairs) {
  // (0, 0) gives the Legendre polynomials, with start value exactly 1.
  EXPECT_EQ(SO3_gamma(0, 0, -1), 1.0);
  for (int j = 0; j <= 30; ++j) {
    // These are the coefficients of (j + 1) P(j+1) = (2j + 1) x P(j) - j P(j-1), divided by j + 1.
    // For j = 2 they are 5/3 and -2/3.
    EXPECT_DOUBLE_EQ(SO3_alpha(0, 0, j), (2.0 * j + 1.0) / (j + 1.0)) << j;
    EXPECT_EQ(SO3_beta(0, 0, j), 0.0) << j;
    EXPECT_DOUBLE_EQ(SO3_gamma(0, 0, j), j == 0 ? 0.0 : -j / (j + 1.0)) << j;
  }
  // (2, 1): the odd sum halves P(1), and j = 1 already lies in the range of
  // the sign rule since J - mu = 1.
  EXPECT_EQ(SO3_alpha(2, 1, 0), 0.0);
  EXPECT_EQ(SO3_alpha(2, 1, 1), 0.5);
  EXPECT_EQ(SO3_beta(2, 1, 0), 0.5);
  EXPECT_EQ(SO3_beta(2, 1, 1), 0.5);
  const Rows rows(2, 2, 1);
  for (double b : kAngles) {
    const double d = 0.5 * (1.0 + std::cos(b)) * std::sin(b);  // d^2_{1,2}(b)
    EXPECT_NEAR(rows.gamma[0] * rows.eval(2, std::cos(b)) * std::sin(b), d, 1e-15) << b;
  }
  // No division by j = 0 at j = J = 0, and none of the m = 0 rows has a beta.
  for (int m : {-3, 0, 2})
    for (int j = std::abs(m); j <= 8; ++j) {
      EXPECT_EQ(SO3_beta(0, m, j), 0.0) << m << " " << j;
      EXPECT_EQ(SO3_beta(m, 0, j), 0.0) << m << " " << j;
    }
  // Gamma is left out here because its entry at j = -1 carries the start value.
  for (int j : {-1, -5}) {
    EXPECT_EQ(SO3_alpha(3, -1, j), 0.0);
    EXPECT_EQ(SO3_beta(3, -1, j), 0.0);
  }
}

TEST(WignerCoefficients, SquareRootOfBinomial) {
  EXPECT_EQ(vexa_lambda2(0, 5), 1.0);
  EXPECT_EQ(vexa_lambda2(7, 0), 1.0);
  EXPECT_NEAR(vexa_lambda2(2, 2), std::sqrt(6.0), 4e-15);
  // Each power (Z/(a+G))^a carries the rounding of its base a times, so
  // the attainable accuracy falls slowly with a + b.
  // The last pairs have binomials beyond the largest double but roots well
  // inside it.
  for (int a : {1, 2, 5, 13, 48, 200, 600, 900})
    for (int b : {1, 3, 24, 47, 300, 500, 600}) {
      // The binomial is formed as a logarithm and halved before exp. For a = 900 and b = 600 it is
      // about 10^437, too large for a double, while its root is near 10^218.
      const long double exact = std::exp(
          0.5L * (std::lgamma(a + b + 1.0L) - std::lgamma(a + 1.0L) - std::lgamma(b + 1.0L)));
      // Dividing by the exact value makes the bound relative. At a + b = 1500 it is 2e-14 +
      // 1.5e-13 = 1.7e-13.
      EXPECT_NEAR(vexa_lambda2(a, b) / exact, 1.0, 2e-14 + 1e-16 * (a + b)) << a << " " << b;
    }
}

TEST(WignerCoefficients, RowsMatricesAndTablesShareOneLayout) {
  using Single = double (*)(int, int, int);
  using Row = void (*)(double *, int, int, int);
  using Matrix = void (*)(double *, int, int);
  using Table = void (*)(double *, int);
  // One coefficient in four forms: a single value, a row over j, a matrix over m1 and j, and a
  // table over m2, m1 and j. The single value is the reference for the other three.
  struct Form {
    Single single;
    Row row;
    Matrix matrix;
    Table table;
  };
  const Form forms[] = {{SO3_alpha, SO3_alpha_row, SO3_alpha_matrix, SO3_alpha_all},
                        {SO3_beta, SO3_beta_row, SO3_beta_matrix, SO3_beta_all},
                        {SO3_gamma, SO3_gamma_row, SO3_gamma_matrix, SO3_gamma_all}};
  const int N = 3, width = 2 * N + 1, length = N + 2;
  for (const Form &form : forms) {
    std::vector<double> row(3, kUnset);
    // Degree -2 lies before the first stored one, so nothing may be written; N = -1 below gives
    // exactly one entry.
    form.row(row.data(), -2, 1, 0);
    EXPECT_EQ(row, std::vector<double>(3, kUnset));
    form.row(row.data(), -1, 1, 0);
    EXPECT_EQ(row[0], form.single(1, 0, -1));
    EXPECT_EQ(row[1], kUnset);
    form.matrix(row.data(), -1, 0);
    testing::internal::CaptureStdout();
    form.table(row.data(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(row[1], kUnset);

    // One element beyond the needed size acts as a guard. For N = 3 the table proper has 7 * 7 * 5
    // = 245 entries.
    std::vector<double> table(width * width * length + 1, kUnset);
    std::vector<double> matrix(width * length + 1, kUnset);
    testing::internal::CaptureStdout();
    form.table(table.data(), N);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(table.back(), kUnset);
    for (int m2 = -N; m2 <= N; ++m2) {
      form.matrix(matrix.data(), N, m2);
      EXPECT_EQ(matrix.back(), kUnset);
      for (int m1 = -N; m1 <= N; ++m1) {
        row.assign(length + 1, kUnset);
        form.row(row.data(), N, m1, m2);
        EXPECT_EQ(row.back(), kUnset);
        for (int j = -1; j <= N; ++j) {
          const double expected = form.single(m1, m2, j);
          EXPECT_DOUBLE_EQ(row[j + 1], expected) << m1 << " " << m2 << " " << j;
          EXPECT_DOUBLE_EQ(matrix[(m1 + N) * length + j + 1], expected);
          // The degree varies fastest, then m1, then m2. For N = 3, m2 = -3, m1 = -2, j = 0 the
          // index is (0 * 7 + 1) * 5 + 1 = 6.
          EXPECT_DOUBLE_EQ(table[((m2 + N) * width + m1 + N) * length + j + 1], expected);
        }
      }
    }
  }
}

TEST(WignerCoefficients, AlphaTablePrintsEveryEntry) {
  double two[3] = {kUnset, kUnset, kUnset};
  testing::internal::CaptureStdout();
  SO3_alpha_all(two, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "alpha_all_-1^[0,0]=0.000000\nalpha_all_0^[0,0]=1.000000\n");
  EXPECT_EQ(two[2], kUnset);

  const int N = 1;
  std::vector<double> table(9 * 3);
  testing::internal::CaptureStdout();
  SO3_alpha_all(table.data(), N);
  std::istringstream lines(testing::internal::GetCapturedStdout());
  std::string line;
  std::size_t entry = 0;
  char expected[64];
  for (int m2 = -N; m2 <= N; ++m2)
    for (int m1 = -N; m1 <= N; ++m1)
      for (int j = -1; j <= N; ++j, ++entry) {
        ASSERT_TRUE(std::getline(lines, line));
        std::snprintf(expected, sizeof expected, "alpha_all_%d^[%d,%d]=%f", j, m1, m2,
                      table[entry]);
        EXPECT_EQ(line, expected);
      }
  EXPECT_FALSE(std::getline(lines, line));
  // This also checks that the last line ended in a newline. Otherwise the previous read would
  // already have reached the end of the stream, and the failed one would leave the old text in
  // line.
  EXPECT_EQ(line, "");
}

TEST(WignerFunctions, ScaledFamilyIsTheWignerDFunction) {
  double worst = 0.0;
  // One set of powers per angle, in the order of kAngles, so index a selects the matching pair.
  std::vector<HalfAnglePowers> powers(kAngles.begin(), kAngles.end());
  for (int m1 = -kDegree; m1 <= kDegree; ++m1)
    for (int m2 = -kDegree; m2 <= kDegree; ++m2) {
      // The coefficients do not depend on angle or degree, so one set serves all the evaluations
      // for this pair of orders.
      const Rows rows(kDegree, m1, m2);
      const int J = std::max(std::abs(m1), std::abs(m2));
      // The remainder of a negative odd sum is -1, so the test is against 0 rather than 1.
      const bool odd = (m1 + m2) % 2 != 0;
      for (std::size_t a = 0; a < kAngles.size(); ++a)
        for (int j = J; j <= kDegree; ++j) {
          const double b = kAngles[a];
          const double value =
              rows.gamma[0] * rows.eval(j, std::cos(b)) * (odd ? std::sin(b) : 1.0);
          // The explicit sum takes the orders as (m2, m1). Exchanging them changes the sign when
          // m1 + m2 is odd, so the order of the arguments matters. The difference is formed in
          // long double and only then narrowed.
          const double error =
              std::fabs(static_cast<double>(value - wigner_d(j, m2, m1, powers[a])));
          worst = std::max(worst, error);
          ASSERT_LT(error, 1e-12) << "m1=" << m1 << " m2=" << m2 << " j=" << j << " beta=" << b;
        }
    }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", worst);
  RecordProperty("max_abs_error", text);
}

TEST(WignerFunctions, StartValueIsTheNormalisedLowestDegree) {
  std::vector<HalfAnglePowers> powers(kAngles.begin(), kAngles.end());
  for (int m1 = -kDegree; m1 <= kDegree; ++m1)
    for (int m2 = -kDegree; m2 <= kDegree; ++m2) {
      const int J = std::max(std::abs(m1), std::abs(m2));
      for (std::size_t a = 0; a < kAngles.size(); ++a) {
        // The squared d-function integrates to 2 / (2J + 1) over the cosine, so this factor gives
        // it unit norm. For J = 0 the start value is sqrt(1/2).
        const long double exact = std::sqrt((2.0L * J + 1.0L) / 2) * wigner_d(J, m1, m2, powers[a]);
        EXPECT_NEAR(wigner_start(m1, m2, kAngles[a]), static_cast<double>(exact), 1e-13)
            << "m1=" << m1 << " m2=" << m2 << " beta=" << kAngles[a];
      }
    }
}

TEST(WignerFunctions, ThresholdEvaluationFollowsTheLegendreRule) {
  const Rows rows(10, 3, -1);
  const double x[4] = {0.9, -0.4, 0.1, -0.95};
  double reference[4];
  eval_wigner(x, reference, 4, 8, rows.alpha.data(), rows.beta.data(), rows.gamma.data());
  double largest = 0.0;
  for (double v : reference) largest = std::max(largest, std::fabs(v));
  double y[4] = {kUnset, kUnset, kUnset, kUnset};
  // A threshold equal to the largest magnitude must still pass with result 0: only a strictly
  // larger value counts as exceeding it.
  EXPECT_EQ(eval_wigner_thresh(x, y, 4, 8, rows.alpha.data(), rows.beta.data(), rows.gamma.data(),
                               largest),
            0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(y[i], reference[i]);
  std::fill(y, y + 4, kUnset);
  // The threshold is now the next double below the first magnitude, so the first point exceeds it.
  // The call returns 1 with y[0] already stored and the later points untouched.
  EXPECT_EQ(eval_wigner_thresh(x, y, 4, 8, rows.alpha.data(), rows.beta.data(), rows.gamma.data(),
                               std::nextafter(std::fabs(reference[0]), 0.0)),
            1);
  EXPECT_EQ(y[0], reference[0]);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(y[i], kUnset);
}

}  // namespace
