// Window rows of the real-grid transforms.
//
// A node at x meets the grid (period 2P, see fold.hpp) at the unfolded
// positions u .. u + 2m+1 with u = rint(2P x) - m; y = 2P x - u is its
// distance from the first of them in grid units, so offset l lies at
// distance y - l. Every
// strategy turns (node, dimension) into the 2m+2 window values of that row;
// each is a small value type so that the node loop is instantiated per
// strategy and the choice is made once per call.
#pragma once

#include <cmath>
#include <cstddef>

#include "util/grid_cell.hpp"
#include "util/scratch.hpp"
#include "util/window.hpp"
#include "util/window_fit.hpp"
#include "vexa/prefetch.hpp"

namespace vexa::detail::realgrid {

struct NodeWindow {
  int u;          // first unfolded grid position of the window
  double scaled;  // period x, reduced modulo the period when it lay outside it
  double y;       // scaled - u: the node in grid units from the window start (about m)
  bool finite;    // false for a coordinate that is not finite (u = 0, y NaN)
};

// period x outside (-period, period) is reduced modulo the period first; the
// period is even, so rint keeps its residue (ties go to the same parity).
inline NodeWindow node_window(double x, int period, int m) {
  double scaled = static_cast<double>(period) * x;
  if (!reduce_periodic(scaled, period)) [[unlikely]]
    return NodeWindow{0, nan_sample, nan_sample, false};
  const int u = static_cast<int>(std::rint(scaled)) - m;
  return NodeWindow{u, scaled, scaled - u, true};
}

// The strategies below return a pointer to the node's row in dimension t:
// into the plan's table, or into out (2m+2 doubles). The rows themselves
// are the library's window rows (util/window.hpp). prefetch(j) requests the
// table memory of node j, for loops that visit the nodes out of order.

// Window values from the formula.
struct EvaluatedRows {
  int m;
  int width;
  const double *b;
  const double *operator()(int, int t, const NodeWindow &node, double *out) const {
    window_row(out, node.scaled, node.u, width, m, b[t]);
    return out;
  }
  void prefetch(int) const {}
};

// Rows stored per node and dimension (PRE_PSI).
struct StoredRows {
  const double *psi;
  int d;
  int width;
  const double *operator()(int j, int t, const NodeWindow &, double *) const {
    return psi + (static_cast<std::size_t>(j) * d + t) * width;
  }
  [[gnu::always_inline]] void prefetch(int j) const {
    core::prefetch_range(psi + static_cast<std::size_t>(j) * d * width,
                         sizeof(double) * static_cast<std::size_t>(d) * width);
  }
};

// Factorised rows from phi(y) and exp(2y/b): from the PRE_FG_PSI table, or
// computed per run (FG_PSI, table null). exp_table holds d rows of
// exp(-l^2/b_t), l = 0 .. 2m+1.
struct FactorisedRows {
  const double *psi;
  const double *exp_table;
  int m;
  int width;
  int d;
  const double *b;
  const double *operator()(int j, int t, const NodeWindow &node, double *out) const {
    double a, q;
    if (psi) {
      const std::size_t at = 2 * (static_cast<std::size_t>(j) * d + t);
      a = psi[at];
      q = psi[at + 1];
    } else {
      a = window_from_distance(node.y, m, b[t]);
      q = window_factor_growth(node.y, b[t]);
    }
    window_row_factorised(out, a, q, exp_table + static_cast<std::size_t>(t) * width, width);
    return out;
  }
  [[gnu::always_inline]] void prefetch(int j) const {
    if (psi)
      core::prefetch_range(psi + 2 * static_cast<std::size_t>(j) * d,
                           2 * sizeof(double) * static_cast<std::size_t>(d));
  }
};

// Linear interpolation in the PRE_LIN_PSI table of the window at distances
// i (m+2)/K, i = 0 .. K.
struct InterpolatedRows {
  const double *table;
  int K;
  int m;
  int width;
  const double *operator()(int, int t, const NodeWindow &node, double *out) const {
    window_row_interpolated(out, table + static_cast<std::size_t>(t) * (K + 1), node.y, K, m,
                            width);
    return out;
  }
  void prefetch(int) const {}
};

// The PRE_PSI rows of every node, in the plan's layout: from the window
// fit (util/window_fit.hpp) where one is valid, else from the formula. The
// window starts m points before the nearest grid point, so the distance of
// the node from that point, e = scaled - rint(scaled) in [-1/2, 1/2], picks
// the fit's entries 0 ... 2m+1 at f = e when e >= 0. For e < 0 the window is
// mirrored, phi(m - l + e) = phi(m - (2m - l) - e): entries 2m ... -1 at
// f = -e (exact, where 1 + e would round). period_of(t) is the grid period
// of dimension t.
template <class Plan, class PeriodOf>
void store_rows(Plan *p, PeriodOf period_of) {
  const int d = p->d, m = p->m, width = 2 * m + 2;
  const EvaluatedRows formula{m, width, p->b};
  for (int t = 0; t < d; ++t) {
    const int period = period_of(t);
    const WindowFit fit(m, p->b[t], 1);
    auto row_of = [&](int j) { return p->psi + (static_cast<std::size_t>(j) * d + t) * width; };
    if (!fit.valid()) {
      for (int j = 0; j < p->M_total; ++j) {
        const NodeWindow node = node_window(p->x[static_cast<std::size_t>(j) * d + t], period, m);
        formula(j, t, node, row_of(j));
      }
      continue;
    }
    // Four nodes at a time into extended rows, then the node's part.
    double extended[4][WindowFit::max_length];
    double *rows[4] = {extended[0], extended[1], extended[2], extended[3]};
    for (int j0 = 0; j0 < p->M_total; j0 += 4) {
      double f[4];
      bool mirrored[4];
      for (int r = 0; r < 4; ++r) {
        const int j = j0 + r < p->M_total ? j0 + r : j0;
        const NodeWindow node = node_window(p->x[static_cast<std::size_t>(j) * d + t], period, m);
        const double e = node.scaled - static_cast<double>(node.u + m);  // exact
        mirrored[r] = e < 0.0;
        f[r] = mirrored[r] ? -e : e;  // NaN for a coordinate that is not finite
      }
      fit.rows4(rows, f);
      // Extended entry i is at position i + 1.
      for (int r = 0; r < 4 && j0 + r < p->M_total; ++r) {
        double *w = row_of(j0 + r);
        if (mirrored[r])
          for (int l = 0; l < width; ++l) w[l] = extended[r][2 * m + 1 - l];
        else
          for (int l = 0; l < width; ++l) w[l] = extended[r][1 + l];
      }
    }
  }
}

}  // namespace vexa::detail::realgrid
