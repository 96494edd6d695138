// Layout of the hyperbolic cross of level J in d = 2 or 3 dimensions.
//
// With R = (J+1)/2, the cross is cut into a central full grid
// [-2^(J-R), 2^(J-R))^d and, for every level l = 0..R (h = J - l) and every
// dimension t, two dyadic blocks: k_t in the positive ring half [2^h, 2^(h+1))
// or the negative one [-2^(h+1), -2^h), every other coordinate in the centred
// range [-2^(l-1), 2^(l-1)) of 2^l frequencies. A ring half is the centred
// range of 2^h frequencies shifted by +-3*2^(h-1) (+1 and -2 for h = 0), so a
// block is an ordinary centred core grid times the phase of the shift.
//
// Each block is stored as the f_hat of a core plan whose extents ascend: the
// ring dimension first when 2^h < 2^l, last when 2^h > 2^l, natural order when
// h = l. The permuted node copies let one plan evaluate every block without
// moving node data.
#pragma once

#include <cstddef>

namespace vexa::detail::hyle {

// Coordinate order of the nodes a block plan reads: plan dimension p holds
// natural coordinate order[p].
enum class NodeOrder { natural, yx, yxz, zxy, yzx, xzy };

struct Block {
  int level;        // l
  int ring_level;   // h = J - l
  int ring_dim;     // t, natural dimension of the ring
  int shift;        // s: true ring frequency = plan frequency + s
  int offset;       // first position in f_hat
  int size;         // number of coefficients
  int extents[3];   // ascending plan extents N_0 <= N_1 (<= N_2)
  int order[3];     // natural dimension of every plan dimension
  int fft_index;    // index into the FFTW plan arrays
  int short_index;  // index into the short plan arrays
  NodeOrder nodes;  // which node copy the plan reads
};

struct Layout {
  int d;  // 2 or 3
  int J;
  int R;  // (J+1)/2, highest level index
  int blocks_per_level;
  int center_offset;  // first position of the central grid
  int center_side;    // 2^(J-R+1)
  int N_total;

  Layout(int dimension, int level);

  int block_count() const { return (R + 1) * blocks_per_level; }
  // Block number `slot` of level l, slot in 0..blocks_per_level-1.
  Block block(int l, int slot) const;
  // Number of entries of the FFTW plan arrays: d = 2 indexes them by
  // min(l, h) <= J/2, d = 3 by l <= R.
  int fft_count() const { return d == 2 ? J / 2 + 1 : R + 1; }
  // Side of the full grid that contains the cross, 2^(J+2).
  int full_side() const { return 1 << (J + 2); }

  // Writes the full-grid linear index of every position of f_hat.
  void fill_sparse_to_full(int *table) const;
};

// Copies the nodes (d coordinates each, natural order) into the layout of a
// node copy.
void permute_nodes(const double *x, double *copy, int M, int d, const int *order);

// Coordinate order of each node copy of the plan record.
const int *order_of(NodeOrder nodes);

}  // namespace vexa::detail::hyle
