// Window tables of the core plan, filled after the nodes are known. The
// node-dependent tables are addressed by node index j, whatever the order in
// which the transforms later visit the nodes.
#include <cmath>
#include <cstddef>
#include <optional>

#include "util/grid_cell.hpp"
#include "util/plan_tables.hpp"
#include "util/window.hpp"
#include "util/window_fit.hpp"
#include "vexa.h"
#include "vexa/node_order.hpp"
#include "vexa/support_walk.hpp"
#include "vexa/tolerance_window.hpp"

namespace {

using vexa::detail::Scratch;
using vexa::detail::WindowFit;

void sort_if_asked(vexa_plan *p) {
  if ((p->flags & SORT_NODES) && p->sorted_index) vexa::detail::sort_plan_nodes(p);
}

// n_t x_{j,t}, the support start u = floor(n_t x_{j,t}) - m and u wrapped
// into the grid (0 for a coordinate that is not finite).
struct Scaled {
  double nx;
  double u;
  int start;
  bool placed;  // false for a coordinate that is not finite
};

inline Scaled scaled_node(const vexa_plan *p, int j, int t) {
  vexa::detail::GridCell cell;
  const bool placed =
      vexa::detail::grid_cell(p->x[static_cast<std::size_t>(j) * p->d + t], p->n[t], p->m, cell);
  return {cell.nx, cell.first, cell.start, placed};
}

// Rows from the fitted polynomial, four nodes at a time, written in table
// order (node by node), from the rounded product n x as they always were.
void fitted_rows(vexa_plan *plan, const WindowFit *const *fits) {
  const int d = plan->d;
  const int M = plan->M_total;
  const std::size_t L = static_cast<std::size_t>(2 * plan->m + 2);
  int j = 0;
  for (; j + 4 <= M; j += 4) {
    for (int t = 0; t < d; ++t) {
      double f[4];
      double *w[4];
      for (int r = 0; r < 4; ++r) {
        const double nx = plan->n[t] * plan->x[static_cast<std::size_t>(j + r) * d + t];
        f[r] = nx - std::floor(nx);
        w[r] = plan->psi + (static_cast<std::size_t>(j + r) * d + t) * L;
      }
      fits[t]->rows4(w, f);
    }
  }
  for (; j < M; ++j)
    for (int t = 0; t < d; ++t) {
      const double nx = plan->n[t] * plan->x[static_cast<std::size_t>(j) * d + t];
      fits[t]->row(plan->psi + (static_cast<std::size_t>(j) * d + t) * L, nx - std::floor(nx));
    }
}

}  // namespace

extern "C" {

void vexa_precompute_lin_psi(vexa_plan *plan) {
  if (!vexa::detail::holds_window_table(plan, PRE_LIN_PSI)) return;
  const std::size_t row = static_cast<std::size_t>(plan->K) + 1;
  for (int t = 0; t < plan->d; ++t)
    vexa::detail::window_interpolation_table(plan->psi + t * row, plan->K, plan->m, plan->b[t]);
}

void vexa_precompute_fg_psi(vexa_plan *plan) {
  if (!vexa::detail::holds_window_table(plan, PRE_FG_PSI)) return;
  sort_if_asked(plan);
  const int d = plan->d;
  for (int t = 0; t < d; ++t) {
    for (int j = 0; j < plan->M_total; ++j) {
      const Scaled s = scaled_node(plan, j, t);
      const double a = s.nx - static_cast<double>(s.u);
      double *entry = plan->psi + 2 * (static_cast<std::size_t>(j) * d + t);
      entry[0] = vexa::detail::window_from_distance(a, plan->m, plan->b[t]);
      entry[1] = vexa::detail::window_factor_growth(a, plan->b[t]);
    }
  }
}

// The rows are those of the window formula up to rounding: a polynomial fit
// per dimension (dimensions with the same shape share one), evaluated for
// all entries of a row at once. Without a valid fit, the formula itself.
void vexa_precompute_psi(vexa_plan *plan) {
  if (!vexa::detail::holds_window_table(plan, PRE_PSI)) return;
  sort_if_asked(plan);
  const int d = plan->d;
  const int L = 2 * plan->m + 2;
  if (plan->window) {
    vexa::detail::core::fitted_table_rows(plan->x, plan->M_total, plan->d, plan->n, plan->m,
                                          vexa::detail::core::tolerance_window(plan)->shape.fit,
                                          plan->psi);
    return;
  }
  if (d >= 1 && d <= 3 && plan->M_total > 0) {
    std::optional<WindowFit> storage[3];
    const WindowFit *fits[3];
    bool valid = true;
    for (int t = 0; t < d; ++t) {
      fits[t] = nullptr;
      for (int s = 0; s < t; ++s)
        if (plan->b[s] == plan->b[t]) fits[t] = fits[s];
      if (!fits[t]) {
        fits[t] = &storage[t].emplace(plan->m, plan->b[t]);
        valid = valid && fits[t]->valid();
      }
    }
    if (valid) {
      fitted_rows(plan, fits);
      return;
    }
  }
  for (int t = 0; t < d; ++t) {
    for (int j = 0; j < plan->M_total; ++j) {
      const Scaled s = scaled_node(plan, j, t);
      vexa::detail::window_row(plan->psi + (static_cast<std::size_t>(j) * d + t) * L, s.nx, s.u, L,
                               plan->m, plan->b[t]);
    }
  }
}

void vexa_precompute_full_psi(vexa_plan *plan) {
  if (!vexa::detail::holds_window_table(plan, PRE_FULL_PSI)) return;
  sort_if_asked(plan);
  const int d = plan->d;
  const int L = 2 * plan->m + 2;
  Scratch<double> row_storage(static_cast<std::size_t>(d) * L);
  Scratch<const double *> rows(static_cast<std::size_t>(d));
  Scratch<int> first(static_cast<std::size_t>(d));
  std::size_t per_node = 1;
  for (int t = 0; t < d; ++t) per_node *= static_cast<std::size_t>(L);
  for (int j = 0; j < plan->M_total; ++j) {
    bool placed = true;
    for (int t = 0; t < d; ++t) {
      const Scaled s = scaled_node(plan, j, t);
      double *w = row_storage.data() + static_cast<std::size_t>(t) * L;
      vexa::detail::window_row(w, s.nx, s.u, L, plan->m, plan->b[t]);
      rows.data()[t] = w;
      first.data()[t] = s.start;
      placed = placed && s.placed;
    }
    // A NaN or infinite node stores no entries: it touches no grid point.
    const std::size_t node_start = per_node * static_cast<std::size_t>(j);
    std::size_t e = node_start;
    if (placed)
      vexa::detail::core::walk_support(d, L, rows.data(), first.data(), plan->n,
                                       [&](int grid_index, double weight) {
                                         plan->psi[e] = weight;
                                         plan->psi_grid_index[e] = grid_index;
                                         ++e;
                                       });
    plan->psi_node_count[j] = static_cast<int>(e - node_start);
  }
}

void vexa_precompute_one_psi(vexa_plan *plan) {
  // A tolerance plan without a table evaluates its window at every run and
  // keeps the node order of the last precomputation.
  if (plan->window && !(plan->flags & vexa::detail::window_table_flags)) {
    if ((plan->flags & SORT_NODES) && plan->sorted_index)
      vexa::detail::core::sort_sorted_nodes(plan);
    else
      vexa::detail::core::copy_sorted_nodes(plan);
  }
  if (plan->flags & PRE_LIN_PSI) vexa_precompute_lin_psi(plan);
  if (plan->flags & PRE_FG_PSI) vexa_precompute_fg_psi(plan);
  if (plan->flags & PRE_PSI) vexa_precompute_psi(plan);
  if (plan->flags & PRE_FULL_PSI) vexa_precompute_full_psi(plan);
}

}  // extern "C"
