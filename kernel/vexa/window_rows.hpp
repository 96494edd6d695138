// The window rows of one transform run: for node j and dimension t the
// 2m+2 values w_t[i] = phi_t(x_t - (u_t + i)/n_t) with u_t = floor(n_t x_t) - m,
// obtained as the plan's window flag says.
#pragma once

#include <cmath>
#include <cstddef>

#include "util/grid_cell.hpp"
#include "util/scratch.hpp"
#include "util/window.hpp"
#include "vexa.h"
#include "vexa/tolerance_window.hpp"

namespace vexa::detail::core {

enum class window_strategy {
  full_products,      // PRE_FULL_PSI: stored products and grid indices, no rows
  stored_rows,        // PRE_PSI
  stored_factorised,  // PRE_FG_PSI
  factorised,         // FG_PSI
  interpolated,       // PRE_LIN_PSI
  evaluated,          // none: the window formula at every run
  fitted,             // none, tolerance plan: its window's fit at every run
};

// The first flag set in the order PRE_FULL_PSI, PRE_PSI, PRE_FG_PSI, FG_PSI,
// PRE_LIN_PSI decides.
inline window_strategy strategy_of(unsigned flags) {
  if (flags & PRE_FULL_PSI) return window_strategy::full_products;
  if (flags & PRE_PSI) return window_strategy::stored_rows;
  if (flags & PRE_FG_PSI) return window_strategy::stored_factorised;
  if (flags & FG_PSI) return window_strategy::factorised;
  if (flags & PRE_LIN_PSI) return window_strategy::interpolated;
  return window_strategy::evaluated;
}

// The same for a plan: a tolerance plan without a table evaluates its fit.
inline window_strategy strategy_of(const vexa_plan *p) {
  const window_strategy s = strategy_of(p->flags);
  return s == window_strategy::evaluated && p->window ? window_strategy::fitted : s;
}

// Strategies without a precompute routine that sorts: every run sorts the
// nodes into memory of its own (a tolerance plan without a table sorts in
// vexa_precompute_one_psi, with its sorted copy of the nodes).
inline bool sorts_per_run(window_strategy s) {
  return s == window_strategy::factorised || s == window_strategy::interpolated ||
         s == window_strategy::evaluated;
}

// The window needs 2m+2 distinct grid points inside every dimension, and
// m < N_t, and the fast path needs a window (m >= 0) and both FFTW plans
// (null without CREATE_FFT_PLAN or where FFTW refused); otherwise the
// transforms take the direct sums.
inline bool window_fits(const vexa_plan *p, int d) {
  if (d < 1 || p->m < 0 || !p->fft_forward_plan || !p->fft_backward_plan) return false;
  for (int t = 0; t < d; ++t)
    if (p->m >= p->N[t] || 2 * p->m + 2 >= p->n[t]) return false;
  return true;
}

// Rows of the current run. `factors` holds the d tables exp(-i^2/b_t) of the
// factorised strategies, built once per run.
class WindowRows {
 public:
  WindowRows(const vexa_plan *p, int d, double *factors)
      : p_(p), d_(d), L_(2 * p->m + 2), strategy_(strategy_of(p)), factors_(factors) {
    if (strategy_ == window_strategy::factorised || strategy_ == window_strategy::stored_factorised)
      for (int t = 0; t < d; ++t) window_factor_table(factors_ + t * L_, L_, p->b[t]);
  }

  window_strategy strategy() const { return strategy_; }
  int row_length() const { return L_; }

  // Wrapped first support index of node j in every dimension, and its rows:
  // rows[t] points into psi (PRE_PSI) or into buffer (d L doubles). False,
  // with no rows, for a node with a coordinate that is not finite.
  bool node(int j, int *start, const double **rows, double *buffer) const {
    const int m = p_->m;
    const double *xj = p_->x + static_cast<std::size_t>(j) * d_;
    for (int t = 0; t < d_; ++t) {
      GridCell cell;
      if (!grid_cell(xj[t], p_->n[t], m, cell)) [[unlikely]] {
        for (int s = 0; s < d_; ++s) start[s] = 0;
        return false;
      }
      start[t] = cell.start;
      double *w = buffer + t * L_;
      const std::size_t node_dim = static_cast<std::size_t>(j) * d_ + t;
      switch (strategy_) {
        case window_strategy::stored_rows:
          rows[t] = p_->psi + node_dim * L_;
          continue;
        case window_strategy::evaluated:
          window_row(w, cell.nx, cell.first, L_, m, p_->b[t]);
          break;
        case window_strategy::fitted:
          tolerance_window(p_)->shape.fit[t]->row(w, cell_fraction(xj[t], p_->n[t], m, cell));
          break;
        case window_strategy::factorised: {
          const double a = cell.nx - cell.first;
          window_row_factorised(w, window_from_distance(a, m, p_->b[t]),
                                window_factor_growth(a, p_->b[t]), factors_ + t * L_, L_);
          break;
        }
        case window_strategy::stored_factorised:
          window_row_factorised(w, p_->psi[2 * node_dim], p_->psi[2 * node_dim + 1],
                                factors_ + t * L_, L_);
          break;
        case window_strategy::interpolated:
          window_row_interpolated(w, p_->psi + static_cast<std::size_t>(t) * (p_->K + 1),
                                  cell.nx - cell.first, p_->K, m, L_);
          break;
        case window_strategy::full_products:
          break;
      }
      rows[t] = w;
    }
    return true;
  }

 private:
  const vexa_plan *p_;
  int d_;
  int L_;
  window_strategy strategy_;
  double *factors_;
};

}  // namespace vexa::detail::core
