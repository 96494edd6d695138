// Three-term recurrences for the associated Legendre functions of one order
// n, their Clenshaw evaluation, and the Gamma ratio of the start values.
//
// For order n the recurrence P(k+1) = (alpha x + beta) P(k) + gamma P(k-1),
// P(-1) = 0, P(0) = 1, first builds P(n) = (1 - x^2)^floor(n/2) by
// alternating factors (1 - x) and (1 + x) (a factor 1 first for odd n), then
// continues as the normalised recurrence
//   P(k+1) = sqrt((2k+1)^2 / ((k-n+1)(k+n+1))) x P(k)
//            - sqrt((k-n)(k+n) / ((k-n+1)(k+n+1))) P(k-1).
// With c(n) = sqrt((2n)!) / (2^n n!), c(n) P(k) (times sqrt(1 - x^2) for odd
// n) is sqrt((k-n)!/(k+n)!) P_k^n(x) without the Condon-Shortley phase.
//
// A row holds degrees -1 ... N at positions 0 ... N+1; position 0 is 0 in
// the alpha and beta rows and c(n) in the gamma row.
#include <cmath>
#include <cstddef>
#include <numbers>

#include "sfera/sfera.hpp"
#include "util/lanczos.hpp"
#include "util/strict_order.hpp"
#include "vexa.h"

namespace {

// Every quotient below is formed in double precision in the order written;
// the rows are defined to the last bit by that order.
double alpha_al(int k, int n) {
  if (k < n) {
    if (k == 0) return n % 2 == 1 ? 0.0 : -1.0;
    return k % 2 == 1 ? 1.0 : -1.0;
  }
  return vexa::detail::sfera::legendre_alpha(k, n);
}

double beta_al(int k, int n) {
  return k < n ? 1.0 : 0.0;
}

double gamma_al(int k, int n) {
  if (k <= n) return 0.0;
  return vexa::detail::sfera::legendre_gamma(k, n);
}

template <double (*coefficient)(int, int)>
void write_row(double *row, int N, int n, double first) {
  if (N < -1) return;
  row[0] = first;
  for (int k = 0; k <= N; ++k) row[k + 1] = coefficient(k, n);
}

std::size_t row_offset(int N, int n) {
  return static_cast<std::size_t>(n) * (static_cast<std::size_t>(N) + 2);
}

// Backward Clenshaw sum for P(k, x): b(k) = 1, b(k+1) = 0,
// b(j) = (alpha(j) x + beta(j)) b(j+1) + gamma(j+1) b(j+2) for j = k-1 ... 1,
// and P(k) = (alpha(0) x + beta(0)) b(1) + gamma(1) b(2). Position m of a row
// holds degree m-1; u carries b(j), v the term gamma(j) b(j+1) that the next
// step adds. Reads alpha and beta at positions 1..k and gamma at 2..k only.
inline double clenshaw(double x, int k, const double *alpha, const double *beta,
                       const double *gamma) {
  if (k == 0) return 1.0;
  double u = 1.0;
  double v = 0.0;
  for (int m = k; m >= 2; --m) {
    const double w = gamma[m] * u;
    u = (alpha[m] * x + beta[m]) * u + v;
    v = w;
  }
  return u * (alpha[1] * x + beta[1]) + v;
}

}  // namespace

extern "C" {

void alpha_al_row(double *alpha, int N, int n) {
  write_row<alpha_al>(alpha, N, n, 0.0);
}

void beta_al_row(double *beta, int N, int n) {
  write_row<beta_al>(beta, N, n, 0.0);
}

void gamma_al_row(double *gamma, int N, int n) {
  if (N < -1) return;
  write_row<gamma_al>(gamma, N, n, vexa::detail::sfera::legendre_start(n));
}

void alpha_al_all(double *alpha, int N) {
  for (int n = 0; n <= N; ++n) alpha_al_row(alpha + row_offset(N, n), N, n);
}

void beta_al_all(double *beta, int N) {
  for (int n = 0; n <= N; ++n) beta_al_row(beta + row_offset(N, n), N, n);
}

void gamma_al_all(double *gamma, int N) {
  for (int n = 0; n <= N; ++n) gamma_al_row(gamma + row_offset(N, n), N, n);
}

void eval_al(const double *x, double *y, int size, int k, const double *alpha, const double *beta,
             const double *gamma) {
  for (int i = 0; i < size; ++i) y[i] = clenshaw(x[i], k, alpha, beta, gamma);
}

int eval_al_thresh(const double *x, double *y, int size, int k, const double *alpha,
                   const double *beta, const double *gamma, double threshold) {
  for (int i = 0; i < size; ++i) {
    y[i] = clenshaw(x[i], k, alpha, beta, gamma);
    if (std::fabs(y[i]) > threshold) return 1;
  }
  return 0;
}

// Gamma(z + eps) / Gamma(z + 1) from the Lanczos form of both Gammas. The
// ratio of the power factors,
//   ((z+eps+g-1/2)/e)^(z+eps-1/2) / ((z+g+1/2)/e)^(z+1/2),
// is rearranged into a small power and an exp(log1p) so that neither power
// is formed on its own; this keeps the ratio finite for z in the thousands.
double vexa_lambda(double z, double eps) {
  using vexa::detail::lanczos_g;
  using vexa::detail::lanczos_g_plus_half;
  using vexa::detail::lanczos_sum_in_reciprocal;
  using vexa::detail::lanczos_sum_in_x;
  const double upper = z + eps;
  const double s_upper = upper <= 1.0 ? lanczos_sum_in_x(upper) : lanczos_sum_in_reciprocal(upper);
  const double s_lower = z <= 0.0 ? lanczos_sum_in_x(z + 1.0) : lanczos_sum_in_reciprocal(z + 1.0);
  return (s_upper / s_lower) * std::pow(std::numbers::e / (z + lanczos_g_plus_half), 1.0 - eps) *
         std::exp(-(z + eps - 0.5) * std::log1p((1.0 - eps) / ((z + lanczos_g) + (eps - 0.5))));
}

}  // extern "C"

namespace vexa::detail::sfera {

// c(n)^2 = Gamma(n + 1/2) / (sqrt(pi) Gamma(n + 1)).
double legendre_start(int n) {
  return std::sqrt(vexa_lambda(static_cast<double>(n), 0.5) * 0.5641895835477563);
}

}  // namespace vexa::detail::sfera
