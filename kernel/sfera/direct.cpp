// Direct spherical sums, O(M N^2): at every point, one Clenshaw sum (forward)
// or one forward recurrence (adjoint) per order over the degrees |n| ... N.
//
// For order m = |n| the polynomial part obeys p(m, m) = 1,
// p(k+1, m) = alpha(k, m) t p(k, m) + gamma(k, m) p(k-1, m) for k >= m
// (gamma(m, m) = 0 and beta = 0 there), and
//   Y(k, n)(theta, phi) = c(m) (1 - t^2)^{m/2} p(k, m)(t) e^{i n phi}, t = cos theta.
// The orders n and -n share the recurrence, the factor c(m) (1 - t^2)^{m/2}
// and, conjugated, the phase, so both are handled in one pass.
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>

#include "sfera/sfera.hpp"
#include "util/complex.hpp"
#include "vexa.h"

namespace {

using vexa::detail::complex;
using vexa::detail::pi;
using vexa::detail::two_pi;
using vexa::detail::sfera::sfera_row;
using vexa::detail::sfera::sfera_table_row;
using vexa::detail::sfera::wisdom;

struct Point {
  double t;     // cos theta
  double s;     // |sin theta|
  double phi;   // longitude
  double sign;  // t = sign (1 - u): the nearer pole's side
  double u;     // 1 - |t| from the half angle, with its digits near the poles
};

// sin theta from the nearer pole: for x in [1/4, 1/2], 1/2 - x is exact and
// sin(2 pi x) = sin(2 pi (1/2 - x)), so the distance to the south pole keeps
// its digits as well as the distance to the north pole does.
inline double colatitude_sine(double x) {
  const double from_pole = x > 0.25 && x <= 0.5 ? 0.5 - x : x;
  return std::fabs(std::sin(two_pi * from_pole));
}

// Near a pole t = cos theta is 1 - theta^2/2 rounded: its last unit, 1e-16,
// is a shift of theta by 1e-16 / theta, the same for every step of a
// recurrence, which a degree N function turns into a relative error of
// about N 1e-16 / theta (1e-10 at N = 1024, theta = 1e-3). The recurrences
// therefore form t p as sign (p - u p) with u = 1 - |t| = 2 sin^2(theta/2)
// (about the north pole, x in [0, 1/4]) or 2 cos^2(theta/2) = 2 sin^2(pi
// (1/2 - x)) (about the south pole, x in (1/4, 1/2]), both exact to their
// last digits; there only the step's own rounding remains. Elsewhere
// u = 1 - |t|.
inline Point point(const double *x, int j) {
  const double colatitude = x[2 * j + 1];
  const double t = std::cos(two_pi * colatitude);
  double sign = t < 0.0 ? -1.0 : 1.0, u = 1.0 - std::fabs(t);
  if (colatitude >= 0.0 && colatitude <= 0.25) {
    const double h = std::sin(pi * colatitude);
    sign = 1.0;
    u = 2.0 * h * h;
  } else if (colatitude > 0.25 && colatitude <= 0.5) {
    const double h = std::sin(pi * (0.5 - colatitude));
    sign = -1.0;
    u = 2.0 * h * h;
  }
  return {t, colatitude_sine(colatitude), two_pi * x[2 * j], sign, u};
}

inline complex phase(int n, double phi) {
  return std::exp(complex(0.0, n * phi));
}

// c(m) (1 - t^2)^{m/2} = c(m) |sin theta|^m: the start value times the
// power of sin theta, from sin theta itself. Near a pole t = cos theta is
// 1 - theta^2/2 rounded, so any form of 1 - t^2 built from t carries a
// relative error of about 1e-16 / theta^2 (1e-8 at theta = 1e-4), which the
// orders m >= 1 pass on to the sum.
inline double order_factor(const double *gamma_row, int m, const Point &p) {
  return gamma_row[0] * std::pow(p.s, m);
}

// Clenshaw sums S_+ = sum_k a_k p(k, m)(t) and S_- = sum_k b_k p(k, m)(t),
// k = m ... N, with a = row of order m, b = row of order -m:
// s_N = a_N, s_k = a_k + alpha(k) t s_{k+1} + gamma(k+1) s_{k+2}, S = s_m,
// with t s formed as sign (s - u s). Reads alpha and gamma at positions up
// to N+1 only.
inline void clenshaw_pair(const complex *a, const complex *b, const double *alpha,
                          const double *gamma, int m, int N, const Point &p, complex &sum_a,
                          complex &sum_b) {
  complex a1 = a[N], a2 = 0.0, b1 = b[N], b2 = 0.0;
  for (int k = N - 1; k >= m; --k) {
    const double rise = alpha[k + 1] * p.sign;  // alpha(k), the sign of t
    const double fall = gamma[k + 2];           // gamma(k+1)
    const complex a0 = a[k] + rise * (a1 - p.u * a1) + fall * a2;
    const complex b0 = b[k] + rise * (b1 - p.u * b1) + fall * b2;
    a2 = a1;
    a1 = a0;
    b2 = b1;
    b1 = b0;
  }
  sum_a = a1;
  sum_b = b1;
}

}  // namespace

extern "C" {

// Like the fast routines, the direct ones return silently when the
// precomputation is missing, holds no tables or stops below the plan's
// bandwidth.
void sfera_trafo_direct(sfera_plan *plan) {
  if (!vexa::detail::sfera::direct_tables_cover(plan)) return;
  // The sums write f while they read the coefficients.
  const vexa::detail::sfera::ForwardWork work(plan, false);
  const int N = plan->N;
  const int M = plan->M_total;
  fftw_complex *f_hat = work.data();
  complex *f = vexa::detail::as_complex(plan->f);

  if (N == 0) {
    const complex value = sfera_row(f_hat, 0, 0)[0];
    for (int j = 0; j < M; ++j) f[j] = value;
    return;
  }

  for (int j = 0; j < M; ++j) {
    const Point p = point(plan->x, j);
    complex sum = 0.0;
    for (int m = 0; m <= N; ++m) {
      const double *alpha = sfera_table_row(wisdom.alpha_table, m);
      const double *gamma = sfera_table_row(wisdom.gamma_table, m);
      complex plus, minus;
      clenshaw_pair(sfera_row(f_hat, N, m), sfera_row(f_hat, N, -m), alpha, gamma, m, N, p, plus,
                    minus);
      const double factor = order_factor(gamma, m, p);
      if (m == 0) {
        sum += factor * plus;
      } else {
        const complex e = phase(m, p.phi);
        sum += factor * (plus * e + minus * std::conj(e));
      }
    }
    f[j] = sum;
  }
}

void sfera_adjoint_direct(sfera_plan *plan) {
  if (!vexa::detail::sfera::direct_tables_cover(plan)) return;
  const int N = plan->N;
  const int M = plan->M_total;
  std::memset(plan->f_hat, 0, vexa::detail::sfera::sfera_total(N) * sizeof(fftw_complex));
  const complex *f = vexa::detail::as_complex(plan->f);

  if (N == 0) {
    complex sum = 0.0;
    for (int j = 0; j < M; ++j) sum += f[j];
    sfera_row(plan->f_hat, 0, 0)[0] = sum;
  } else {
    for (int j = 0; j < M; ++j) {
      const Point p = point(plan->x, j);
      // A point that is not on the sphere contributes nothing.
      if (!std::isfinite(p.t) || !std::isfinite(p.phi)) continue;
      for (int m = 0; m <= N; ++m) {
        const double *alpha = sfera_table_row(wisdom.alpha_table, m);
        const double *gamma = sfera_table_row(wisdom.gamma_table, m);
        const double factor = order_factor(gamma, m, p);
        const complex e = phase(-m, p.phi);
        // w_+ = f_j c (1-t^2)^{m/2} e^{-i m phi}, w_- with e^{+i m phi}.
        const complex w_plus = f[j] * factor * e;
        const complex w_minus = f[j] * factor * std::conj(e);
        complex *plus = sfera_row(plan->f_hat, N, m);
        complex *minus = sfera_row(plan->f_hat, N, -m);
        double previous = 0.0;
        double current = 1.0;
        for (int k = m; k <= N; ++k) {
          plus[k] += w_plus * current;
          if (m > 0) minus[k] += w_minus * current;
          const double next =
              alpha[k + 1] * p.sign * (current - p.u * current) + gamma[k + 1] * previous;
          previous = current;
          current = next;
        }
      }
    }
  }
  if (plan->flags & SFERA_ORTHONORMAL) vexa::detail::sfera::sfera_orthonormalise(plan->f_hat, N);
  if (plan->flags & SFERA_CLEAR_PADDING) vexa::detail::sfera::sfera_clear_padding(plan->f_hat, N);
}

}  // extern "C"
