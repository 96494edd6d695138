// Pieces of the rotation-group transform that act on one column (k, m) of
// coefficients: the polynomial-transform index and degree of the column, the
// coefficient conventions, the step from Chebyshev coefficients in cos(beta)
// to Fourier coefficients in beta, and the multiplication by sin(beta).
#pragma once

#include <cmath>
#include <cstdlib>

#include "util/complex.hpp"
#include "vexa.h"

namespace vexa::detail::gyra {

// Highest order L of the polynomial set of a plan of bandwidth N: the set
// holds the (2L+1)^2 pairs -L <= m1, m2 <= L. L is also the upper degree to
// which every column is transformed (coefficients above N being zero). The
// cascade needs a power of two (at least 2); the direct algorithm is content
// with max(N, 2).
inline int set_order(int N, unsigned flags) {
  if (flags & GYRA_FPT_EXACT) return N > 2 ? N : 2;
  return N < 2 ? 2 : vexa_next_power_of_2(N);
}

inline int set_index(int L, int m1, int m2) {
  return (m1 + L) * (2 * L + 1) + (m2 + L);
}

inline int column_degree(int k, int m) {
  const int a = std::abs(k);
  const int b = std::abs(m);
  return a > b ? a : b;
}

// Number of coefficients of a plan of bandwidth N, (N+1)(4(N+1)^2 - 1)/3.
inline int coefficient_count(int N) {
  const long long n = N + 1;
  return static_cast<int>(n * (4 * n * n - 1) / 3);
}

// The factor the coefficient conventions put on f_hat(l, k, m): the
// orthonormal weight sqrt((2l+1)/2) / (2 pi) and one sign change for each of
// odd k < 0, odd m < 0 and odd k + m. Being real, it is its own adjoint.
inline double convention_factor(int l, int k, int m, unsigned flags) {
  double factor = 1.0;
  if (flags & GYRA_ORTHONORMAL) factor = 0.15915494309189535 * std::sqrt((2 * l + 1) * 0.5);
  if (flags & GYRA_PHASE_FLIP) {
    bool negate = false;
    if (k < 0 && k % 2 != 0) negate = !negate;
    if (m < 0 && m % 2 != 0) negate = !negate;
    if ((k + m) % 2 != 0) negate = !negate;
    if (negate) factor = -factor;
  }
  return factor;
}

// Column (k, m) of degrees J..N, stored from coefficients[0], to its N+1
// Chebyshev coefficients in cos(beta), written to coefficients[0..N]. staging
// and out are scratch of set_order(N, flags) + 1 entries each; for N >= 1
// that is at most 2N+1.
void column_to_chebyshev(complex *coefficients, fpt_transform_set set, int N, int k, int m,
                         unsigned flags, complex *staging, complex *out);

// The transpose: values[0..N] in, the results for degrees J..N out at
// values[J..N]; values[0..J-1] are cleared.
void chebyshev_to_column(complex *values, fpt_transform_set set, int N, int k, int m,
                         unsigned flags, complex *staging, complex *out);

// sum_l c_l T_l(cos beta) = sum_{q=-N}^{N} F_q e^{-i q beta} with
// F_0 = c_0 and F_{+-l} = c_l / 2; fourier has 2N+2 entries, q at q+N+1, and
// entry 0 (q = -N-1) is zero.
void chebyshev_to_fourier(const complex *chebyshev, complex *fourier, int N);

// The transpose of chebyshev_to_fourier (the map is real): c_0 = F_0 and
// c_l = (F_l + F_{-l}) / 2; entry 0 of fourier is ignored.
void fourier_to_chebyshev(const complex *fourier, complex *chebyshev, int N);

// Multiplies the 2N+2 Fourier coefficients by sin(beta) = (e^{i beta} -
// e^{-i beta}) / (2i): entry p becomes (i/2)(o[p-1] - o[p+1]), o[-1] = o[2N+2]
// = 0, which drops nothing as long as entry 2N+1 (q = N) arrives as zero.
// scratch holds 2N+4 entries.
void multiply_sin_beta(complex *fourier, complex *scratch, int N);

// The conjugate transpose of multiply_sin_beta on the same 2N+2 entries.
// The matrix has i/2 below and -i/2 above its diagonal, so it is Hermitian and
// the conjugate transpose is the same map; the adjoint transform calls it by
// this name for clarity.
inline void multiply_sin_beta_adjoint(complex *fourier, complex *scratch, int N) {
  multiply_sin_beta(fourier, scratch, N);
}

// gyra_init_guru_advanced, and with a positive window_accuracy the core plan
// of the tolerance plans' window fitted to that accuracy (vexa_init_guru's
// default window otherwise).
void init_plan(gyra_plan *plan, int N, int M, unsigned int flags, unsigned int core_flags,
               int core_cutoff, int threshold, int fft_length, double window_accuracy);

}  // namespace vexa::detail::gyra
