// Adjoint scatter of two sorted neighbours whose supports share their lines,
// in one pass over the lines.
#pragma once

#include <cstddef>

#include "util/dispatch.hpp"
#include "util/lanes.hpp"

namespace vexa::detail::core {

constexpr int max_pair_half_shift = 3;  // pairs whose runs start up to 6 points apart

// Adjoint updates of one plane (Lines lines stride apart; one line in two
// dimensions) by two nodes whose supports share their lines and whose runs
// start delta <= 2E points apart: x and y hold the two last rows multiplied
// by the samples, laid over the union of the runs (L + 2E points, zeros
// outside each run), and every line is updated once with alpha x + beta y.
// The adjoint is bound by the loads and stores of the grid; this saves up
// to 40% of them.
template <int LT, int E, int Lines>
inline void scatter_pair_plane(double *target, std::size_t stride, const double *x_row,
                               const double *y_row, double a0, const double *a1, double b0,
                               const double *b1) {
  constexpr int Q = LT / 2 + E;
  lane4 x[Q], y[Q];
#pragma GCC unroll 16
  for (int q = 0; q < Q; ++q) x[q] = load4(x_row + 4 * q), y[q] = load4(y_row + 4 * q);
  for (int i1 = 0; i1 < Lines; ++i1, target += stride) {
    lane4 alpha, beta;
    if constexpr (Lines > 1) {
      alpha = splat4(a0 * a1[i1]);
      beta = splat4(b0 * b1[i1]);
    } else {
      alpha = splat4(a0);
      beta = splat4(b0);
    }
#pragma GCC unroll 16
    for (int q = 0; q < Q; ++q)
      store4(target + 4 * q, load4(target + 4 * q) + (alpha * x[q] + beta * y[q]));
  }
}

template <int LT, int Lines>
inline void scatter_pair_plane(int half_shift, double *target, std::size_t stride,
                               const double *x_row, const double *y_row, double a0,
                               const double *a1, double b0, const double *b1) {
  const auto scatter = [&](auto e) {
    scatter_pair_plane<LT, decltype(e)::value, Lines>(target, stride, x_row, y_row, a0, a1, b0, b1);
  };
  with_constant<0, max_pair_half_shift - 1>(half_shift, scatter,
                                            [&] { scatter(constant<max_pair_half_shift>{}); });
}

template <int LT>
constexpr int pair_row_doubles = 2 * (LT + 2 * max_pair_half_shift);

// Whether sorted nodes a and a + 1 (support starts sa, sb, in the last
// dimension s) can be scattered as a pair: same lines, runs at most 6
// points apart, and the union of the runs, rounded up to whole vectors,
// inside the padded line of n_last + L - 1 points. Returns half the shift
// rounded up, or -1.
template <int Dim>
inline int pair_half_shift(const int *sa, const int *sb, int n_last) {
  for (int t = 0; t + 1 < Dim; ++t)
    if (sa[t] != sb[t]) return -1;
  const int shift = sb[Dim - 1] - sa[Dim - 1];
  const int half = (shift + 1) / 2;
  if (shift < 0 || half > max_pair_half_shift || sa[Dim - 1] + 2 * half > n_last - 1) return -1;
  return half;
}

// The rows x = v_a w_a and y = v_b w_b (shifted) of a pair, over the union.
template <int LT>
inline void pair_rows(double *x_row, double *y_row, int shift, const double *w_a, const double *w_b,
                      const double *v_a, const double *v_b) {
  for (int i = 0; i < pair_row_doubles<LT>; ++i) x_row[i] = y_row[i] = 0.0;
  for (int i = 0; i < LT; ++i) {
    x_row[2 * i] = v_a[0] * w_a[i];
    x_row[2 * i + 1] = v_a[1] * w_a[i];
    y_row[2 * (i + shift)] = v_b[0] * w_b[i];
    y_row[2 * (i + shift) + 1] = v_b[1] * w_b[i];
  }
}

}  // namespace vexa::detail::core
