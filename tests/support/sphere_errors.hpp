// Errors of a ready spherical plan's fast transforms against the direct sums
// on fixed-seed random data: points uniform in (phi, theta), coefficients
// (k, n), |n| <= k <= N, uniform in the unit square with zero padding, and
// the adjoint on the samples the forward left. The direct sums need a
// precomputation with tables up to the plan's bandwidth.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>

#include "allocation_counter.hpp"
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

namespace vexa::testing {

// The same for a ready rotation-group plan against a plan of the direct
// sums (GYRA_CORE_EXACT | GYRA_FPT_EXACT) on the same fixed-seed rotations
// (alpha, gamma in [-pi, pi), beta in [0, pi)) and coefficients.
SphereErrors rotation_errors(gyra_plan &p, unsigned seed);

}  // namespace vexa::testing

namespace vexa::testing {

// One case of an accuracy sweep: for every eps, init(plan, eps) is refused
// (VEXA_EPS_BELOW_FLOOR, nothing allocated) below smallest_reached and
// otherwise reaches eps with both errors(plan); returns the worst error /
// eps.
template <typename Plan, typename Init, typename Errors, typename Finalize>
double sweep_accuracies(std::initializer_list<double> accuracies, double smallest_reached,
                        const AllocationCounter &counter, Init init, Errors errors,
                        Finalize finalize) {
  double worst = 0.0;
  for (double eps : accuracies) {
    SCOPED_TRACE(::testing::Message() << "eps=" << eps);
    Plan p;
    const std::size_t live = counter.live_blocks();
    const int code = init(&p, eps);
    if (eps < smallest_reached) {
      EXPECT_EQ(code, VEXA_EPS_BELOW_FLOOR);
      EXPECT_EQ(counter.live_blocks(), live);
      continue;
    }
    EXPECT_EQ(code, VEXA_EPS_REACHED);
    if (code != VEXA_EPS_REACHED) continue;
    const SphereErrors e = errors(p);
    EXPECT_LE(e.trafo, eps);
    EXPECT_LE(e.adjoint, eps);
    worst = std::max({worst, e.trafo / eps, e.adjoint / eps});
    finalize(&p);
  }
  return worst;
}

}  // namespace vexa::testing
