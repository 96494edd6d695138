// Exact cosine and sine sums, term by term: the reference of the fast
// transforms and their fallback.
#pragma once

#include <cstddef>
#include <cstring>

#include "realgrid/grid.hpp"
#include "util/complex.hpp"
#include "util/scratch.hpp"

namespace vexa::detail::realgrid {

enum class Direction { trafo, adjoint };

// sum over the coefficients below c of prod_{s>=t} basis(k_s theta_s) c[k],
// the factor of each dimension taken once into the partial sum of the
// dimensions after it.
template <class Grid>
double direct_sum(const double *c, const double *theta, const int *count, const int *stride, int t,
                  int d) {
  double sum = 0.0;
  for (int i = 0; i < count[t]; ++i) {
    const double factor = Grid::basis((i + Grid::first_frequency) * theta[t]);
    sum += factor * (t == d - 1 ? c[i]
                                : direct_sum<Grid>(c + static_cast<std::size_t>(i) * stride[t],
                                                   theta, count, stride, t + 1, d));
  }
  return sum;
}

// c[k] += value * prod_{s>=t} basis(k_s theta_s), the running product of the
// leading factors carried down.
template <class Grid>
void direct_spread(double *c, const double *theta, const int *count, const int *stride, int t,
                   int d, double value) {
  for (int i = 0; i < count[t]; ++i) {
    const double product = value * Grid::basis((i + Grid::first_frequency) * theta[t]);
    if (t == d - 1)
      c[i] += product;
    else
      direct_spread<Grid>(c + static_cast<std::size_t>(i) * stride[t], theta, count, stride, t + 1,
                          d, product);
  }
}

template <class Grid, Direction Dir>
void direct(typename Grid::plan_type *p) {
  const int d = p->d;
  const std::size_t dims = static_cast<std::size_t>(d);
  Scratch<double, 256> theta(dims);
  Scratch<int, 256> count(dims), stride(dims);
  int s = 1;
  for (int t = d - 1; t >= 0; --t) {
    count[t] = frequency_count<Grid>(p, t);
    stride[t] = s;
    s *= count[t];
  }
  if constexpr (Dir == Direction::adjoint)
    std::memset(p->f_hat, 0, static_cast<std::size_t>(p->N_total) * sizeof(double));
  for (int j = 0; j < p->M_total; ++j) {
    for (int t = 0; t < d; ++t) theta[t] = two_pi * p->x[static_cast<std::size_t>(j) * d + t];
    if constexpr (Dir == Direction::trafo) {
      p->f[j] = d == 0
                    ? p->f_hat[0]
                    : direct_sum<Grid>(p->f_hat, theta.data(), count.data(), stride.data(), 0, d);
    } else if (d == 0) {
      p->f_hat[0] += p->f[j];
    } else {
      direct_spread<Grid>(p->f_hat, theta.data(), count.data(), stride.data(), 0, d, p->f[j]);
    }
  }
}

}  // namespace vexa::detail::realgrid
