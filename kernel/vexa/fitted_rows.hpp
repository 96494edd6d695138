// Window rows of a batch of nodes from the tolerance plan's fit, four nodes
// per Horner pass (independent chains keep the multiply-add units busy), and
// the straight node loop that uses them.
#pragma once

#include <cmath>
#include <cstddef>

#include "util/grid_cell.hpp"
#include "util/window_fit.hpp"
#include "vexa/node_kernels.hpp"
#include "vexa/prefetch.hpp"
#include "vexa/tolerance_window.hpp"
#include "vexa/window_pass.hpp"

namespace vexa::detail::core {

// rows + b Dim L + t L receives the row of node b in dimension t, from the
// node's offsets in its cells, fraction[b Dim + t] (cell_fraction).
template <int Dim>
inline void fitted_batch_rows(const WindowFit *const *fits, const double *fraction, int count,
                              int L, double *rows) {
  const std::size_t block = static_cast<std::size_t>(Dim) * L;
  for (int t = 0; t < Dim; ++t) {
    int b = 0;
    for (; b + 4 <= count; b += 4) {
      double f[4];
      double *w[4];
      for (int r = 0; r < 4; ++r) {
        f[r] = fraction[(b + r) * Dim + t];
        w[r] = rows + (b + r) * block + static_cast<std::size_t>(t) * L;
      }
      if (fits[t]->symmetric())
        fits[t]->rows4_symmetric(w, f);
      else
        fits[t]->rows4(w, f);
    }
    for (; b < count; ++b)
      fits[t]->row(rows + b * block + static_cast<std::size_t>(t) * L, fraction[b * Dim + t]);
  }
}

// Nodes in batches straight onto the grid (one dimension, or no ring): the
// batch's cells and rows first, then the node kernels.
constexpr int fitted_batch = 32;

template <int Dim, int LT, bool Adjoint>
void fitted_node_loop(const Pass<Dim> &pass, const WindowFit *const *fits, double *wdup,
                      double *scratch) {
  const vexa_plan *p = pass.p;
  const int M = pass.end, m = p->m;
  const int L = LT ? LT : pass.L;
  // Rows of up to 64 entries (WindowFit::max_length) per dimension.
  double rows[fitted_batch * Dim * WindowFit::max_length];
  double fraction[fitted_batch * Dim];
  int starts[fitted_batch][Dim];
  int nodes[fitted_batch];
  bool finite[fitted_batch];
  // The batch's samples: read (adjoint) in the loop that has no
  // dependencies between its iterations, so that their cache misses
  // overlap, and written (forward) back after the batch.
  double samples[2 * fitted_batch];
  const std::size_t block = static_cast<std::size_t>(Dim) * L;
  // The sorted copy of the nodes where there is one (then only the samples
  // are read out of order).
  const double *in_order = pass.in_order;
  for (int k0 = pass.begin; k0 < M; k0 += fitted_batch) {
    const int count = M - k0 < fitted_batch ? M - k0 : fitted_batch;
    for (int b = 0; b < count; ++b) {
      const int j = node_at(pass, k0 + b);
      if (k0 + b + fitted_batch < M) {
        const int ahead = node_at(pass, k0 + b + fitted_batch);
        prefetch_batch_node(pass, ahead, in_order != nullptr);
      }
      nodes[b] = j;
      finite[b] = true;
      if constexpr (Adjoint) {
        samples[2 * b] = pass.f[2 * static_cast<std::size_t>(j)];
        samples[2 * b + 1] = pass.f[2 * static_cast<std::size_t>(j) + 1];
      }
      const double *xj = in_order ? in_order + static_cast<std::size_t>(k0 + b) * Dim
                                  : p->x + static_cast<std::size_t>(j) * Dim;
      for (int t = 0; t < Dim; ++t) {
        const double x = xj[t];
        GridCell cell;
        const bool ok = grid_cell(x, pass.n[t], m, cell);
        finite[b] = finite[b] && ok;
        starts[b][t] = ok ? cell.start : 0;
        fraction[b * Dim + t] = ok ? cell_fraction(x, pass.n[t], m, cell) : 0.0;
      }
    }
    fitted_batch_rows<Dim>(fits, fraction, count, L, rows);
    if constexpr (Dim == 1)
      for (int b = 0; b < count && b < 8; ++b)
        if (starts[b][0] + L <= pass.n[0])
          prefetch_range(pass.g + 2 * static_cast<std::size_t>(starts[b][0]),
                         sizeof(double) * 2 * L);
    for (int b = 0; b < count; ++b) {
      double *sample = samples + 2 * b;
      if (!finite[b]) [[unlikely]] {
        skip_node<Adjoint>(sample);
        continue;
      }
      const double *w[Dim];
      for (int t = 0; t < Dim; ++t) w[t] = rows + b * block + static_cast<std::size_t>(t) * L;
      if constexpr (Dim == 1) {
        // The grid run of a node a few ahead (in natural order the runs are
        // anywhere in the line; the batch knows its starts).
        constexpr int ahead = 8;
        if (b + ahead < count && starts[b + ahead][0] + L <= pass.n[0])
          prefetch_range(pass.g + 2 * static_cast<std::size_t>(starts[b + ahead][0]),
                         sizeof(double) * 2 * L);
      }
      duplicate_weights(wdup, w[Dim - 1], L);
      node_kernel<Dim, LT, Adjoint>(pass, starts[b], w, wdup, sample, scratch);
    }
    if constexpr (!Adjoint) write_samples(pass, nodes, samples, count);
  }
}

}  // namespace vexa::detail::core
