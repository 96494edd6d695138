// The window sum of one node (gather) and its transpose (scatter) over the
// tensor product of the node's folded runs, dimension 0 outermost and the
// last dimension fastest. Rest is the number of dimensions when it is known
// at compile time (1, 2, 3), 0 when only the runtime count is.
//
// The gather adds the grid rows of the last dimension, each weighted by the
// product of the leading window values, into one accumulator row and takes
// its dot product with the last window row at the end: the same sum as
// weighting every point, grouped so that the inner loop is a multiply-add
// over contiguous memory without a reduction per row (about twice as fast in
// three dimensions as summing each row on its own). The cut-off is not made a
// compile-time constant: the step is bound by memory traffic, and a fixed
// trip count measured no faster.
#pragma once

#include <cstddef>

#include "realgrid/fold.hpp"

namespace vexa::detail::realgrid {

// acc[l] += weight * (product of the leading window values) * g[row + l]
// over the rows of the dimensions run[0 .. rest-2].
template <int Rest>
void accumulate_rows(const double *g, const Run *run, const int *stride, int rest, double weight,
                     double *acc) {
  const int r = Rest ? Rest : rest;
  const double *c = run->coef;
  const double *row = g + static_cast<std::ptrdiff_t>(run->lo) * stride[0];
  if (r == 2) {
    const int inner = run[1].len;
    row += run[1].lo;
    for (int i = 0; i < run->len; ++i) {
      const double w = weight * c[i];
      const double *line = row + static_cast<std::ptrdiff_t>(i) * stride[0];
      for (int l = 0; l < inner; ++l) acc[l] += w * line[l];
    }
    return;
  }
  if constexpr (Rest == 0 || Rest > 2) {
    constexpr int next = Rest == 0 ? 0 : Rest - 1;
    for (int i = 0; i < run->len; ++i)
      accumulate_rows<next>(row + static_cast<std::ptrdiff_t>(i) * stride[0], run + 1, stride + 1,
                            r - 1, weight * c[i], acc);
  }
}

// acc: scratch of at least the last run's length.
template <int Rest>
double gather(const double *g, const Run *run, const int *stride, int rest, double *acc) {
  const int r = Rest ? Rest : rest;
  const Run &last = run[r - 1];
  double sum = 0.0;
  if (r == 1) {
    const double *row = g + last.lo;
    for (int l = 0; l < last.len; ++l) sum += last.coef[l] * row[l];
    return sum;
  }
  for (int l = 0; l < last.len; ++l) acc[l] = 0.0;
  accumulate_rows<Rest>(g, run, stride, r, 1.0, acc);
  for (int l = 0; l < last.len; ++l) sum += last.coef[l] * acc[l];
  return sum;
}

template <int Rest>
void scatter(double *g, const Run *run, const int *stride, int rest, double value) {
  const int r = Rest ? Rest : rest;
  const double *c = run->coef;
  double *row = g + static_cast<std::ptrdiff_t>(run->lo) * stride[0];
  if (r == 1) {
    for (int i = 0; i < run->len; ++i) row[i] += value * c[i];
    return;
  }
  if constexpr (Rest != 1) {
    constexpr int next = Rest == 0 ? 0 : Rest - 1;
    for (int i = 0; i < run->len; ++i)
      scatter<next>(row + static_cast<std::ptrdiff_t>(i) * stride[0], run + 1, stride + 1, r - 1,
                    value * c[i]);
  }
}

}  // namespace vexa::detail::realgrid
