// The library's complex type inside C++ code. fftw_complex (double[2], real
// part first) and std::complex<double> have the same layout, which the C++
// standard guarantees for array-like access; this is the one place that
// reinterprets one as the other.
#pragma once

#include <complex>
#include <numbers>

#include "vexa.h"

namespace vexa::detail {

using complex = std::complex<double>;

inline complex *as_complex(fftw_complex *p) {
  return reinterpret_cast<complex *>(p);
}
inline const complex *as_complex(const fftw_complex *p) {
  return reinterpret_cast<const complex *>(p);
}
inline fftw_complex *as_fftw(complex *p) {
  return reinterpret_cast<fftw_complex *>(p);
}

// The library's constants, from <numbers> (2 pi is exact: doubling only
// changes the exponent).
constexpr double pi = std::numbers::pi;
constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double inv_pi = std::numbers::inv_pi;
constexpr double inv_sqrt_pi = std::numbers::inv_sqrtpi;

}  // namespace vexa::detail
