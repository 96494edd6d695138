// Errors of a ready spherical plan's fast transforms against the direct sums
// on fixed-seed random data: points uniform in (phi, theta), coefficients
// (k, n), |n| <= k <= N, uniform in the unit square with zero padding, and
// the adjoint on the samples the forward left. The direct sums need a
// precomputation with tables up to the plan's bandwidth.
#pragma once

#include <cstddef>

#include "vexa.h"

namespace vexa::testing {

struct SphereErrors {
  double trafo, adjoint;
};

SphereErrors spherical_errors(sfera_plan &p, unsigned seed);

// Entry of coefficient (k, n) of a spherical plan of bandwidth N.
inline std::size_t sphere_index(int N, int k, int n) {
  return static_cast<std::size_t>(2 * N + 2) * (N + 1 - n) + N + 1 + k;
}

}  // namespace vexa::testing
