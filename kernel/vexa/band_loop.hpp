// The window step of sorted nodes in two and three dimensions through a
// ring of slabs (see slab_ring.hpp): no run wraps inside a slab.
#pragma once

#include <cstddef>

#include "util/lanes.hpp"
#include "vexa/column_sums.hpp"
#include "vexa/grid_lines.hpp"
#include "vexa/node_kernels.hpp"
#include "vexa/node_rows.hpp"
#include "vexa/prefetch.hpp"
#include "vexa/slab_ring.hpp"
#include "vexa/window_pass.hpp"
#include "vexa/window_rows.hpp"

namespace vexa::detail::core {

// The same over the slabs of a ring (slab[i] for support row i), where no
// run wraps.
template <int Dim, int LT, bool Adjoint>
inline void band_kernel(const SlabRing<Dim> &ring, double *const *slab, int L_runtime,
                        const int *start, const double *const *w, const double *wdup,
                        double *sample, double *scratch) {
  const int L = LT ? LT : L_runtime;
  const int s = start[Dim - 1];
  if constexpr (Dim == 3 && !Adjoint) {
    const std::size_t stride = ring.offset(1, 0);
    const lane4 sum = sum_by_planes<LT>(
        L, s,
        [&](auto visit_plane) {
          for (int i0 = 0; i0 < L; ++i0) {
            const double *first = slab[i0] + ring.offset(start[1], s);
            visit_plane(w[0][i0], [&](auto add) {
              for (int i1 = 0; i1 < L; ++i1) add(first + stride * i1, w[1][i1]);
            });
          }
        },
        wdup, scratch);
    sample[0] = lane_re(sum);
    sample[1] = lane_im(sum);
    return;
  }
  contiguous_kernel<LT, Adjoint>(
      L,
      [&](auto visit) {
        for (int i0 = 0; i0 < L; ++i0) {
          if constexpr (Dim == 2) {
            visit(slab[i0] + ring.offset(0, s), w[0][i0]);
          } else {
            double *first = slab[i0] + ring.offset(start[1], s);
            const std::size_t stride = ring.offset(1, 0);
            const double w0 = w[0][i0];
            for (int i1 = 0; i1 < L; ++i1) visit(first + stride * i1, w0 * w[1][i1]);
          }
        }
      },
      wdup, sample, scratch);
}

// Sorted nodes whose rows come from WindowRows, one at a time; the ring
// enters a new band when the first support row changes.
template <int Dim, int LT, bool Adjoint>
void band_loop(const Pass<Dim> &pass, SlabRing<Dim> &ring, double **slab, const WindowRows &rows,
               double *buffer, double *wdup, double *scratch) {
  const int L = LT ? LT : pass.L;
  int start[Dim];
  const double *w[Dim];
  int band = -1;
  for (int k = pass.begin; k < pass.end; ++k) {
    const int j = node_rows<Dim, Adjoint>(pass, rows, k, L, start, w, buffer);
    if (j < 0) continue;
    if (start[0] != band) {
      ring.template enter<Adjoint>(start[0], slab);
      band = start[0];
    }
    duplicate_weights(wdup, w[Dim - 1], L);
    band_kernel<Dim, LT, Adjoint>(ring, slab, L, start, w, wdup,
                                  pass.f + 2 * static_cast<std::size_t>(j), scratch);
  }
}

}  // namespace vexa::detail::core
