// Keys of the grid-cell order. The first support point of node j in
// dimension t is floor(n_t x_t - m) wrapped into [0, n_t); the key is its
// row-major linear index, so it is below n_total and needs
// ceil(log2 n_total) bits.
#include "vexa/node_order.hpp"

#include <climits>
#include <cmath>
#include <cstddef>

#include "util/grid_cell.hpp"
#include "util/memory.hpp"

namespace vexa::detail {

void sort_plan_nodes(vexa_plan *p) {
  const int d = p->d;
  const int M = p->M_total;
  if (d < 1 || M < 1) return;
  int *pairs = p->sorted_index;
  for (int j = 0; j < M; ++j) {
    const double *xj = p->x + static_cast<std::size_t>(j) * d;
    int key = 0;
    for (int t = 0; t < d; ++t) {
      const int n = p->n[t];
      key = key * n + wrapped_floor(n * xj[t] - p->m, n);
    }
    pairs[2 * j] = key;
    pairs[2 * j + 1] = j;
  }
  const int highest_bit =
      static_cast<int>(std::ceil(std::log2(static_cast<double>(p->n_total)))) - 1;
  int *scratch = allocate<int>(2 * static_cast<std::size_t>(M));
  vexa_sort_node_indices_radix_lsdf(M, pairs, scratch, highest_bit);
  vexa_free(scratch);
}

}  // namespace vexa::detail
