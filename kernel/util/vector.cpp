// Exported squared norms, copies and in-place updates of double and complex
// vectors. Each routine is one call into the kernels of vector.hpp; real
// scalars and weights multiply real and imaginary parts alike.
#include "util/vector.hpp"

#include "vexa.h"

using vexa::detail::as_complex;

namespace {

// Squared modulus scaled by w2^2, for the two norms that square their weight.
inline double w2_abs2(const vexa::detail::complex &z, double w2) {
  // The sign of w2 has no effect: w2 = -3 with z = 1 + 2i gives 9 * 5 = 45.
  return w2 * w2 * vexa::detail::abs2(z);
}

}  // namespace

extern "C" {

// No square root is taken: entries 3+4i and 1 give 25 + 1 = 26. n counts complex entries, not
// doubles.
double vexa_dot_complex(fftw_complex *x, int n) {
  return vexa::detail::dot(as_complex(x), n);
}

double vexa_dot_double(const double *x, int n) {
  return vexa::detail::dot(x, n);
}

// w holds one real weight per complex entry and enters linearly, so negative weights can make the
// sum negative.
double vexa_dot_w_complex(fftw_complex *x, const double *w, int n) {
  return vexa::detail::dot_w(as_complex(x), w, n);
}

double vexa_dot_w_double(const double *x, const double *w, int n) {
  return vexa::detail::dot_w(x, w, n);
}

// The weight enters squared, unlike in dot_w: x = 1+i with w2 = 2 adds 4 * 2 = 8, not 4.
double vexa_dot_w2_complex(fftw_complex *x, const double *w2, int n) {
  const vexa::detail::complex *z = as_complex(x);
  return vexa::detail::accumulate(n, [z, w2](int k) { return w2_abs2(z[k], w2[k]); });
}

// Only w2 is squared: w = 3, w2 = 2 and |x|^2 = 5 add 3 * 20 = 60.
double vexa_dot_w_w2_complex(fftw_complex *x, const double *w, const double *w2, int n) {
  const vexa::detail::complex *z = as_complex(x);
  return vexa::detail::accumulate(n, [z, w, w2](int k) { return w[k] * w2_abs2(z[k], w2[k]); });
}

// The destination comes first. If x starts one entry after y in the same array, the forward loop
// spreads y[0] over all of x.
void vexa_cp_complex(fftw_complex *x, fftw_complex *y, int n) {
  vexa::detail::cp(as_complex(x), as_complex(y), n);
}

void vexa_cp_double(double *x, const double *y, int n) {
  vexa::detail::cp(x, y, n);
}

// Old values of x are never read, so x may be uninitialised.
void vexa_cp_a_complex(fftw_complex *x, double a, fftw_complex *y, int n) {
  vexa::detail::cp_a(as_complex(x), a, as_complex(y), n);
}

void vexa_cp_a_double(double *x, double a, const double *y, int n) {
  vexa::detail::cp_a(x, a, y, n);
}

void vexa_cp_w_complex(fftw_complex *x, const double *w, fftw_complex *y, int n) {
  vexa::detail::cp_w(as_complex(x), w, as_complex(y), n);
}

void vexa_cp_w_double(double *x, const double *w, const double *y, int n) {
  vexa::detail::cp_w(x, w, y, n);
}

// The factor scales the destination x, not y as in BLAS axpy: a = 2, x = 3, y = 1 gives 7.
void vexa_upd_axpy_complex(fftw_complex *x, double a, fftw_complex *y, int n) {
  vexa::detail::upd_axpy(as_complex(x), a, as_complex(y), n);
}

void vexa_upd_axpy_double(double *x, double a, const double *y, int n) {
  vexa::detail::upd_axpy(x, a, y, n);
}

// Here a scales y: a = 2, x = 3, y = 1 gives 5.
void vexa_upd_xpay_complex(fftw_complex *x, double a, fftw_complex *y, int n) {
  vexa::detail::upd_xpay(as_complex(x), a, as_complex(y), n);
}

void vexa_upd_xpay_double(double *x, double a, const double *y, int n) {
  vexa::detail::upd_xpay(x, a, y, n);
}

// x is read even when a = 0, so a NaN in it survives.
void vexa_upd_axpby_complex(fftw_complex *x, double a, fftw_complex *y, double b, int n) {
  vexa::detail::upd_axpby(as_complex(x), a, as_complex(y), b, n);
}

void vexa_upd_axpby_double(double *x, double a, const double *y, double b, int n) {
  vexa::detail::upd_axpby(x, a, y, b, n);
}

// Both a and w scale y: a = 2, w = 4, x = 3, y = 5 gives 3 + 8 * 5 = 43.
void vexa_upd_xpawy_complex(fftw_complex *x, double a, const double *w, fftw_complex *y, int n) {
  vexa::detail::upd_xpawy(as_complex(x), a, w, as_complex(y), n);
}

void vexa_upd_xpawy_double(double *x, double a, const double *w, const double *y, int n) {
  vexa::detail::upd_xpawy(x, a, w, y, n);
}

// Here a scales x and w scales y: the same numbers give 6 + 20 = 26.
void vexa_upd_axpwy_complex(fftw_complex *x, double a, const double *w, fftw_complex *y, int n) {
  vexa::detail::upd_axpwy(as_complex(x), a, w, as_complex(y), n);
}

void vexa_upd_axpwy_double(double *x, double a, const double *w, const double *y, int n) {
  vexa::detail::upd_axpwy(x, a, w, y, n);
}

}  // extern "C"
