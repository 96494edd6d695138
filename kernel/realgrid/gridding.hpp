// The window sum of one node (gather) and its transpose (scatter) over the
// tensor product of the node's folded runs, dimension 0 outermost and the
// last dimension fastest. Rest is the number of dimensions still to visit
// when it is known at compile time (1, 2, 3), 0 when only the runtime count
// is; the sum over a dimension multiplies each of its values once into the
// partial sum (gather) or the partial product (scatter) of the dimensions
// after it.
#pragma once

#include <cstddef>

#include "realgrid/fold.hpp"

namespace vexa::detail::realgrid {

template <int Rest>
double gather(const double *g, const Run *run, const int *stride, int rest) {
  const double *c = run->coef;
  const double *row = g + static_cast<std::ptrdiff_t>(run->lo) * stride[0];
  double sum = 0.0;
  if (Rest == 1 || (Rest == 0 && rest == 1)) {
    for (int i = 0; i < run->len; ++i) sum += c[i] * row[i];
    return sum;
  }
  if constexpr (Rest != 1) {
    constexpr int next = Rest == 0 ? 0 : Rest - 1;
    for (int i = 0; i < run->len; ++i)
      sum += c[i] * gather<next>(row + static_cast<std::ptrdiff_t>(i) * stride[0], run + 1, stride + 1,
                                 rest - 1);
  }
  return sum;
}

template <int Rest>
void scatter(double *g, const Run *run, const int *stride, int rest, double value) {
  const double *c = run->coef;
  double *row = g + static_cast<std::ptrdiff_t>(run->lo) * stride[0];
  if (Rest == 1 || (Rest == 0 && rest == 1)) {
    for (int i = 0; i < run->len; ++i) row[i] += value * c[i];
    return;
  }
  if constexpr (Rest != 1) {
    constexpr int next = Rest == 0 ? 0 : Rest - 1;
    for (int i = 0; i < run->len; ++i)
      scatter<next>(row + static_cast<std::ptrdiff_t>(i) * stride[0], run + 1, stride + 1, rest - 1,
                    value * c[i]);
  }
}

}  // namespace vexa::detail::realgrid
