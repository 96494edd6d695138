// Three-term recurrences for the Wigner d-functions of one pair of orders
// (m1, m2) as polynomials in x = cos(beta), their tables, and the closed-form
// start values.
//
// With J = max(|m1|, |m2|), mu = min(|m1|, |m2|), the recurrence
// P(j+1) = (alpha(j) x + beta(j)) P(j) + gamma(j) P(j-1), P(-1) = 0, P(0) = 1,
// first builds the factors (1 -+ x)/2 of d^J (and a factor 1/2 at j = 0 for
// odd m1 + m2, whose d-functions carry one more sin(beta) than a polynomial
// in x can hold), then for j >= J follows the standard recurrence
//   d^{j+1} = (j+1)(2j+1) / sqrt(((j+1)^2 - m1^2)((j+1)^2 - m2^2))
//             (x - m1 m2 / (j (j+1))) d^j
//           - (j+1)/j sqrt((j^2 - m1^2)(j^2 - m2^2)
//                          / (((j+1)^2 - m1^2)((j+1)^2 - m2^2))) d^{j-1}
// with every product of differences split into quotients, each below 1 in
// size or close to it, so that nothing large is formed. The start value
// c = +-sqrt(binomial(2J, |m1 - m2|)) scales P(j) to d^j_{m2 m1}.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "util/lanczos.hpp"
#include "util/strict_order.hpp"
#include "vexa.h"

namespace {

double sgn(int t) {
  return t >= 0 ? 1.0 : -1.0;
}

int degree_of(int m1, int m2) {
  return std::abs(m1) > std::abs(m2) ? std::abs(m1) : std::abs(m2);
}

// Quotients are formed one by one in double precision and multiplied left to
// right in the order written.
double alpha_wigner(int m1, int m2, int j) {
  if (j < 0) return 0.0;
  const int J = degree_of(m1, m2);
  if (j >= J) {
    const double odd = 2.0 * j + 1.0;
    const double next = static_cast<double>(j) + 1.0;
    return std::sqrt((odd / (next + m2)) * (odd / (next + m1)) * (next / (next - m1)) *
                     (next / (next - m2)));
  }
  if (j == 0) {
    if (m1 == m2) return 0.5;
    if ((m1 + m2) % 2 != 0) return 0.0;
    return -0.5;
  }
  const int mu = std::abs(m1) < std::abs(m2) ? std::abs(m1) : std::abs(m2);
  if (j < J - mu) return j % 2 == 1 ? 0.5 : -0.5;
  return 0.5 * sgn(m1) * sgn(m2);
}

double beta_wigner(int m1, int m2, int j) {
  if (j < 0) return 0.0;
  if (j < degree_of(m1, m2)) return 0.5;
  // From here j >= J, and j = 0 only for m1 = m2 = 0, which returns before
  // the division by j.
  if (m1 == 0 || m2 == 0) return 0.0;
  const double a1 = std::abs(m1);
  const double a2 = std::abs(m2);
  const double odd = 2.0 * j + 1.0;
  const double next = static_cast<double>(j) + 1.0;
  return -sgn(m1) * sgn(m2) * (std::sqrt(a1 * a2) / j) *
         std::sqrt((a1 / (next - m1)) * (odd / (next + m1)) * (a2 / (next - m2)) *
                   (odd / (next + m2)));
}

double start_value(int m1, int m2) {
  const double s = (m2 >= m1 && (m1 + m2) % 2 != 0) ? -1.0 : 1.0;
  return s * vexa_lambda2(std::abs(m1 - m2), std::abs(m1 + m2));
}

double gamma_wigner(int m1, int m2, int j) {
  if (j == -1) return start_value(m1, m2);
  if (j <= degree_of(m1, m2)) return 0.0;
  const double jd = j;
  return -((jd + 1.0) / jd) *
         std::sqrt(((jd - m1) / (jd - m1 + 1.0)) * ((jd + m1) / (jd + m1 + 1.0)) *
                   ((jd - m2) / (jd - m2 + 1.0)) * ((jd + m2) / (jd + m2 + 1.0)));
}

using Coefficient = double (*)(int, int, int);

// Degrees -1 ... N at positions 0 ... N+1, in increasing degree.
void write_row(Coefficient coefficient, double *row, int N, int m1, int m2) {
  for (int j = -1; j <= N; ++j) row[j + 1] = coefficient(m1, m2, j);
}

std::size_t row_length(int N) {
  return static_cast<std::size_t>(N) + 2;
}

std::size_t orders(int N) {
  return 2 * static_cast<std::size_t>(N) + 1;
}

void write_matrix(Coefficient coefficient, double *matrix, int N, int m2) {
  for (int m1 = -N; m1 <= N; ++m1)
    write_row(coefficient, matrix + static_cast<std::size_t>(m1 + N) * row_length(N), N, m1, m2);
}

void write_table(Coefficient coefficient, double *table, int N) {
  for (int m2 = -N; m2 <= N; ++m2)
    write_matrix(coefficient, table + static_cast<std::size_t>(m2 + N) * orders(N) * row_length(N),
                 N, m2);
}

}  // namespace

extern "C" {

double SO3_alpha(int m1, int m2, int j) {
  return alpha_wigner(m1, m2, j);
}
double SO3_beta(int m1, int m2, int j) {
  return beta_wigner(m1, m2, j);
}
double SO3_gamma(int m1, int m2, int j) {
  return gamma_wigner(m1, m2, j);
}

void SO3_alpha_row(double *alpha, int N, int m1, int m2) {
  write_row(alpha_wigner, alpha, N, m1, m2);
}
void SO3_beta_row(double *beta, int N, int m1, int m2) {
  write_row(beta_wigner, beta, N, m1, m2);
}
void SO3_gamma_row(double *gamma, int N, int m1, int m2) {
  write_row(gamma_wigner, gamma, N, m1, m2);
}

void SO3_alpha_matrix(double *alpha, int N, int m2) {
  write_matrix(alpha_wigner, alpha, N, m2);
}
void SO3_beta_matrix(double *beta, int N, int m2) {
  write_matrix(beta_wigner, beta, N, m2);
}
void SO3_gamma_matrix(double *gamma, int N, int m2) {
  write_matrix(gamma_wigner, gamma, N, m2);
}

void SO3_alpha_all(double *alpha, int N) {
  write_table(alpha_wigner, alpha, N);
  double *entry = alpha;
  for (int m2 = -N; m2 <= N; ++m2)
    for (int m1 = -N; m1 <= N; ++m1)
      for (int j = -1; j <= N; ++j) std::printf("alpha_all_%d^[%d,%d]=%f\n", j, m1, m2, *entry++);
  std::fflush(stdout);
}
void SO3_beta_all(double *beta, int N) {
  write_table(beta_wigner, beta, N);
}
void SO3_gamma_all(double *gamma, int N) {
  write_table(gamma_wigner, gamma, N);
}

// The same Clenshaw sum as for the Legendre rows: only the coefficients differ.
void eval_wigner(const double *x, double *y, int size, int k, const double *alpha,
                 const double *beta, const double *gamma) {
  eval_al(x, y, size, k, alpha, beta, gamma);
}

int eval_wigner_thresh(const double *x, double *y, int size, int k, const double *alpha,
                       const double *beta, const double *gamma, double threshold) {
  return eval_al_thresh(x, y, size, k, alpha, beta, gamma, threshold);
}

// d^J_{m1 m2}(beta) has a single term: a power of cos(beta/2), a power of
// sin(beta/2) and sqrt(binomial(2J, J - mu)), the binomial built as a product
// of square roots so that it never overflows.
double wigner_start(int m1, int m2, double beta) {
  const int J = degree_of(m1, m2);
  const int mu = std::abs(m1) < std::abs(m2) ? std::abs(m1) : std::abs(m2);
  double l = 1.0;
  for (int i = 0; i < J - mu; ++i)
    l *= std::sqrt(static_cast<double>(2 * J - i) / static_cast<double>(i + 1));
  l *= std::sqrt((2.0 * J + 1.0) * 0.5);
  int sine_exponent;
  int cosine_exponent;
  if (std::abs(m1) == J) {
    if (m1 >= 0) {
      sine_exponent = J - m2;
      cosine_exponent = J + m2;
      if ((J - m2) % 2 != 0) l = -l;
    } else {
      sine_exponent = J + m2;
      cosine_exponent = J - m2;
    }
  } else if (m2 >= 0) {
    sine_exponent = J - m1;
    cosine_exponent = J + m1;
  } else {
    sine_exponent = J + m1;
    cosine_exponent = J - m1;
    if ((J + m1) % 2 != 0) l = -l;
  }
  return std::pow(std::cos(0.5 * beta), cosine_exponent) *
         (l * std::pow(std::sin(0.5 * beta), sine_exponent));
}

// With G = g + 1/2 and Z = a + b + G, the Lanczos forms of the three Gammas
// give the binomial as a product of powers of Z/(a+G) and Z/(b+G), each at
// most of the size of the result, times the ratio of the Lanczos sums.
// The root is taken last, so the binomial itself overflows once it passes the
// largest double (from about a = b = 514 on) although its root would not;
// only then are the roots of the factors taken one by one instead.
double vexa_lambda2(double a, double b) {
  if (a == 0.0 || b == 0.0) return 1.0;
  using vexa::detail::lanczos_g_plus_half;
  using vexa::detail::lanczos_sum;
  const double ag = a + lanczos_g_plus_half;
  const double bg = b + lanczos_g_plus_half;
  const double Z = a + b + lanczos_g_plus_half;
  const double s_sum = lanczos_sum(a + b + 1.0);
  const double s_a = lanczos_sum(a + 1.0);
  const double s_b = lanczos_sum(b + 1.0);
  const double binomial = std::pow(Z / ag, a) * std::pow(Z / bg, b) *
                          std::sqrt(Z * std::numbers::e / (ag * bg)) * s_sum / (s_a * s_b);
  if (std::isfinite(binomial)) return std::sqrt(binomial);
  return std::pow(Z / ag, 0.5 * a) * std::pow(Z / bg, 0.5 * b) *
         std::sqrt(std::sqrt(Z * std::numbers::e / (ag * bg))) * std::sqrt(s_sum / (s_a * s_b));
}

}  // extern "C"
