// Walk over the (2m+2)^d support points of one node, odometer-fashion with
// the last dimension fastest. Per level t it keeps the partial window product
// prod_{t' <= t} w_t'[i_t'] and the partial row-major index, so a step
// recomputes only the levels from the one that changed; wrapped grid indices
// advance with one compare per step instead of a modulo.
#pragma once

#include "vexa/window_rows.hpp"

namespace vexa::detail::core {

// rows[t]: the node's window row in dimension t; first[t]: its first support
// index wrapped into [0, n_t). visit(grid_index, weight) is called once per
// support point.
template <typename Visit>
void walk_support(int d, int L, const double *const *rows, const int *first, const int *n,
                  Visit visit) {
  Scratch<int> levels(3 * static_cast<std::size_t>(d));
  int *step = levels.data();          // i_t
  int *position = step + d;           // wrapped grid index of level t
  int *partial_index = position + d;  // row-major index of levels 0 ... t
  Scratch<double> products(static_cast<std::size_t>(d));
  double *partial = products.data();

  auto refresh = [&](int from) {
    for (int t = from; t < d; ++t) {
      partial[t] = (t > 0 ? partial[t - 1] : 1.0) * rows[t][step[t]];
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

}  // namespace vexa::detail::core
