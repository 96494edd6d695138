// A measured error floor per bandwidth (the rounding of a polynomial stage,
// say), read between and beyond its measured bandwidths.
#pragma once

#include <cmath>

namespace vexa::detail {

struct MeasuredError {
  int N;
  double error;
};

// The error at N of a table sorted by N: below the first bandwidth the
// first error; log-linear in log N between two; beyond the last growing as
// N^2 (a stage whose rounding grows with the bandwidth, conservatively).
template <int count>
double measured_floor(const MeasuredError (&f)[count], int N) {
  if (N <= f[0].N) return f[0].error;
  const MeasuredError &last = f[count - 1];
  if (N > last.N) {
    const double ratio = static_cast<double>(N) / last.N;
    return last.error * ratio * ratio;
  }
  int s = 0;
  while (f[s + 1].N < N) ++s;
  const double t = std::log(static_cast<double>(N) / f[s].N) /
                   std::log(static_cast<double>(f[s + 1].N) / f[s].N);
  return std::exp((1.0 - t) * std::log(f[s].error) + t * std::log(f[s + 1].error));
}

}  // namespace vexa::detail
