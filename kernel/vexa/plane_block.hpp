// The window step of a block of sorted three-dimensional nodes, plane by
// plane.
#pragma once

#include <cstddef>

#include "util/lanes.hpp"
#include "vexa/column_sums.hpp"
#include "vexa/grid_lines.hpp"
#include "vexa/pair_scatter.hpp"
#include "vexa/slab_ring.hpp"

namespace vexa::detail::core {

// Sorted three-dimensional nodes of one band, a few at a time, plane by
// plane. A node's support (L^3 points, 64 KB at L = 16) does not fit in the
// first-level cache, so node after node it would stream every line from the
// second level. Consecutive sorted nodes mostly share their planes and lines
// and differ in the start along the line; the block visits plane i0 of all
// its nodes before plane i0 + 1, so that one plane's lines are read from the
// second level once per block. A node's forward arithmetic is that of
// sum_by_planes; adjoint nodes are scattered as in band_kernel, or two at a
// time by scatter_pair_plane.
constexpr int plane_block = 16;

template <int LT, bool Adjoint>
inline void block_by_planes(const SlabRing<3> &ring, double *const *slab, const int (*starts)[3],
                            const double *rows, double *samples, int count, int n_last) {
  constexpr std::size_t row_block = 3 * static_cast<std::size_t>(LT);
  const std::size_t stride = ring.offset(1, 0);
  alignas(32) double wdup[plane_block][2 * LT];
  std::size_t first[plane_block];
  lane4 sums[plane_block];
  // Adjoint: node b is scattered together with node b + 1 when pair[b] > 0
  // (one plus half their shift, rounded up), alone when pair[b] is 0, and
  // with its predecessor when it is -1.
  int pair[plane_block] = {};
  int pair_slot[plane_block] = {};
  alignas(32) double pair_rows_of[plane_block / 2][2][pair_row_doubles<LT>];
  // Forward: the last row, shifted for runs that start at an odd point.
  alignas(32) double shifted[Adjoint ? 1 : plane_block][2 * LT + 4];
  for (int b = 0; b < count; ++b) {
    duplicate_weights(wdup[b], rows + b * row_block + 2 * LT, LT);
    first[b] = ring.offset(starts[b][1], starts[b][2]);
    sums[b] = splat4(0.0);
    if constexpr (!Adjoint)
      if (shifted_run<LT>(starts[b][2])) shifted_weights(shifted[b], wdup[b], LT);
  }
  if constexpr (Adjoint) {
    int slots = 0;
    for (int b = 0; b + 1 < count; ++b) {
      if (pair[b] != 0) continue;
      const int half = pair_half_shift<3>(starts[b], starts[b + 1], n_last);
      if (half < 0) continue;
      pair[b] = half + 1;
      pair[b + 1] = -1;
      pair_slot[b] = slots;
      const double *w_a = rows + b * row_block + 2 * LT;
      pair_rows<LT>(pair_rows_of[slots][0], pair_rows_of[slots][1], starts[b + 1][2] - starts[b][2],
                    w_a, w_a + row_block, samples + 2 * b, samples + 2 * b + 2);
      ++slots;
    }
  }
  constexpr int Q = LT / 2;
  for (int i0 = 0; i0 < LT; ++i0) {
    double *plane = slab[i0];
    for (int b = 0; b < count; ++b) {
      const double *w0 = rows + b * row_block;
      const double *w1 = w0 + LT;
      double *line = plane + first[b];
      if constexpr (Adjoint) {
        if (pair[b] > 0) {
          const double *v0 = w0 + row_block, *v1 = v0 + LT;
          scatter_pair_plane<LT, LT>(pair[b] - 1, line, stride, pair_rows_of[pair_slot[b]][0],
                                     pair_rows_of[pair_slot[b]][1], w0[i0], w1, v0[i0], v1);
          continue;
        }
        if (pair[b] < 0) continue;
        double *target = line;
        const double vr = samples[2 * b], vi = samples[2 * b + 1];
        for (int i1 = 0; i1 < LT; ++i1, target += stride) {
          const double weight = w0[i0] * w1[i1];
          const lane4 v{vr * weight, vi * weight, vr * weight, vi * weight};
#pragma GCC unroll 16
          for (int q = 0; q < Q; ++q)
            store4(target + 4 * q, load4(target + 4 * q) + v * load4(wdup[b] + 4 * q));
        }
      } else {
        const auto runs = [&](auto add) {
          for (int i1 = 0; i1 < LT; ++i1) add(line + stride * i1, w1[i1]);
        };
        if (shifted_run<LT>(starts[b][2]))
          sums[b] += splat4(w0[i0]) * plane_sum<LT, 1>(LT, runs, shifted[b], nullptr);
        else
          sums[b] += splat4(w0[i0]) * plane_sum<LT, 0>(LT, runs, wdup[b], nullptr);
      }
    }
  }
  if constexpr (!Adjoint)
    for (int b = 0; b < count; ++b) {
      samples[2 * b] = lane_re(sums[b]);
      samples[2 * b + 1] = lane_im(sums[b]);
    }
}

}  // namespace vexa::detail::core
