// Vector kernels over double and complex double arrays, one template per
// operation. The exported _double / _complex routines and the iterative
// solvers call these.
//
// Every kernel is one pass over contiguous memory. A length n <= 0 is an empty
// vector. Copies and updates give the result of a plain loop in increasing k
// and allow x and y to be the same array; sums are accumulated in four
// interleaved partial sums (indices k mod 4) so that the compiler can keep
// them in vector lanes without reassociating a single running sum.
#pragma once

#include "util/complex.hpp"

namespace vexa::detail {

// Squared modulus, re*re + im*im for complex values, and w times it. The
// weighted form scales each factor pair as (w re) re so that it has the shape
// of the plain one: with w = 1 both round identically, also where the compiler
// fuses multiply and add.
inline double abs2(double x) {
  return x * x;
}
inline double abs2(const complex &z) {
  return z.real() * z.real() + z.imag() * z.imag();
}
inline double weighted_abs2(double w, double x) {
  return (w * x) * x;
}
inline double weighted_abs2(double w, const complex &z) {
  return (w * z.real()) * z.real() + (w * z.imag()) * z.imag();
}

// Element views of the public array types.
inline double *view(double *p) {
  return p;
}
inline const double *view(const double *p) {
  return p;
}
inline complex *view(fftw_complex *p) {
  return as_complex(p);
}

// sum_{k<n} term(k), in four interleaved partial sums.
template <typename Term>
double accumulate(int n, Term term) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += term(k);
    s1 += term(k + 1);
    s2 += term(k + 2);
    s3 += term(k + 3);
  }
  for (; k < n; ++k) s0 += term(k);
  return (s0 + s1) + (s2 + s3);
}

template <typename T>
double dot(const T *x, int n) {
  return accumulate(n, [x](int k) { return abs2(x[k]); });
}

template <typename T>
double dot_w(const T *x, const double *w, int n) {
  return accumulate(n, [x, w](int k) { return weighted_abs2(w[k], x[k]); });
}

template <typename T>
void cp(T *x, const T *y, int n) {
  for (int k = 0; k < n; ++k) x[k] = y[k];
}

template <typename T>
void cp_a(T *x, double a, const T *y, int n) {
  for (int k = 0; k < n; ++k) x[k] = a * y[k];
}

template <typename T>
void cp_w(T *x, const double *w, const T *y, int n) {
  for (int k = 0; k < n; ++k) x[k] = w[k] * y[k];
}

// x = a x + y
template <typename T>
void upd_axpy(T *x, double a, const T *y, int n) {
  for (int k = 0; k < n; ++k) x[k] = a * x[k] + y[k];
}

// x = x + a y
template <typename T>
void upd_xpay(T *x, double a, const T *y, int n) {
  for (int k = 0; k < n; ++k) x[k] = x[k] + a * y[k];
}

// x = a x + b y
template <typename T>
void upd_axpby(T *x, double a, const T *y, double b, int n) {
  for (int k = 0; k < n; ++k) x[k] = a * x[k] + b * y[k];
}

// x = x + a w y
template <typename T>
void upd_xpawy(T *x, double a, const double *w, const T *y, int n) {
  for (int k = 0; k < n; ++k) x[k] = x[k] + (a * w[k]) * y[k];
}

// x = a x + w y
template <typename T>
void upd_axpwy(T *x, double a, const double *w, const T *y, int n) {
  for (int k = 0; k < n; ++k) x[k] = a * x[k] + w[k] * y[k];
}

}  // namespace vexa::detail
