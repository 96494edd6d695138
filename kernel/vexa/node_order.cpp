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

void sort_plan_nodes(vexa_plan *p) { sort_plan_nodes(p, 0); }

void sort_plan_nodes(vexa_plan *p, int coarse_bits) {
  const int d = p->d;
  const int M = p->M_total;
  if (d < 1 || M < 1) return;
  int *pairs = p->sorted_index;
  // The last dimension in blocks of 2^coarse_bits cells (none straddles two
  // lines of the grid).
  const int last = d - 1;
  const int blocks = ((p->n[last] - 1) >> coarse_bits) + 1;
  for (int j = 0; j < M; ++j) {
    const double *xj = p->x + static_cast<std::size_t>(j) * d;
    int key = 0;
    for (int t = 0; t < last; ++t) {
      const int n = p->n[t];
      key = key * n + wrapped_floor(n * xj[t] - p->m, n);
    }
    const int n = p->n[last];
    key = key * blocks + (wrapped_floor(n * xj[last] - p->m, n) >> coarse_bits);
    pairs[2 * j] = key;
    pairs[2 * j + 1] = j;
  }
  double keys = static_cast<double>(blocks);
  for (int t = 0; t < last; ++t) keys *= p->n[t];
  const int highest_bit = static_cast<int>(std::ceil(std::log2(keys))) - 1;
  int *scratch = allocate<int>(2 * static_cast<std::size_t>(M));
  vexa_sort_node_indices_radix_lsdf(M, pairs, scratch, highest_bit);
  vexa_free(scratch);
}

}  // namespace vexa::detail
