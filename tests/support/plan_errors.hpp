// Errors of a ready core plan on fixed-seed random data: nodes in
// [-1/2, 1/2)^d and coefficients, the precomputation, the forward transform
// against the exact sums, then random samples and the adjoint against its
// exact sums, and the inner-product identity <A f_hat, f> = <f_hat, A^H f>
// of the plan's own pair (relative to sum |f_j| |(A f_hat)_j|).
#pragma once

#include <climits>

#include "vexa.h"

namespace vexa::testing {

struct PlanErrors {
  double forward, adjoint, transpose;
};

PlanErrors random_data_errors(vexa_plan &p, unsigned seed);

// Whether n is a grid length the accuracy choice may take: the library's
// FFT-friendly length at or above n is n itself.
inline bool friendly(long long n) {
  return n >= 2 && n <= INT_MAX && vexa_next_fft_length(static_cast<int>(n)) == n;
}

}  // namespace vexa::testing
