// Window tables of the core plan, filled after the nodes are known. The
// node-dependent tables are addressed by node index j, whatever the order in
// which the transforms later visit the nodes.
#include <cmath>
#include <cstddef>

#include "util/window.hpp"
#include "vexa.h"
#include "vexa/node_order.hpp"
#include "vexa/support_walk.hpp"

namespace {

using vexa::detail::Scratch;

void sort_if_asked(vexa_plan *p) {
  if (p->flags & SORT_NODES) vexa::detail::sort_plan_nodes(p);
}

// n_t x_{j,t} and the support start u = floor(n_t x_{j,t}) - m.
struct Scaled {
  double nx;
  int u;
};

inline Scaled scaled_node(const vexa_plan *p, int j, int t) {
  const double nx = p->n[t] * p->x[static_cast<std::size_t>(j) * p->d + t];
  return {nx, static_cast<int>(std::floor(nx)) - p->m};
}

}  // namespace

extern "C" {

void vexa_precompute_lin_psi(vexa_plan *plan) {
  const std::size_t row = static_cast<std::size_t>(plan->K) + 1;
  for (int t = 0; t < plan->d; ++t)
    vexa::detail::window_interpolation_table(plan->psi + t * row, plan->K, plan->m,
                                             plan->b[t]);
}

void vexa_precompute_fg_psi(vexa_plan *plan) {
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

void vexa_precompute_psi(vexa_plan *plan) {
  sort_if_asked(plan);
  const int d = plan->d;
  const int L = 2 * plan->m + 2;
  for (int t = 0; t < d; ++t) {
    for (int j = 0; j < plan->M_total; ++j) {
      const Scaled s = scaled_node(plan, j, t);
      vexa::detail::window_row(plan->psi + (static_cast<std::size_t>(j) * d + t) * L, s.nx,
                               s.u, L, plan->m, plan->b[t]);
    }
  }
}

void vexa_precompute_full_psi(vexa_plan *plan) {
  sort_if_asked(plan);
  const int d = plan->d;
  const int L = 2 * plan->m + 2;
  Scratch<double> row_storage(static_cast<std::size_t>(d) * L);
  Scratch<const double *> rows(static_cast<std::size_t>(d));
  Scratch<int> first(static_cast<std::size_t>(d));
  std::size_t e = 0;
  for (int j = 0; j < plan->M_total; ++j) {
    for (int t = 0; t < d; ++t) {
      const Scaled s = scaled_node(plan, j, t);
      double *w = row_storage.data() + static_cast<std::size_t>(t) * L;
      vexa::detail::window_row(w, s.nx, s.u, L, plan->m, plan->b[t]);
      rows.data()[t] = w;
      first.data()[t] = vexa::detail::wrap_start(s.u, plan->n[t]);
    }
    const std::size_t node_start = e;
    vexa::detail::walk_support(d, L, rows.data(), first.data(), plan->n,
                               [&](int grid_index, double weight) {
                                 plan->psi[e] = weight;
                                 plan->psi_grid_index[e] = grid_index;
                                 ++e;
                               });
    plan->psi_node_count[j] = static_cast<int>(e - node_start);
  }
}

void vexa_precompute_one_psi(vexa_plan *plan) {
  if (plan->flags & PRE_LIN_PSI) vexa_precompute_lin_psi(plan);
  if (plan->flags & PRE_FG_PSI) vexa_precompute_fg_psi(plan);
  if (plan->flags & PRE_PSI) vexa_precompute_psi(plan);
  if (plan->flags & PRE_FULL_PSI) vexa_precompute_full_psi(plan);
}

}  // extern "C"
