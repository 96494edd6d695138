// Relative error measures of a vector x against a reference y. A null y
// means "no reference": the numerator then measures x itself. Denominators
// are not guarded, so a zero or empty x gives the IEEE quotient (NaN or
// +infinity). The complex modulus is hypot(re, im); the l2 sums use
// re*re + im*im.
#include <algorithm>
#include <cmath>

#include "util/vector.hpp"
#include "vexa.h"

namespace {

using vexa::detail::abs2;
using vexa::detail::complex;

inline double modulus(double x) {
  return std::fabs(x);
}
inline double modulus(const complex &z) {
  return std::hypot(z.real(), z.imag());
}

template <typename T>
double max_modulus(const T *x, int n) {
  double m = 0.0;
  for (int k = 0; k < n; ++k) m = std::max(m, modulus(x[k]));
  return m;
}

template <typename T>
double max_difference(const T *x, const T *y, int n) {
  if (y == nullptr) return max_modulus(x, n);
  double m = 0.0;
  for (int k = 0; k < n; ++k) m = std::max(m, modulus(x[k] - y[k]));
  return m;
}

template <typename T>
double sum_modulus(const T *z, int m) {
  return vexa::detail::accumulate(m, [z](int j) { return modulus(z[j]); });
}

template <typename T>
double l_infty(const T *x, const T *y, int n) {
  return max_difference(x, y, n) / max_modulus(x, n);
}

template <typename T>
double l_infty_1(const T *x, const T *y, int n, const T *z, int m) {
  return max_difference(x, y, n) / sum_modulus(z, m);
}

template <typename T>
double l_2(const T *x, const T *y, int n) {
  const double norm = std::sqrt(vexa::detail::dot(x, n));
  if (y == nullptr) return norm / norm;
  const double difference =
      std::sqrt(vexa::detail::accumulate(n, [x, y](int k) { return abs2(x[k] - y[k]); }));
  return difference / norm;
}

// A null fftw_complex* stays a null complex*.
inline const complex *optional_view(fftw_complex *p) {
  return p ? vexa::detail::as_complex(p) : nullptr;
}

}  // namespace

extern "C" {

double vexa_error_l_infty_complex(fftw_complex *x, fftw_complex *y, int n) {
  return l_infty(optional_view(x), optional_view(y), n);
}

double vexa_error_l_infty_double(const double *x, const double *y, int n) {
  return l_infty(x, y, n);
}

double vexa_error_l_infty_1_complex(fftw_complex *x, fftw_complex *y, int n, fftw_complex *z,
                                    int m) {
  return l_infty_1(optional_view(x), optional_view(y), n, optional_view(z), m);
}

double vexa_error_l_infty_1_double(const double *x, const double *y, int n, const double *z,
                                   int m) {
  return l_infty_1(x, y, n, z, m);
}

double vexa_error_l_2_complex(fftw_complex *x, fftw_complex *y, int n) {
  return l_2(optional_view(x), optional_view(y), n);
}

double vexa_error_l_2_double(const double *x, const double *y, int n) {
  return l_2(x, y, n);
}

}  // extern "C"
