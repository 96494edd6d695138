// The cell of one node coordinate, for any double a caller may have stored.
#pragma once

#include <cmath>

namespace vexa::detail {

// Coordinates of the torus [-1/2, 1/2) have |floor(n x)| <= n/2 < 2^30.
constexpr double largest_ordinary_cell = 1073741824.0;

// Whether floor(nx) is a cell of an ordinary coordinate, so that floor(nx) - m
// and the support indices after it are ints (false for NaN).
inline bool ordinary_cell(double nx) { return std::fabs(std::floor(nx)) < largest_ordinary_cell; }

// The first support index u wrapped into [0, n) (a non-negative remainder).
inline int wrapped_index(int u, int n) {
  const int r = u % n;
  return r < 0 ? r + n : r;
}

// nx = n x, the support start u = floor(nx) - m as the window formula takes
// it, and the first support index wrapped into [0, n) by a non-negative
// remainder. A product n x beyond 2^30 in magnitude (far outside
// [-1/2, 1/2), where |n x| <= n/2 < 2^30) is first reduced to its cell
// within one grid period; that keeps nx - floor(nx), the only part the
// window values depend on. A NaN or infinite coordinate has placed = false
// and nx = NaN.
struct NodeCell {
  double nx;
  int u;
  int first;
  bool placed;
};

inline NodeCell node_cell(double x, int n, int m) {
  double nx = n * x;
  double start = std::floor(nx);
  bool placed = true;
  if (!ordinary_cell(nx)) {
    placed = std::isfinite(nx);
    double cell = placed ? start - n * std::floor(start / n) : 0.0;
    if (!(cell >= 0.0 && cell < n)) cell = 0.0;
    nx = placed ? cell + (nx - start) : std::nan("");
    start = cell;
  }
  const int u = static_cast<int>(start) - m;
  return {nx, u, wrapped_index(u, n), placed};
}

}  // namespace vexa::detail
