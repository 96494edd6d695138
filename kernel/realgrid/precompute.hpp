// Precomputation of the node-dependent window tables (and of the
// interpolation table) of the real-grid transforms. Each routine fills its
// table only when the plan holds it: the tables of the other flags have
// other sizes, and without a window (m < 0) or a dimension the tables have
// no entries.
#pragma once

#include <cmath>
#include <cstddef>

#include "realgrid/fold.hpp"
#include "realgrid/grid.hpp"
#include "realgrid/rows.hpp"
#include "util/plan_tables.hpp"
#include "util/scratch.hpp"
#include "vexa.h"

namespace vexa::detail::realgrid {

template <class Grid>
void precompute_psi(typename Grid::plan_type *p) {
  if (!holds_window_table(p, PRE_PSI)) return;
  store_rows(p, [p](int t) { return period<Grid>(p->n[t]); });
}

template <class Grid>
void precompute_fg_psi(typename Grid::plan_type *p) {
  if (!holds_window_table(p, PRE_FG_PSI)) return;
  const int d = p->d;
  for (int t = 0; t < d; ++t) {
    const int L = period<Grid>(p->n[t]);
    for (int j = 0; j < p->M_total; ++j) {
      const std::size_t at = static_cast<std::size_t>(j) * d + t;
      const NodeWindow node = node_window(p->x[at], L, p->m);
      p->psi[2 * at] = window_from_distance(node.y, p->m, p->b[t]);
      p->psi[2 * at + 1] = window_factor_growth(node.y, p->b[t]);
    }
  }
}

// Entry i of row t is the window at distance i (m+2)/K grid units.
template <class Grid>
void precompute_lin_psi(typename Grid::plan_type *p) {
  if (!holds_window_table(p, PRE_LIN_PSI)) return;
  const int K = p->K;
  for (int t = 0; t < p->d; ++t)
    window_interpolation_table(p->psi + static_cast<std::size_t>(t) * (K + 1), K, p->m, p->b[t]);
}

// Every node stores the (2m+2)^d products of its window values, signed on the
// sine grid and 0 on its zeros, in window order (last dimension fastest),
// with the folded linear grid index of each (digit 0 on a zero, so every
// index lies inside the grid).
template <class Grid>
void precompute_full_psi(typename Grid::plan_type *p) {
  if (!holds_window_table(p, PRE_FULL_PSI)) return;
  const int d = p->d, width = 2 * p->m + 2;
  const std::size_t dims = static_cast<std::size_t>(d);
  const std::size_t row_size = dims * width;
  Scratch<double> factor(row_size);
  Scratch<int> digit(row_size);
  Scratch<double, 256> sign(static_cast<std::size_t>(width));
  Scratch<int, 256> stride(dims), offset(dims);
  Scratch<double, 256> product(dims + 1);
  Scratch<int, 256> index(dims + 1);
  grid_strides(p, stride.data());
  const EvaluatedRows rows{p->m, width, p->b};
  int node_entries = 1;
  for (int t = 0; t < d; ++t) node_entries *= width;

  std::size_t e = 0;
  for (int j = 0; j < p->M_total; ++j) {
    for (int t = 0; t < d; ++t) {
      const NodeWindow node =
          node_window(p->x[static_cast<std::size_t>(j) * d + t], period<Grid>(p->n[t]), p->m);
      double *f = factor.data() + static_cast<std::size_t>(t) * width;
      int *g = digit.data() + static_cast<std::size_t>(t) * width;
      rows(j, t, node, f);
      walk_window<Grid::odd>(node.u, Grid::last_position(p->n[t]), width, g, sign.data());
      for (int l = 0; l < width; ++l) {
        f[l] *= sign[l];
        g[l] = (g[l] < 0 ? 0 : g[l]) * stride[t];
      }
    }
    // Odometer over the offsets; a carry into dimension t recomputes the
    // partial products and indices of dimensions t .. d-1 only.
    product[0] = 1.0;
    index[0] = 0;
    for (int t = 0; t < d; ++t) {
      offset[t] = 0;
      product[t + 1] = product[t] * factor[static_cast<std::size_t>(t) * width];
      index[t + 1] = index[t] + digit[static_cast<std::size_t>(t) * width];
    }
    for (;;) {
      p->psi[e] = product[d];
      p->psi_grid_index[e] = index[d];
      ++e;
      int t = d - 1;
      while (t >= 0 && ++offset[t] == width) offset[t--] = 0;
      if (t < 0) break;
      for (; t < d; ++t) {
        const std::size_t at = static_cast<std::size_t>(t) * width + offset[t];
        product[t + 1] = product[t] * factor[at];
        index[t + 1] = index[t] + digit[at];
      }
    }
    p->psi_node_count[j] = node_entries;
  }
}

template <class Grid>
void precompute_one_psi(typename Grid::plan_type *p) {
  precompute_psi<Grid>(p);
  precompute_full_psi<Grid>(p);
  precompute_fg_psi<Grid>(p);
  precompute_lin_psi<Grid>(p);
}

}  // namespace vexa::detail::realgrid
