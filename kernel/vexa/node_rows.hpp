// The node of step k of a run with its support starts and window rows, the
// memory of the nodes ahead requested on the way.
#pragma once

#include <cstddef>

#include "vexa/prefetch.hpp"
#include "vexa/window_pass.hpp"
#include "vexa/window_rows.hpp"

namespace vexa::detail::core {

// Returns the node index, or -1 for a node that has no support (a coordinate
// that is not finite), whose sample is then settled.
template <int Dim, bool Adjoint>
inline int node_rows(const Pass<Dim> &pass, const WindowRows &rows, int k, int L, int *start,
                     const double **w, double *buffer) {
  const int j = node_at(pass, k);
  prefetch_node(pass, k, L);
  if (!rows.node(j, start, w, buffer)) [[unlikely]] {
    skip_node<Adjoint>(pass.f + 2 * static_cast<std::size_t>(j));
    return -1;
  }
  return j;
}

}  // namespace vexa::detail::core
