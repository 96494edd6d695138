// A band of the grid, copied into a compact buffer, for the window step of
// sorted nodes in two and three dimensions.
//
// Nodes sorted by grid cell visit the rows of dimension 0 in non-decreasing
// order, so the L = 2m+2 slabs (rows in 2-d, planes in 3-d) of a node's
// support change by one slab at a time. Read straight from the grid, the L
// lines of a 2-d support lie n_1 points apart; for the power-of-two lengths
// of the default plans that is a multiple of 4 KB, and all of them land in
// the same few sets of the first-level cache. The ring keeps the slabs of the
// current band instead, slab of absolute row r in slot r mod L, with
//   - lines padded by a copy of their first L-1 points (and, in 3-d, planes
//     padded by a copy of their first L-1 lines), so that no support run
//     wraps inside a slab;
//   - a line stride chosen so that consecutive lines start in different
//     cache sets.
// Forward, a slab is a padded copy of its grid row. Adjoint, slabs
// accumulate and are added back into the grid (padding folded onto the start
// of the line) when they leave the ring, and at the end of the step.
//
// Absolute rows run from 0 to n_0 + L - 2: a support that wraps past the top
// of the grid uses rows r >= n_0, which stand for grid row r - n_0. On a
// block of rows (block_first >= 0) absolute row r is row r - block_first of
// the block, past n_0 too.
#pragma once

#include <cstddef>
#include <cstring>

#include "util/cache_geometry.hpp"
#include "vexa.h"

namespace vexa::detail::core {

template <int Dim>
class SlabRing {
 public:
  static_assert(Dim == 2 || Dim == 3);
  static constexpr int max_slots = 64;

  // A ring that would not fit in `capacity` complex values, or a window of
  // more than max_slots rows, is not usable (usable() is false).
  SlabRing(double *grid, const int *n, int L, double *storage, std::size_t capacity,
           int block_first = -1)
      : grid_(grid), storage_(storage), L_(L), block_first_(block_first) {
    for (int t = 0; t < Dim; ++t) n_[t] = n[t];
    // Line stride in complex values: whole cache lines, with a byte offset
    // modulo the first-level way size (l1_sets lines) that keeps the lines
    // of one support in different sets.
    constexpr int per_line = static_cast<int>(cache_line_bytes / complex_bytes);
    constexpr int sets = static_cast<int>(l1_sets);
    const int run_lines =
        static_cast<int>((complex_bytes * L + cache_line_bytes - 1) / cache_line_bytes) + 1;
    line_stride_ = (n_[Dim - 1] + L - 1 + per_line - 1) / per_line * per_line;
    for (;;) {
      const int set = (line_stride_ / per_line) % sets;
      if (set >= run_lines && set <= sets - run_lines) break;
      line_stride_ += per_line;
    }
    lines_per_slab_ = Dim == 2 ? 1 : n_[1] + L - 1;
    slab_stride_ = static_cast<std::size_t>(lines_per_slab_) * line_stride_ + 4;
    usable_ = L <= max_slots && slab_stride_ * static_cast<std::size_t>(L) <= capacity;
    for (int s = 0; s < max_slots; ++s) held_[s] = -1;
  }

  bool usable() const { return usable_; }

  // Complex values of storage the ring takes.
  std::size_t footprint() const { return slab_stride_ * static_cast<std::size_t>(L_); }

  // Makes the slabs of absolute rows first ... first+L-1 current and returns
  // their pointers in slab order (slab[i] for row first+i).
  template <bool Adjoint>
  void enter(int first, double **slab) {
    for (int i = 0; i < L_; ++i) {
      const int row = first + i;
      const int slot = row % L_;
      double *data = slot_data(slot);
      if (held_[slot] != row) {
        if constexpr (Adjoint) {
          if (held_[slot] >= 0) fold(data, held_[slot]);
          std::memset(data, 0, sizeof(double) * 2 * slab_stride_);
        } else {
          load(data, row);
        }
        held_[slot] = row;
      }
      slab[i] = data;
    }
  }

  // Adjoint: adds every slab still held back into the grid.
  void flush() {
    for (int s = 0; s < L_; ++s)
      if (held_[s] >= 0) {
        fold(slot_data(s), held_[s]);
        held_[s] = -1;
      }
  }

  // Offset in doubles of padded line `line` (3-d: line index within the
  // plane, 0 ... n_1 + L - 2) at point `point` (0 ... n_last + L - 2).
  std::size_t offset(int line, int point) const {
    return 2 * (static_cast<std::size_t>(line) * line_stride_ + static_cast<std::size_t>(point));
  }

 private:
  double *slot_data(int slot) {
    return storage_ + 2 * slab_stride_ * static_cast<std::size_t>(slot);
  }

  // Grid row of an absolute row.
  double *grid_row(int row) const {
    const int r = block_first_ >= 0 ? row - block_first_ : row < n_[0] ? row : row - n_[0];
    std::size_t points = 1;
    for (int t = 1; t < Dim; ++t) points *= static_cast<std::size_t>(n_[t]);
    return grid_ + 2 * points * static_cast<std::size_t>(r);
  }

  // Grid line of padded line q of a slab (3-d); the slab itself in 2-d.
  double *grid_line(double *row, int q) const {
    if constexpr (Dim == 2) return row;
    const int l = q < n_[1] ? q : q - n_[1];
    return row + 2 * static_cast<std::size_t>(l) * n_[Dim - 1];
  }

  // A forward run that starts at an odd point is read in aligned pairs from
  // one point before it to one point past it, with zero weights there: the
  // point past a padded line (its stride's gap, or the slab's last four
  // values) must hold a number, since 0 times a stale NaN or infinity of the
  // ring's memory is NaN. The gaps are cleared with every load.
  void load(double *data, int row) const {
    double *source = grid_row(row);
    const std::size_t n = static_cast<std::size_t>(n_[Dim - 1]);
    const std::size_t tail = static_cast<std::size_t>(L_ - 1);
    const std::size_t gap = static_cast<std::size_t>(line_stride_) - n - tail;
    for (int q = 0; q < lines_per_slab_; ++q) {
      const double *line = grid_line(source, q);
      double *padded = data + offset(q, 0);
      std::memcpy(padded, line, sizeof(double) * 2 * n);
      std::memcpy(padded + 2 * n, line, sizeof(double) * 2 * tail);
      std::memset(padded + 2 * (n + tail), 0, sizeof(double) * 2 * gap);
    }
    const std::size_t lines_end = static_cast<std::size_t>(lines_per_slab_) * line_stride_;
    std::memset(data + 2 * lines_end, 0, sizeof(double) * 2 * (slab_stride_ - lines_end));
  }

  void fold(const double *data, int row) const {
    double *target = grid_row(row);
    const int n = n_[Dim - 1];
    for (int q = 0; q < lines_per_slab_; ++q) {
      double *line = grid_line(target, q);
      const double *padded = data + offset(q, 0);
      for (int i = 0; i < 2 * n; ++i) line[i] += padded[i];
      for (int i = 0; i < 2 * (L_ - 1); ++i) line[i] += padded[2 * n + i];
    }
  }

  double *grid_;
  double *storage_;
  int n_[Dim];
  int L_;
  int block_first_;
  int line_stride_ = 0;
  int lines_per_slab_ = 0;
  std::size_t slab_stride_ = 0;
  bool usable_ = false;
  int held_[max_slots];
};

}  // namespace vexa::detail::core
