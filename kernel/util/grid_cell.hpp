// Where a node coordinate meets a periodic grid, for any coordinate a caller
// may pass.
//
// The transforms document nodes in [-1/2, 1/2) (or [0, 1/2) on the real
// grids), but they are not checked on every run; whatever the value, the
// grid indices derived from it must lie inside the grid. A scaled coordinate
// s = n x outside [-n, n) is first reduced modulo the period n: fmod is exact,
// so floor(s) and the fractional part keep their residues, and for a node in
// the documented range nothing changes, bit for bit. NaN and infinite
// coordinates have no cell; the callers skip them (a forward sample NaN, no
// adjoint contribution).
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

namespace vexa::detail {

// s reduced into (-period, period); s itself when it already lies there.
// False for NaN and infinities.
inline bool reduce_periodic(double &s, double period) {
  if (std::fabs(s) < period) [[likely]]
    return true;
  if (!std::isfinite(s)) return false;
  s = std::fmod(s, period);
  return true;
}

// An integer i in (-2n, 2n) wrapped into [0, n). Without branches: the sign
// of a random node's first support point is not predictable. (i >> 31 is
// all ones for negative i, zero otherwise.)
inline int wrap_index(int i, int n) {
  i += (i >> 31) & n;
  i += (i >> 31) & n;
  i -= ~((i - n) >> 31) & n;
  return i;
}

// One coordinate of a node on a grid of n points with window cut-off m
// (0 <= m, 2m + 2 < n): the support is the 2m+2 points from first on.
struct GridCell {
  double nx;     // n x, reduced modulo n when it lay outside (-n, n)
  double first;  // floor(nx) - m, the first support point before wrapping
  int start;     // first wrapped into [0, n)
};

// Cells of coordinates outside [-1/2, 1/2] (n x reduced modulo n), and of
// those that are not finite: false, with a cell that indexes nothing out of
// range (start 0, NaN position). Kept out of line: the window steps inline
// only the common case.
[[gnu::noinline]] inline bool grid_cell_outside(double nx, int n, int m, GridCell &cell) {
  if (!reduce_periodic(nx, n)) {
    cell = GridCell{std::numeric_limits<double>::quiet_NaN(),
                    std::numeric_limits<double>::quiet_NaN(), 0};
    return false;
  }
  const double first = std::floor(nx) - static_cast<double>(m);
  cell = GridCell{nx, first, wrap_index(static_cast<int>(first), n)};
  return true;
}

// False when n x is NaN or infinite (x non-finite, or so large that the
// product overflows). For |n x| <= n/2, the documented range, one wrap by
// +n suffices (m < n/2).
[[gnu::always_inline]] inline bool grid_cell(double x, int n, int m, GridCell &cell) {
  const double nx = static_cast<double>(n) * x;
  if (std::fabs(nx) <= 0.5 * n) [[likely]] {
    const double floor_nx = std::floor(nx);
    const int first = static_cast<int>(floor_nx) - m;
    cell = GridCell{nx, floor_nx - static_cast<double>(m), first < 0 ? first + n : first};
    return true;
  }
  return grid_cell_outside(nx, n, m, cell);
}

// The first support point of a coordinate wrapped into [0, n), the one the
// window steps start at (grid_cell's start); 0 for a non-finite coordinate.
// Where the schedule of a threaded run and the sort place a node, they must
// use this point: for |n x| beyond 2^53 the product n x - m rounds to n x,
// and reducing it would put the node m points away from its support.
inline int first_support(double x, int n, int m) {
  GridCell cell;
  if (!grid_cell(x, n, m, cell)) return 0;
  if (cell.start >= 0 && cell.start < n) [[likely]]
    return cell.start;
  // A window wider than half the grid (2m + 2 >= n) wraps more than once.
  const int first = static_cast<int>(cell.first) % n;
  return first < 0 ? first + n : first;
}

// n x - F for the integer F = floor(n x) of a cell, with the rounding of the
// product n x removed: the product is split exactly into hi + lo (a fused
// multiply-add, or Dekker's splitting without one), and hi - F is exact. For
// n x near 10^6 the rounded product alone would leave 1e-10 of the node's
// offset in its cell, an error of that size in every window value.
[[gnu::always_inline]] inline double exact_fraction(double x, int n, double F) {
  const double a = static_cast<double>(n);
  const double hi = a * x;
#if defined(__FMA__)
  const double lo = std::fma(a, x, -hi);
#else
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  const double ca = splitter * a, cx = splitter * x;
  const double a_hi = ca - (ca - a), a_lo = a - a_hi;
  const double x_hi = cx - (cx - x), x_lo = x - x_hi;
  const double lo = ((a_hi * x_hi - hi) + a_hi * x_lo + a_lo * x_hi) + a_lo * x_lo;
#endif
  return (hi - F) + lo;
}

// The offset of a node in its cell, in [0, 1] up to rounding: exact for
// the documented range, from the reduced coordinate for others (whose n x
// the cell holds modulo n).
[[gnu::always_inline]] inline double cell_fraction(double x, int n, int m, const GridCell &cell) {
  const double F = cell.first + static_cast<double>(m);
  if (std::fabs(static_cast<double>(n) * x) <= 0.5 * n) [[likely]]
    return exact_fraction(x, n, F);
  return cell.nx - F;
}

// Whether all d coordinates of a node are finite.
inline bool finite_node(const double *x, int d) {
  for (int t = 0; t < d; ++t)
    if (!std::isfinite(x[t])) return false;
  return true;
}

inline constexpr double nan_sample = std::numeric_limits<double>::quiet_NaN();

}  // namespace vexa::detail
