// Folding a window row onto a cosine or sine grid.
//
// In one dimension the grid carries the logical positions 0 .. P of a
// function of period L = 2P that is mirrored at 0 and at P: even (cosine
// grid, P = n - 1, every position stored) or odd (sine grid, P = n + 1, the
// two mirror points are zeros of the function and only 1 .. P-1 are stored,
// at array positions 0 .. n-1). A window covers the unfolded positions
// u, u+1, ..., u+W-1; each of them is the mirror image of one logical
// position, which a walk visits in order: it starts at the image of u, moves
// one position per offset and turns around at 0 and P. For odd reflection the
// walk's direction is the sign of the image (f(-q) = -f(q), f(P+q) = -f(P-q)).
#pragma once

#include "util/scratch.hpp"

namespace vexa::detail::realgrid {

struct FoldedWalk {
  int position;
  int direction;
  int last;

  FoldedWalk(int u, int last_position) : last(last_position) {
    const int period = 2 * last;
    int r = u % period;
    if (r < 0) r += period;
    if (r > last) r -= period;
    // r is now in (-P, P]; images of negative positions are walked downwards.
    if (r >= 1) {
      position = r;
      direction = 1;
    } else {
      position = -r;
      direction = -1;
    }
  }

  void step() {
    if (position == 0 || position == last) direction = -direction;
    position += direction;
  }
};

// Stored positions of a grid: the logical positions first .. last_stored map
// to array positions 0 .. last_stored - first.
template <bool Odd>
struct StoredRange {
  static constexpr int first = Odd ? 1 : 0;
  static int last_stored(int last) { return Odd ? last - 1 : last; }
};

// Walks the window of node start u (width W) and records, per offset, the
// array position (-1 on a zero of the odd extension) and the factor that the
// window value is multiplied with there (+-1, 0 on a zero).
template <bool Odd>
void walk_window(int u, int last, int width, int *array_position, double *sign) {
  FoldedWalk walk(u, last);
  for (int l = 0; l < width; ++l) {
    if (l > 0) walk.step();
    const bool zero = Odd && (walk.position == 0 || walk.position == last);
    array_position[l] = zero ? -1 : walk.position - StoredRange<Odd>::first;
    sign[l] = zero ? 0.0 : (Odd ? static_cast<double>(walk.direction) : 1.0);
  }
}

// The lowest array position that the window of start u (width W) folds
// onto, -1 when it folds onto zeros of the odd extension only: the lo of
// fold_row's run, without the window values.
template <bool Odd>
int folded_low(int u, int last, int width) {
  constexpr int first = StoredRange<Odd>::first;
  if (u >= first && u + width - 1 <= StoredRange<Odd>::last_stored(last)) return u - first;
  FoldedWalk walk(u, last);
  int lo = -1;
  for (int l = 0; l < width; ++l) {
    if (l > 0) walk.step();
    if (Odd && (walk.position == 0 || walk.position == last)) continue;
    const int at = walk.position - first;
    if (lo < 0 || at < lo) lo = at;
  }
  return lo;
}

// A window row folded onto one dimension of the grid: the array positions
// lo .. lo+len-1 with one (summed, signed) value each. The positions a walk
// visits form an interval, so every folded row is a contiguous run.
struct Run {
  int lo;
  int len;
  const double *coef;
};

// Folds row w (width W, unfolded start u) onto the grid. Rows that stay
// inside the stored positions are returned as they are; otherwise the walk
// adds the values of mirror images into `merged` (W entries), using
// `positions` and `signs` (W entries each) as scratch.
template <bool Odd>
Run fold_row(int u, int last, const double *w, int width, double *merged, int *positions,
             double *signs) {
  constexpr int first = StoredRange<Odd>::first;
  if (u >= first && u + width - 1 <= StoredRange<Odd>::last_stored(last))
    return Run{u - first, width, w};
  walk_window<Odd>(u, last, width, positions, signs);
  int lo = 0x7fffffff, hi = -1;
  for (int l = 0; l < width; ++l) {
    if (positions[l] < 0) continue;
    if (positions[l] < lo) lo = positions[l];
    if (positions[l] > hi) hi = positions[l];
  }
  if (hi < 0) return Run{0, 0, merged};
  for (int i = 0; i <= hi - lo; ++i) merged[i] = 0.0;
  for (int l = 0; l < width; ++l)
    if (positions[l] >= 0) merged[positions[l] - lo] += signs[l] * w[l];
  return Run{lo, hi - lo + 1, merged};
}

}  // namespace vexa::detail::realgrid
