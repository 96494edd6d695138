// Requests for the memory of nodes ahead of the current one.
#pragma once

#include <cstddef>

#include "util/cache_geometry.hpp"
#include "util/grid_cell.hpp"
#include "vexa.h"
#include "vexa/window_pass.hpp"

namespace vexa::detail::core {

// Nodes ahead of the current one whose memory is requested early. In natural
// order the grid lines of a node are anywhere in the grid; in sorted order
// they are near the previous node's, but its table rows and coordinates are
// anywhere in their arrays. The helpers are forced inline: as separate
// functions of prefetches only, the compiler may treat them as free of side
// effects and drop the calls.
constexpr int prefetch_distance = 12;

[[gnu::always_inline]] inline void prefetch_range(const void *begin, std::size_t bytes) {
  const char *p = static_cast<const char *>(begin);
  for (std::size_t offset = 0; offset < bytes; offset += cache_line_bytes)
    __builtin_prefetch(p + offset);
  __builtin_prefetch(p + bytes - 1);
}

// For the batched loops: node `ahead`, a batch ahead of the current one. Its
// coordinates, unless the loop reads the sorted copy of the nodes
// (in_order), and its sample, into the second-level cache: a random sample
// costs a line fill per node, and first-level misses in flight are the
// scarcer resource. A read prefetch serves the forward's write too (an
// unshared line arrives exclusive): 7.6 ns per random sample against 10
// with prefetchw in a loop of nothing else here.
template <int Dim>
[[gnu::always_inline]] inline void prefetch_batch_node(const Pass<Dim> &pass, int ahead,
                                                       bool in_order) {
  if (!in_order) __builtin_prefetch(pass.p->x + static_cast<std::size_t>(ahead) * Dim);
  __builtin_prefetch(pass.f + 2 * static_cast<std::size_t>(ahead), 0, 2);
}

template <int Dim>
[[gnu::always_inline]] inline void prefetch_node(const Pass<Dim> &pass, int k, int L) {
  const vexa_plan *p = pass.p;
  if (k + prefetch_distance < pass.end) {
    const int ahead = node_at(pass, k + prefetch_distance);
    __builtin_prefetch(p->x + static_cast<std::size_t>(ahead) * Dim);
    __builtin_prefetch(pass.f + 2 * static_cast<std::size_t>(ahead), 1);
    if (p->flags & PRE_PSI)
      prefetch_range(p->psi + static_cast<std::size_t>(ahead) * Dim * L,
                     sizeof(double) * Dim * static_cast<std::size_t>(L));
  }
  if constexpr (Dim == 1) {
    if (k + prefetch_distance / 2 >= pass.end) return;
    // The line run of a node half the distance ahead (its coordinate is in
    // cache by now).
    const int ahead = node_at(pass, k + prefetch_distance / 2);
    GridCell cell;
    if (grid_cell(p->x[ahead], pass.n[0], p->m, cell) && cell.start + L <= pass.n[0])
      prefetch_range(pass.g + 2 * static_cast<std::size_t>(cell.start), sizeof(double) * 2 * L);
  }
}

}  // namespace vexa::detail::core
