/*
 * Computes where the coefficients and nodes of a sparse grid are stored. The constructor fixes the
 * totals, and block() derives one block's position, extents and dimension order in closed form
 * from level and slot. fill_sparse_to_full() visits the blocks in that same level and slot order,
 * so its running position agrees with the block offsets. The order tables serve both sides:
 * block() classifies its dimension order against them, and permute_nodes() rearranges coordinates
 * by the one it is given.
 */
#include "hyle/layout.hpp"

#include <algorithm>

namespace vexa::detail::hyle {

namespace {

constexpr int natural_order[3] = {0, 1, 2};
constexpr int yx_order[2] = {1, 0};
constexpr int yxz_order[3] = {1, 0, 2};
constexpr int zxy_order[3] = {2, 0, 1};
constexpr int yzx_order[3] = {1, 2, 0};
constexpr int xzy_order[3] = {0, 2, 1};

NodeOrder classify(int d, const int *order) {
  if (d == 2) return order[0] == 0 ? NodeOrder::natural : NodeOrder::yx;
  // yx is absent because its table has two entries, while the comparison below reads three.
  const NodeOrder candidates[] = {NodeOrder::natural, NodeOrder::yxz, NodeOrder::zxy,
                                  NodeOrder::yzx, NodeOrder::xzy};
  for (NodeOrder c : candidates)
    if (std::equal(order, order + 3, order_of(c))) return c;
  return NodeOrder::natural;  // not reached: the layout produces only these orders
}

// Walks the row-major multi-indices of a d-dimensional box (first dimension
// slowest) and calls visit(centred) with centred[p] = index[p] - extents[p]/2.
template <int d, typename Visit>
void walk_centred(const int *extents, Visit visit) {
  int index[d] = {};
  int centred[d];
  int count = 1;
  for (int p = 0; p < d; ++p) count *= extents[p];
  for (int q = 0; q < count; ++q) {
    for (int p = 0; p < d; ++p) centred[p] = index[p] - extents[p] / 2;
    visit(centred);
    // Odometer step: the last index advances, and one that reaches its extent resets and carries
    // to the left.
    for (int p = d - 1; p >= 0; --p) {
      if (++index[p] < extents[p]) break;
      index[p] = 0;
    }
  }
}

}  // namespace

const int *order_of(NodeOrder nodes) {
  switch (nodes) {
    case NodeOrder::yx:
      return yx_order;
    case NodeOrder::yxz:
      return yxz_order;
    case NodeOrder::zxy:
      return zxy_order;
    case NodeOrder::yzx:
      return yzx_order;
    case NodeOrder::xzy:
      return xzy_order;
    case NodeOrder::natural:
      break;
  }
  return natural_order;
}

Layout::Layout(int dimension, int level) : d(dimension == 2 ? 2 : 3), J(level) {
  // Rounding up still keeps h = J - l >= 0 for every l <= R: J = 3 gives R = 2 and h = 3, 2, 1.
  R = (J + 1) / 2;
  blocks_per_level = 2 * d;
  center_side = 1 << (J - R + 1);
  // Every block of level l has 2^J (2^l)^(d-2) coefficients.
  if (d == 2)
    center_offset = 4 * (R + 1) << J;
  else
    center_offset = (6 << J) * ((1 << (R + 1)) - 1);
  int center_size = center_side * center_side;
  if (d == 3) center_size *= center_side;
  N_total = center_offset + center_size;
}

Block Layout::block(int l, int slot) const {
  Block b{};
  b.level = l;
  b.ring_level = J - l;
  const int h = b.ring_level;
  const bool positive = slot < d;
  // d = 2 stores the ring in dimension 1 before dimension 0.
  b.ring_dim = d == 2 ? 1 - slot % 2 : slot % 3;
  // For h = 0 the centred range is just {0}, so the shifts reach 1 and -2 directly; h = 2 moves
  // -2..1 by 6 to 4..7, or by -6 to -8..-5.
  if (h == 0)
    b.shift = positive ? 1 : -2;
  else
    b.shift = (positive ? 3 : -3) << (h - 1);

  const int low = 1 << std::min(h, l);
  const int high = 1 << std::max(h, l);
  b.extents[0] = low;
  b.extents[1] = d == 2 ? high : 1 << l;
  b.extents[2] = d == 2 ? 1 : high;
  b.size = (d == 2 ? 1 : 1 << l) << J;
  // In d = 3 the earlier levels sum to 6 * 2^J * (2^l - 1): J = 2, l = 1, slot 2 starts at 24 + 2
  // * 8 = 40.
  b.offset = d == 2 ? (4 * l + slot) << J : ((6 << J) * ((1 << l) - 1)) + (slot << (J + l));

  // Ascending extents: the ring dimension moves to the front when it is the
  // shortest, to the back when it is the longest.
  int p = 0;
  if (h < l) b.order[p++] = b.ring_dim;
  for (int t = 0; t < d; ++t)
    if (t != b.ring_dim || h == l) b.order[p++] = t;
  if (h > l) b.order[p++] = b.ring_dim;
  b.nodes = classify(d, b.order);

  // In d = 2, swapping l and h leaves the ascending extents unchanged, so both levels share an
  // entry: J = 3 has extents 2, 4 for l = 1 and l = 2.
  b.fft_index = d == 2 ? std::min(l, h) : l;
  b.short_index = std::min(l, h);
  return b;
}

void Layout::fill_sparse_to_full(int *table) const {
  const int side = full_side();
  // Ring frequencies span at most [-2^(J+1), 2^(J+1)), so adding half keeps each digit within
  // 0..side-1.
  const int half = side / 2;
  auto full_index = [&](const int *k) {
    int index = 0;
    for (int t = 0; t < d; ++t) index = index * side + (k[t] + half);
    return index;
  };
  auto walk = [&](const int *extents, auto visit) {
    if (d == 2)
      walk_centred<2>(extents, visit);
    else
      walk_centred<3>(extents, visit);
  };
  int position = 0;
  for (int l = 0; l <= R; ++l) {
    for (int slot = 0; slot < blocks_per_level; ++slot) {
      const Block b = block(l, slot);
      walk(b.extents, [&](const int *centred) {
        int k[3];
        for (int p = 0; p < d; ++p) k[b.order[p]] = centred[p];
        // The shift follows the reordering because ring_dim counts natural dimensions, not plan
        // dimensions.
        k[b.ring_dim] += b.shift;
        table[position++] = full_index(k);
      });
    }
  }
  const int sides[3] = {center_side, center_side, center_side};
  walk(sides, [&](const int *k) { table[position++] = full_index(k); });
}

// The two arrays must not overlap, since a coordinate could be overwritten before it is read.
void permute_nodes(const double *x, double *copy, int M, int d, const int *order) {
  const std::size_t count = static_cast<std::size_t>(M);
  for (std::size_t j = 0; j < count; ++j)
    for (int p = 0; p < d; ++p) copy[j * d + p] = x[j * d + order[p]];
}

}  // namespace vexa::detail::hyle
