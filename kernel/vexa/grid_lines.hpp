// Inner loops of the window step along one grid line of the last dimension.
//
// A node's support in the last dimension is the run s ... s+L-1 of the line
// (L = 2m+2), or, when it passes the end of the line, the runs s ... n-1 and
// 0 ... s+L-1-n. Complex values are interleaved (re, im), so a contiguous run
// of L points is 2L doubles, L/2 four-lane vectors (L is even). The weights
// are handed over duplicated (w0, w0, w1, w1, ...) to match that layout.
#pragma once

#include <cstring>

#include "util/lanes.hpp"

namespace vexa::detail::core {

// Duplicates the L weights of a row for the interleaved layout.
inline void duplicate_weights(double *wdup, const double *w, int L) {
  for (int i = 0; i < L; ++i) wdup[2 * i] = wdup[2 * i + 1] = w[i];
}

// Sum of w[i] g[s+i] over the node's support on one line, as a lane4 whose
// lanes (0 + 2, 1 + 3) hold (re, im). LT is L when known at compile time,
// else 0. Three accumulators break the dependency chain of the additions.
template <int LT>
inline lane4 line_sum(const double *line, int s, int n, int L_runtime, const double *w,
                      const double *wdup) {
  const int L = LT ? LT : L_runtime;
  if (s + L <= n) {
    const double *g = line + 2 * s;
    lane4 a[3] = {splat4(0.0), splat4(0.0), splat4(0.0)};
#pragma GCC unroll 16
    for (int q = 0; q < L / 2; ++q) a[q % 3] += load4(g + 4 * q) * load4(wdup + 4 * q);
    return a[0] + a[1] + a[2];
  }
  double re = 0.0, im = 0.0;
  const int first = n - s;
  for (int i = 0; i < first; ++i) {
    re += w[i] * line[2 * (s + i)];
    im += w[i] * line[2 * (s + i) + 1];
  }
  for (int i = first; i < L; ++i) {
    re += w[i] * line[2 * (i - first)];
    im += w[i] * line[2 * (i - first) + 1];
  }
  return lane4{re, im, 0.0, 0.0};
}

// Adds (vr, vi) w[i] to g[s+i] over the node's support on one line.
template <int LT>
inline void line_add(double *line, int s, int n, int L_runtime, const double *w, const double *wdup,
                     double vr, double vi) {
  const int L = LT ? LT : L_runtime;
  if (s + L <= n) {
    double *g = line + 2 * s;
    const lane4 v{vr, vi, vr, vi};
    for (int q = 0; q < L / 2; ++q) store4(g + 4 * q, load4(g + 4 * q) + v * load4(wdup + 4 * q));
    return;
  }
  const int first = n - s;
  for (int i = 0; i < first; ++i) {
    line[2 * (s + i)] += vr * w[i];
    line[2 * (s + i) + 1] += vi * w[i];
  }
  for (int i = first; i < L; ++i) {
    line[2 * (i - first)] += vr * w[i];
    line[2 * (i - first) + 1] += vi * w[i];
  }
}

}  // namespace vexa::detail::core
