// The frequency side of the arbitrary-frequency transform: the window of each
// frequency on the spreading grid, spreading f_hat onto the grid (trafo) and
// gathering f_hat from it (adjoint).
#pragma once

#include <cstddef>

#include "quib/scratch.hpp"
#include "vexa.h"

namespace vexa::detail::quib {

// How the window rows of a frequency are obtained.
enum class RowSource { formula, table_psi, lin_table };

inline RowSource row_source(unsigned int flags) {
  if (flags & PRE_PSI) return RowSource::table_psi;
  if (flags & PRE_LIN_PSI) return RowSource::lin_table;
  return RowSource::formula;
}

// Window rows of frequency k: for each dimension t the 2m+2 values
// w[t*(2m+2) + i] at the grid positions start_t + i. Position l sits at
// (l + 3 aN1/2) mod aN1, i.e. it is the inner plan's frequency l in the
// core's centred layout. For t < d-1, index[t*(2m+2) + i] is the wrapped
// position times stride_t; the last dimension is described by its first
// wrapped position and the number of points before the wrap (run).
struct WindowRows {
  double *w;
  int *index;
  int last_first;
  int last_run;
};

void frequency_rows(const quib_plan *p, int k, RowSource source, const int *stride,
                    WindowRows &rows);

// Strides of the row-major spreading grid, last dimension fastest.
void grid_strides(const quib_plan *p, int *stride);

// Visits the (2m+2)^d grid points of one frequency's window in counter order
// (last dimension fastest). Each line of the last dimension is handed over
// as at most two contiguous runs: visit(grid_index, values, count, weight)
// covers the points grid_index .. grid_index + count - 1 with window
// products weight * values[i], weight being the product over the other
// dimensions. The partial products and indices are held per level, so a
// carry recomputes only the trailing levels.
template <typename Visit>
inline void walk_window(int d, int width, const WindowRows &rows, int level, double weight,
                        int base, Visit &visit) {
  const double *row = rows.w + static_cast<std::size_t>(level) * width;
  if (level == d - 1) {
    visit(base + rows.last_first, row, rows.last_run, weight);
    if (rows.last_run < width) visit(base, row + rows.last_run, width - rows.last_run, weight);
    return;
  }
  const int *row_index = rows.index + static_cast<std::size_t>(level) * width;
  for (int i = 0; i < width; ++i)
    walk_window(d, width, rows, level + 1, weight * row[i], base + row_index[i], visit);
}

// Calls per_frequency(k, rows) for k = 0 .. N_total-1 with the window rows
// of frequency k from the given source, on per-call stack scratch.
template <typename PerFrequency>
void for_each_frequency_window(const quib_plan *p, RowSource source, PerFrequency per_frequency) {
  RowScratch scratch(p->d, p->m);
  grid_strides(p, scratch.stride);
  WindowRows rows{scratch.w, scratch.index, 0, 0};
  for (int k = 0; k < p->N_total; ++k) {
    frequency_rows(p, k, source, scratch.stride, rows);
    per_frequency(k, rows);
  }
}

// F = sum_k f_hat[k] * window of k (F cleared first).
void spread_frequencies(const quib_plan *p);
// f_hat[k] = sum over the window of k of F * window (f_hat overwritten).
void gather_frequencies(quib_plan *p);

}  // namespace vexa::detail::quib
