// The window step of sorted nodes through the ring in staged batches, with
// rows copied from the table (PRE_PSI) or evaluated from a tolerance plan's
// fit a batch at a time.
#pragma once

#include <cstddef>
#include <cstring>

#include "util/grid_cell.hpp"
#include "vexa/band_loop.hpp"
#include "vexa/fitted_rows.hpp"
#include "vexa/grid_lines.hpp"
#include "vexa/pair_scatter.hpp"
#include "vexa/plane_block.hpp"
#include "vexa/prefetch.hpp"
#include "vexa/slab_ring.hpp"
#include "vexa/tolerance_window.hpp"
#include "vexa/window_pass.hpp"

namespace vexa::detail::core {

// Removes the batch entries of nodes with a non-finite coordinate (start -1
// in some dimension) and returns the new count; their forward samples are
// NaN, and they add nothing to the adjoint.
template <int Dim, bool Adjoint>
int drop_non_finite(const Pass<Dim> &pass, int count, int (*starts)[Dim], double *rows,
                    double *samples, int *nodes) {
  const std::size_t block = static_cast<std::size_t>(Dim) * pass.L;
  int kept = 0;
  for (int b = 0; b < count; ++b) {
    bool finite = true;
    for (int t = 0; t < Dim; ++t) finite = finite && starts[b][t] >= 0;
    if (!finite) {
      if constexpr (!Adjoint) {
        pass.f[2 * static_cast<std::size_t>(nodes[b])] = nan_sample;
        pass.f[2 * static_cast<std::size_t>(nodes[b]) + 1] = nan_sample;
      }
      continue;
    }
    if (kept != b) {
      for (int t = 0; t < Dim; ++t) starts[kept][t] = starts[b][t];
      std::memmove(rows + kept * block, rows + b * block, sizeof(double) * block);
      samples[2 * kept] = samples[2 * b];
      samples[2 * kept + 1] = samples[2 * b + 1];
      nodes[kept] = nodes[b];
    }
    ++kept;
  }
  return kept;
}

// Stored rows of sorted nodes sit at scattered places of the table. The
// nodes are taken in batches: one loop with no dependencies between its
// iterations copies the batch's coordinates, rows and (adjoint) samples
// into a small contiguous buffer, so that their cache misses overlap, while
// the next batch is prefetched; then the batch is computed from the buffer.
// A tolerance plan without a table (fits not null) evaluates the batch's
// rows from its window's fit instead of copying them.
constexpr int stage_batch = 32;
template <int Dim, int LT, bool Adjoint>
void staged_band_loop(const Pass<Dim> &pass, SlabRing<Dim> &ring, double **slab, double *wdup,
                      double *scratch, const WindowFit *const *fits = nullptr) {
  const vexa_plan *p = pass.p;
  const int M = pass.end, m = p->m;
  constexpr std::size_t row_block = static_cast<std::size_t>(Dim) * LT;
  double rows[stage_batch * row_block];
  double coordinates[stage_batch * Dim];
  double samples[2 * stage_batch];
  int nodes[stage_batch];
  int band = -1;
  // The fit's plans read the sorted copy of the nodes where there is one.
  const double *in_order = fits ? pass.in_order : nullptr;
  for (int k0 = pass.begin; k0 < M; k0 += stage_batch) {
    int count = M - k0 < stage_batch ? M - k0 : stage_batch;
    for (int b = 0; b < count; ++b) {
      const int j = node_at(pass, k0 + b);
      if (k0 + b + stage_batch < M) {
        const int ahead = node_at(pass, k0 + b + stage_batch);
        prefetch_batch_node(pass, ahead, in_order != nullptr);
        if (!fits)
          prefetch_range(p->psi + static_cast<std::size_t>(ahead) * row_block,
                         sizeof(double) * row_block);
      }
      nodes[b] = j;
      const double *xj = in_order ? in_order + static_cast<std::size_t>(k0 + b) * Dim
                                  : p->x + static_cast<std::size_t>(j) * Dim;
      for (int t = 0; t < Dim; ++t) coordinates[b * Dim + t] = xj[t];
      if (!fits)
        std::memcpy(rows + b * row_block, p->psi + static_cast<std::size_t>(j) * row_block,
                    sizeof(double) * row_block);
      if constexpr (Adjoint) {
        samples[2 * b] = pass.f[2 * static_cast<std::size_t>(j)];
        samples[2 * b + 1] = pass.f[2 * static_cast<std::size_t>(j) + 1];
      }
    }
    int starts[stage_batch][Dim];
    bool all_finite = true;
    for (int b = 0; b < count; ++b)
      for (int t = 0; t < Dim; ++t) {
        GridCell cell;
        const bool finite = grid_cell(coordinates[b * Dim + t], pass.n[t], m, cell);
        starts[b][t] = finite ? cell.start : -1;
        all_finite = all_finite && finite;
        // The fit takes the offset in the cell.
        if (fits)
          coordinates[b * Dim + t] =
              finite ? cell_fraction(coordinates[b * Dim + t], pass.n[t], m, cell) : 0.0;
      }
    if (fits) fitted_batch_rows<Dim>(fits, coordinates, count, LT, rows);
    if (!all_finite) [[unlikely]]
      count = drop_non_finite<Dim, Adjoint>(pass, count, starts, rows, samples, nodes);
    for (int b = 0; b < count;) {
      if (starts[b][0] != band) {
        ring.template enter<Adjoint>(starts[b][0], slab);
        band = starts[b][0];
      }
      if constexpr (Dim == 3) {
        int end = b + 1;
        while (end < count && end - b < plane_block && starts[end][0] == band) ++end;
        block_by_planes<LT, Adjoint>(ring, slab, starts + b, rows + b * row_block, samples + 2 * b,
                                     end - b, pass.n[2]);
        b = end;
      } else {
        const double *w[Dim];
        for (int t = 0; t < Dim; ++t)
          w[t] = rows + b * row_block + static_cast<std::size_t>(t) * LT;
        if constexpr (Adjoint) {
          const int half =
              b + 1 < count ? pair_half_shift<2>(starts[b], starts[b + 1], pass.n[1]) : -1;
          if (half >= 0) {
            alignas(32) double x_row[pair_row_doubles<LT>], y_row[pair_row_doubles<LT>];
            pair_rows<LT>(x_row, y_row, starts[b + 1][1] - starts[b][1], w[1], w[1] + row_block,
                          samples + 2 * b, samples + 2 * b + 2);
            const std::size_t first = ring.offset(0, starts[b][1]);
            const double *w_b = w[0] + row_block;
            for (int i0 = 0; i0 < LT; ++i0)
              scatter_pair_plane<LT, 1>(half, slab[i0] + first, 0, x_row, y_row, w[0][i0], nullptr,
                                        w_b[i0], nullptr);
            b += 2;
            continue;
          }
        }
        duplicate_weights(wdup, w[Dim - 1], LT);
        band_kernel<Dim, LT, Adjoint>(ring, slab, LT, starts[b], w, wdup, samples + 2 * b, scratch);
        ++b;
      }
    }
    if constexpr (!Adjoint) write_samples(pass, nodes, samples, count);
  }
}

}  // namespace vexa::detail::core
