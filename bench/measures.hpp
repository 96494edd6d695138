// Small figures shared by the benchmark programs: the median of repeated
// timings, the relative l2 error of interleaved complex values and the exact
// unit exp(sign 2 pi i k.x) of the reference sums.
#pragma once

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

// The median (the mean of the middle two for an even count; 0 for none).
inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

// ||fast - exact|| / ||exact|| over count complex values, fast given as
// interleaved real and imaginary parts.
inline double relative_error(const double *fast, const fftw_complex *exact, int count) {
  double num = 0.0, den = 0.0;
  for (int i = 0; i < count; ++i) {
    const double dr = fast[2 * i] - exact[i][0], di = fast[2 * i + 1] - exact[i][1];
    num += dr * dr + di * di;
    den += exact[i][0] * exact[i][0] + exact[i][1] * exact[i][1];
  }
  return std::sqrt(num / den);
}

// exp(sign 2 pi i k.x) with k.x reduced modulo 1 before scaling: k_t x_t is
// split into its double product and the exact rounding error of that product.
inline std::complex<double> exact_unit(int d, const int *k, const double *x, double sign) {
  double frac = 0.0;
  for (int t = 0; t < d; ++t) {
    const double p = k[t] * x[t];
    const double e = std::fma(static_cast<double>(k[t]), x[t], -p);
    frac += (p - std::floor(p)) + e;
  }
  const double phase = 6.283185307179586 * (frac - std::floor(frac));
  return {std::cos(phase), sign * std::sin(phase)};
}
