// Forward sums of one node, column by column: the runs of the support's
// lines are accumulated with their outer weights, and the last row is
// applied once at the end. In three dimensions the same is done plane by
// plane.
#pragma once

#include <cstring>

#include "util/lanes.hpp"

namespace vexa::detail::core {

// Forward sum over the lines of a node, done column-wise: the lines' runs are
// accumulated with their outer weights into L/2 vectors (registers when L is
// known at compile time), and the last row is applied once at the end:
//   f = sum_i w_last[i] (sum_lines weight * line[s + i]).
template <int LT>
struct Columns {
  static constexpr int Q = LT > 0 ? LT / 2 : 1;
  lane4 fixed[Q];
  double *runtime;  // 2L doubles when LT is 0
  int q_count;

  Columns(int L, double *storage) : runtime(storage), q_count(LT > 0 ? Q : L / 2) {
    if constexpr (LT > 0) {
      for (int q = 0; q < Q; ++q) fixed[q] = splat4(0.0);
    } else {
      for (int q = 0; q < q_count; ++q) store4(runtime + 4 * q, splat4(0.0));
    }
  }
  void add(const double *run, double weight) {
    const lane4 v = splat4(weight);
    if constexpr (LT > 0) {
#pragma GCC unroll 16
      for (int q = 0; q < Q; ++q) fixed[q] += v * load4(run + 4 * q);
    } else {
      for (int q = 0; q < q_count; ++q)
        store4(runtime + 4 * q, load4(runtime + 4 * q) + v * load4(run + 4 * q));
    }
  }
  lane4 apply(const double *wdup) const {
    lane4 a = splat4(0.0), b = splat4(0.0);
    for (int q = 0; q < q_count; ++q) {
      const lane4 column = LT > 0 ? fixed[q] : load4(runtime + 4 * q);
      if (q % 2)
        b += column * load4(wdup + 4 * q);
      else
        a += column * load4(wdup + 4 * q);
    }
    return a + b;
  }
};

// Forward sum of a three-dimensional node, plane by plane: the lines of
// plane i0 are summed column-wise with the middle row as weights, the last
// row is applied, and the plane sums are weighted with the first row:
//   f = sum_i0 w0[i0] sum_i wlast[i] sum_i1 w1[i1] g[i0, i1, s + i].
// for_each_plane(visit) calls visit(w0[i0], for_each_run) for every plane,
// where for_each_run(add) calls add(run, w1[i1]) for the plane's lines. All
// three-dimensional paths sum in this order, so that the visiting order of
// the nodes does not change a forward sample.
//
// A run that starts at an odd point s begins in the middle of a 32-byte
// vector, and every other vector load of it would cross a cache line. With
// the row length known at compile time such runs are summed from s - 1
// instead, over L + 2 points whose last row has a zero at each end (the
// zero weights add exact zeros): the loads are aligned for the price of one
// vector more per line. The caller guarantees that point s - 1 and s + L of
// the line are readable; for a wrapped run it gathers from s - 1.
template <int LT, int Shift, typename Runs>
inline lane4 plane_sum(int L, Runs for_each_run, const double *weights, double *scratch) {
  Columns<LT ? LT + 2 * Shift : 0> columns(L + 2 * Shift, scratch);
  for_each_run([&](const double *run, double w1) { columns.add(run - 2 * Shift, w1); });
  return columns.apply(weights);
}

// Whether a run starting at point s is summed from s - 1.
template <int LT>
inline bool shifted_run(int s) {
  return LT > 0 && (s & 1);
}

// The duplicated last row with a zero point before and after it.
inline void shifted_weights(double *shifted, const double *wdup, int L) {
  shifted[0] = shifted[1] = 0.0;
  std::memcpy(shifted + 2, wdup, sizeof(double) * 2 * L);
  shifted[2 * L + 2] = shifted[2 * L + 3] = 0.0;
}

template <int LT, typename Planes>
inline lane4 sum_by_planes(int L, int s, Planes for_each_plane, const double *wdup,
                           double *scratch) {
  lane4 sum = splat4(0.0);
  if (shifted_run<LT>(s)) {
    alignas(32) double shifted[2 * (LT > 0 ? LT : 1) + 4];
    shifted_weights(shifted, wdup, L);
    for_each_plane([&](double w0, auto for_each_run) {
      sum += splat4(w0) * plane_sum<LT, 1>(L, for_each_run, shifted, scratch);
    });
  } else {
    for_each_plane([&](double w0, auto for_each_run) {
      sum += splat4(w0) * plane_sum<LT, 0>(L, for_each_run, wdup, scratch);
    });
  }
  return sum;
}

}  // namespace vexa::detail::core
