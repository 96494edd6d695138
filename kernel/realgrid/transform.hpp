// The fast real-grid transforms: deconvolution, the type-I transform of the
// grid and the window step, and their transposes in reverse order.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>

#include "realgrid/direct.hpp"
#include "realgrid/fold.hpp"
#include "realgrid/grid.hpp"
#include "realgrid/gridding.hpp"
#include "realgrid/plan.hpp"
#include "realgrid/rows.hpp"
#include "util/grid_cell.hpp"
#include "util/plan_tables.hpp"
#include "util/scratch.hpp"
#include "util/window.hpp"
#include "vexa.h"

namespace vexa::detail::realgrid {

// The fast path needs its FFTW plan (null without CREATE_FFT_PLAN or where
// FFTW refused), a window (m >= 0), at least one stored position per
// dimension, a walk that can turn (P >= 1), every frequency on the grid and
// oversampling (for sigma <= 1 the radicand of phi_hat turns negative).
template <class Grid, class Plan>
bool fast_path_fits(const Plan *p) {
  if (!p->r2r_plan || !p->grid_a || p->d < 1 || p->m < 0) return false;
  for (int t = 0; t < p->d; ++t) {
    if (!(p->sigma[t] > 1.0)) return false;
    const int last = Grid::last_position(p->n[t]);
    if (last < 1 || StoredRange<Grid::odd>::last_stored(last) < StoredRange<Grid::odd>::first)
      return false;
    if (frequency_count<Grid>(p, t) > p->n[t]) return false;
  }
  return true;
}

// Factor of frequency index i (frequency i + first) in dimension t: 1/phi_hat
// from the run's rows, times the module's scale.
template <class Grid, Direction Dir>
double deconvolution_factor(const double *row, int i) {
  const int k = i + Grid::first_frequency;
  return row[i] * (Dir == Direction::trafo ? Grid::trafo_scale(k) : Grid::adjoint_scale(k));
}

// Trafo: g_hat at the frequency's grid position = f_hat * prod_t factor_t.
// Adjoint: f_hat = g_hat at that position * prod_t factor_t. Frequency index i
// of a dimension sits at grid position i (the sine grid stores frequency k at
// k - 1). The product over the leading dimensions is carried down the
// recursion; the last dimension is a contiguous run on both sides.
template <class Grid, Direction Dir, class Plan>
void deconvolve_rows(Plan *p, int t, std::size_t coefficient, std::size_t grid_point,
                     double partial, const int *stride, const int *coefficient_stride,
                     const double *const *rows) {
  const int count = frequency_count<Grid>(p, t);
  const double *row = rows[t];
  if (t == p->d - 1) {
    double *f_hat = p->f_hat + coefficient;
    double *g_hat = p->g_hat + grid_point;
    for (int i = 0; i < count; ++i) {
      const double factor = partial * deconvolution_factor<Grid, Dir>(row, i);
      if constexpr (Dir == Direction::trafo)
        g_hat[i] = f_hat[i] * factor;
      else
        f_hat[i] = g_hat[i] * factor;
    }
    return;
  }
  for (int i = 0; i < count; ++i)
    deconvolve_rows<Grid, Dir>(
        p, t + 1, coefficient + static_cast<std::size_t>(i) * coefficient_stride[t],
        grid_point + static_cast<std::size_t>(i) * stride[t],
        partial * deconvolution_factor<Grid, Dir>(row, i), stride, coefficient_stride, rows);
}

template <class Grid, Direction Dir, class Plan>
void deconvolve(Plan *p) {
  const std::size_t dims = static_cast<std::size_t>(p->d);
  Scratch<int, 256> stride(dims), coefficient_stride(dims);
  Scratch<const double *, 256> rows(dims);
  DeconvolutionRows<RealTables<Grid>> factors(p);
  for (int t = 0; t < p->d; ++t) rows[t] = factors[t];
  grid_strides(p, stride.data());
  int s = 1;
  for (int t = p->d - 1; t >= 0; --t) {
    coefficient_stride[t] = s;
    s *= frequency_count<Grid>(p, t);
  }
  deconvolve_rows<Grid, Dir>(p, 0, 0, 0, 1.0, stride.data(), coefficient_stride.data(),
                             rows.data());
}

// Multiplies every grid value by prod_t e_t, e_t = 1/2 for interior positions
// of dimension t and 1 at its ends. Powers of two scale exactly, so this
// equals weighting each spread contribution.
template <class Plan>
void halve_interior(Plan *p, double *g) {
  std::size_t inner = static_cast<std::size_t>(p->n_total);
  std::size_t outer = 1;
  for (int t = 0; t < p->d; ++t) {
    const std::size_t length = static_cast<std::size_t>(p->n[t]);
    inner /= length;
    for (std::size_t block = 0; block < outer; ++block) {
      double *slab = g + block * length * inner;
      for (std::size_t i = inner; i + inner < length * inner; ++i) slab[i] *= 0.5;
    }
    outer *= length;
  }
}

// The window step over all nodes with the rows of one strategy, Rest the
// dimension when it is 1, 2 or 3 (else 0).
template <class Grid, Direction Dir, int Rest, class Rows, class Plan>
void window_step_rows(Plan *p, const Rows &rows) {
  const int d = p->d, m = p->m, width = 2 * m + 2;
  const std::size_t dims = static_cast<std::size_t>(d);
  const std::size_t row_size = dims * width;
  Scratch<int, 256> stride(dims), last(dims), L(dims);
  Scratch<Run, 256> run(dims);
  Scratch<double> row(row_size), merged(row_size);
  Scratch<double, 256> signs(static_cast<std::size_t>(width)),
      accumulator(static_cast<std::size_t>(width));
  Scratch<int, 256> positions(static_cast<std::size_t>(width));
  grid_strides(p, stride.data());
  for (int t = 0; t < d; ++t) {
    last[t] = Grid::last_position(p->n[t]);
    L[t] = period<Grid>(p->n[t]);
  }
  const double *x = p->x;
  double *f = p->f;
  double *g = p->g;
  for (int j = 0; j < p->M_total; ++j) {
    bool finite = true;
    for (int t = 0; t < d; ++t) {
      const NodeWindow node = node_window(x[static_cast<std::size_t>(j) * d + t], L[t], m);
      if (!node.finite) {
        finite = false;
        break;
      }
      const std::size_t at = static_cast<std::size_t>(t) * width;
      const double *w = rows(j, t, node, row.data() + at);
      run[t] = fold_row<Grid::odd>(node.u, last[t], w, width, merged.data() + at, positions.data(),
                                   signs.data());
    }
    // A node with a coordinate that is not finite: NaN forward, nothing
    // added to the adjoint.
    if (!finite) {
      if constexpr (Dir == Direction::trafo) f[j] = nan_sample;
      continue;
    }
    if constexpr (Dir == Direction::trafo)
      f[j] = gather<Rest>(g, run.data(), stride.data(), d, accumulator.data());
    else
      scatter<Rest>(g, run.data(), stride.data(), d, f[j]);
  }
}

template <class Grid, Direction Dir, class Rows, class Plan>
void window_step_dimension(Plan *p, const Rows &rows) {
  switch (p->d) {
    case 1:
      window_step_rows<Grid, Dir, 1>(p, rows);
      break;
    case 2:
      window_step_rows<Grid, Dir, 2>(p, rows);
      break;
    case 3:
      window_step_rows<Grid, Dir, 3>(p, rows);
      break;
    default:
      window_step_rows<Grid, Dir, 0>(p, rows);
  }
}

// PRE_FULL_PSI: node j owns the next psi_node_count[j] products and indices.
// A node without entries (the table not filled yet) gets a NaN sample.
template <Direction Dir, class Plan>
void window_step_full(Plan *p) {
  std::size_t e = 0;
  for (int j = 0; j < p->M_total; ++j) {
    const std::size_t end = e + static_cast<std::size_t>(p->psi_node_count[j]);
    if (!finite_node(p->x + static_cast<std::size_t>(j) * p->d, p->d)) {
      if constexpr (Dir == Direction::trafo) p->f[j] = nan_sample;
      e = end;
      continue;
    }
    if constexpr (Dir == Direction::trafo) {
      if (end == e) {
        p->f[j] = nan_sample;
        continue;
      }
      double sum = 0.0;
      for (; e < end; ++e) sum += p->psi[e] * p->g[p->psi_grid_index[e]];
      p->f[j] = sum;
    } else {
      const double value = p->f[j];
      for (; e < end; ++e) p->g[p->psi_grid_index[e]] += p->psi[e] * value;
    }
  }
}

// Rows by the first strategy the flags name, in the order PRE_FULL_PSI,
// PRE_PSI, PRE_FG_PSI, FG_PSI, PRE_LIN_PSI, and the formula when none is set.
template <class Grid, Direction Dir, class Plan>
void window_step(Plan *p) {
  const unsigned int flags = p->flags;
  const int width = 2 * p->m + 2;
  if (flags & PRE_FULL_PSI) {
    window_step_full<Dir>(p);
  } else if (flags & PRE_PSI) {
    window_step_dimension<Grid, Dir>(p, StoredRows{p->psi, p->d, width});
  } else if (flags & (PRE_FG_PSI | FG_PSI)) {
    Scratch<double> exp_table(static_cast<std::size_t>(p->d) * width);
    for (int t = 0; t < p->d; ++t)
      window_factor_table(exp_table.data() + static_cast<std::size_t>(t) * width, width, p->b[t]);
    const FactorisedRows rows{
        (flags & PRE_FG_PSI) ? p->psi : nullptr, exp_table.data(), p->m, width, p->d, p->b};
    window_step_dimension<Grid, Dir>(p, rows);
  } else if (flags & PRE_LIN_PSI) {
    window_step_dimension<Grid, Dir>(p, InterpolatedRows{p->psi, p->K, p->m, width});
  } else {
    window_step_dimension<Grid, Dir>(p, EvaluatedRows{p->m, width, p->b});
  }
}

template <class Grid>
void trafo(typename Grid::plan_type *p) {
  if (!fast_path_fits<Grid>(p)) {
    direct<Grid, Direction::trafo>(p);
    return;
  }
  p->g_hat = p->grid_a;
  p->g = p->grid_b;
  std::memset(p->g_hat, 0, static_cast<std::size_t>(p->n_total) * sizeof(double));
  deconvolve<Grid, Direction::trafo>(p);
  fftw_execute(p->r2r_plan);
  window_step<Grid, Direction::trafo>(p);
}

template <class Grid>
void adjoint(typename Grid::plan_type *p) {
  if (!fast_path_fits<Grid>(p)) {
    direct<Grid, Direction::adjoint>(p);
    return;
  }
  p->g_hat = p->grid_b;
  p->g = p->grid_a;
  std::memset(p->g, 0, static_cast<std::size_t>(p->n_total) * sizeof(double));
  window_step<Grid, Direction::adjoint>(p);
  if constexpr (Grid::spread_halves_interior) halve_interior(p, p->g);
  fftw_execute(p->r2r_plan);
  deconvolve<Grid, Direction::adjoint>(p);
}

}  // namespace vexa::detail::realgrid
