// Errors of a ready core plan on fixed-seed random data: nodes in
// [-1/2, 1/2)^d and coefficients, the precomputation, the forward transform
// against the exact sums, then random samples and the adjoint against its
// exact sums, and the inner-product identity <A f_hat, f> = <f_hat, A^H f>
// of the plan's own pair (relative to sum |f_j| |(A f_hat)_j|).
#pragma once

#include <initializer_list>

#include "vexa.h"

namespace vexa::testing {

struct PlanErrors {
  double forward, adjoint, transpose;
};

PlanErrors random_data_errors(vexa_plan &p, unsigned seed);

// Whether n is a grid length the accuracy choice may take: even, with prime
// factors 2, 3, 5 and 7 only.
inline bool friendly(long long n) {
  if (n < 2 || n % 2 != 0) return false;
  for (int p : {2, 3, 5, 7})
    while (n % p == 0) n /= p;
  return n == 1;
}

}  // namespace vexa::testing
