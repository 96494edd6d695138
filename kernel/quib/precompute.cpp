// Precomputation of the arbitrary-frequency plan: the spreading window's
// tables from v, the inner plan's window tables for the scaled nodes x/sigma,
// and the per-node deconvolution factors.
//
// A routine whose table the plan does not hold returns without writing, and
// the inner plan's tables are left alone when the fast path cannot serve the
// plan (its nodes x/sigma would leave the inner plan's domain).
#include <cstddef>

#include "quib/grid.hpp"
#include "quib/scratch.hpp"
#include "quib/window.hpp"
#include "util/memory.hpp"
#include "util/window.hpp"
#include "vexa.h"

namespace {

namespace quib = vexa::detail::quib;

template <typename InnerOperation>
void precompute_inner(quib_plan *plan, InnerOperation operation) {
  if (quib::fast_path_usable(plan)) quib::on_scaled_nodes(plan, operation);
}

}  // namespace

extern "C" {

void quib_precompute_phi_hut(quib_plan *plan) {
  if (plan->deconv_factors == nullptr)
    plan->deconv_factors = vexa::detail::allocate<double>(static_cast<std::size_t>(plan->M_total));
  for (int j = 0; j < plan->M_total; ++j)
    plan->deconv_factors[j] = quib::node_deconv_product(plan, j);
}

void quib_precompute_psi(quib_plan *plan) {
  if (!(plan->flags & PRE_PSI) || plan->psi == nullptr) return;
  quib::RowScratch scratch(plan->d, plan->m);
  quib::grid_strides(plan, scratch.stride);
  const std::size_t row =
      static_cast<std::size_t>(plan->d) * static_cast<std::size_t>(2 * plan->m + 2);
  quib::WindowRows rows{nullptr, scratch.index, 0, 0};
  for (int k = 0; k < plan->N_total; ++k) {
    rows.w = plan->psi + static_cast<std::size_t>(k) * row;
    quib::frequency_rows(plan, k, quib::RowSource::formula, scratch.stride, rows);
  }
  precompute_inner(plan, vexa_precompute_psi);
}

void quib_precompute_lin_psi(quib_plan *plan) {
  if (!(plan->flags & PRE_LIN_PSI) || plan->psi == nullptr) return;
  if (quib::fast_path_usable(plan)) vexa_precompute_lin_psi(plan->inner_plan);
  const int K = plan->K;
  const int m = plan->m;
  for (int t = 0; t < plan->d; ++t) {
    double *table = plan->psi + static_cast<std::size_t>(t) * (static_cast<std::size_t>(K) + 1);
    for (int i = 0; i <= K; ++i)
      table[i] =
          vexa::detail::window_from_distance(static_cast<double>(i) * (m + 1) / K, m, plan->b[t]);
  }
}

void quib_precompute_full_psi(quib_plan *plan) {
  if (!(plan->flags & PRE_FULL_PSI) || plan->psi == nullptr) return;
  precompute_inner(plan, vexa_precompute_full_psi);

  const int width = 2 * plan->m + 2;
  int points = 1;
  for (int t = 0; t < plan->d; ++t) points *= width;
  std::size_t e = 0;
  double *psi = plan->psi;
  int *grid_index = plan->psi_grid_index;
  auto store = [psi, grid_index, &e](int g, const double *values, int count, double weight) {
    for (int i = 0; i < count; ++i, ++e) {
      psi[e] = weight * values[i];
      grid_index[e] = g + i;
    }
  };
  quib::for_each_frequency_window(plan, quib::RowSource::formula,
                                  [&](int k, const quib::WindowRows &rows) {
                                    quib::walk_window(plan->d, width, rows, 0, 1.0, 0, store);
                                    plan->psi_freq_count[k] = points;
                                  });
}

void quib_precompute_one_psi(quib_plan *plan) {
  if (plan->flags & PRE_PSI) quib_precompute_psi(plan);
  if (plan->flags & PRE_FULL_PSI) quib_precompute_full_psi(plan);
  if (plan->flags & PRE_LIN_PSI) quib_precompute_lin_psi(plan);
  if (plan->flags & PRE_PHI_HUT) quib_precompute_phi_hut(plan);
}

}  // extern "C"
