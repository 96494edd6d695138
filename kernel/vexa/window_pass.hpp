// What the window step of the one-, two- and three-dimensional paths reads
// from the plan, once per run, and the node order it visits.
#pragma once

#include <cstddef>

#include "util/grid_cell.hpp"
#include "vexa.h"

namespace vexa::detail::core {

// Everything the node loop needs from the plan, read once per run, and the
// steps begin ... end - 1 of the node order that one loop visits.
template <int Dim>
struct Pass {
  const vexa_plan *p;
  int n[Dim];
  int L;
  double *g;         // grid of the window step, interleaved
  double *f;         // samples, interleaved
  const int *order;  // pairs (key, node), or null for natural order
  int begin;
  int end;
  // Whether the order is a grid-cell order (the ring of slabs pays), and
  // the nodes' coordinates in that order where the plan keeps a copy.
  bool banded;
  const double *in_order;
  // -1: g is the whole periodic grid. Otherwise g is a block of rows of
  // dimension 0 from this absolute row on, rows past the last grid row
  // following in the block instead of wrapping to row 0 (a slab of a
  // distributed grid with its ghost rows); only the ring of slabs walks it.
  int block_first = -1;
};

// The node visited at step k: sorted order when the plan keeps one.
template <int Dim>
inline int node_at(const Pass<Dim> &pass, int k) {
  return pass.order ? pass.order[2 * k + 1] : k;
}

// A node with a coordinate that is not finite has no support: its forward
// sample is NaN, and it adds nothing to the adjoint.
template <bool Adjoint>
inline void skip_node(double *sample) {
  if constexpr (!Adjoint) sample[0] = sample[1] = nan_sample;
}

// Forward: a batch's samples, computed in a small buffer, into f at their
// nodes.
template <int Dim>
inline void write_samples(const Pass<Dim> &pass, const int *nodes, const double *samples,
                          int count) {
  for (int b = 0; b < count; ++b) {
    pass.f[2 * static_cast<std::size_t>(nodes[b])] = samples[2 * b];
    pass.f[2 * static_cast<std::size_t>(nodes[b]) + 1] = samples[2 * b + 1];
  }
}

}  // namespace vexa::detail::core
