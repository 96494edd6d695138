// Walk over the (2m+2)^d support points of one node, odometer-fashion with
// the last dimension fastest. Per level t it keeps the partial window product
// prod_{t' <= t} w_t'[i_t'] and the partial row-major index, so a step
// recomputes only the levels from the one that changed; wrapped grid indices
// advance with one compare per step instead of a modulo.
#pragma once

#include <cstddef>

#include "util/grid_cell.hpp"
#include "vexa/window_rows.hpp"

namespace vexa::detail::core {

// rows[t]: the node's window row in dimension t; first[t]: its first support
// index wrapped into [0, n_t). visit(grid_index, weight) is called once per
// support point. The products are formed in the rows' type.
template <typename Real, typename Visit>
void walk_support(int d, int L, const Real *const *rows, const int *first, const int *n,
                  Visit visit) {
  Scratch<int> levels(3 * static_cast<std::size_t>(d));
  int *step = levels.data();          // i_t
  int *position = step + d;           // wrapped grid index of level t
  int *partial_index = position + d;  // row-major index of levels 0 ... t
  Scratch<Real> products(static_cast<std::size_t>(d));
  Real *partial = products.data();

  auto refresh = [&](int from) {
    for (int t = from; t < d; ++t) {
      partial[t] = (t > 0 ? partial[t - 1] : Real(1)) * rows[t][step[t]];
      partial_index[t] = (t > 0 ? partial_index[t - 1] * n[t] : 0) + position[t];
    }
  };
  for (int t = 0; t < d; ++t) {
    step[t] = 0;
    position[t] = first[t];
  }
  refresh(0);
  for (;;) {
    visit(partial_index[d - 1], partial[d - 1]);
    int t = d - 1;
    while (t >= 0 && step[t] == L - 1) {
      step[t] = 0;
      position[t] = first[t];
      --t;
    }
    if (t < 0) return;
    ++step[t];
    if (++position[t] == n[t]) position[t] = 0;
    refresh(t);
  }
}

// The window step of steps begin ... end - 1 over every support point, on
// the interleaved grid g and samples f of the rows' type. node_at(k) is the
// node of step k; rows_of(j, first, rows) gives node j's wrapped first
// support indices and its d rows, or false for a node without support (a
// coordinate that is not finite): its forward sample is NaN, and it adds
// nothing to the adjoint.
template <bool Adjoint, typename Real, typename NodeAt, typename RowsOf>
void support_step(int d, int L, const int *n, int begin, int end, NodeAt node_at, RowsOf rows_of,
                  Real *g, Real *f) {
  Scratch<const Real *> row_pointers(static_cast<std::size_t>(d));
  Scratch<int> levels(static_cast<std::size_t>(d));
  int *first = levels.data();
  for (int k = begin; k < end; ++k) {
    const int j = node_at(k);
    Real *sample = f + 2 * static_cast<std::size_t>(j);
    if (!rows_of(j, first, row_pointers.data())) {
      if (!Adjoint) sample[0] = sample[1] = static_cast<Real>(nan_sample);
      continue;
    }
    if (Adjoint) {
      const Real vr = sample[0], vi = sample[1];
      walk_support(d, L, row_pointers.data(), first, n, [&](int index, Real weight) {
        g[2 * static_cast<std::size_t>(index)] += vr * weight;
        g[2 * static_cast<std::size_t>(index) + 1] += vi * weight;
      });
    } else {
      Real re = 0, im = 0;
      walk_support(d, L, row_pointers.data(), first, n, [&](int index, Real weight) {
        re += weight * g[2 * static_cast<std::size_t>(index)];
        im += weight * g[2 * static_cast<std::size_t>(index) + 1];
      });
      sample[0] = re;
      sample[1] = im;
    }
  }
}

}  // namespace vexa::detail::core
