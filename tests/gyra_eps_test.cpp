// Rotation-group plans for a requested accuracy: the error reached in both
// directions over bandwidths and accuracies against the direct sums.
#include <gtest/gtest.h>

#include <cstdio>

#include "allocation_counter.hpp"
#include "sphere_errors.hpp"
#include "vexa.h"

namespace {

using vexa::testing::LeakCheckedTest;
using vexa::testing::rotation_errors;
using vexa::testing::sweep_accuracies;

class GyraEps : public LeakCheckedTest {};

// Accuracies from 1e-3 to 1e-13 at N = 8, 16 and 32, forward and adjoint:
// every one down to the smallest the case reaches is reached, the ones
// below are refused with nothing allocated. The polynomial transforms'
// rounding at the default threshold (1e-11 at N = 32) would miss most of
// them; the plan lowers the threshold to what eps needs. The worst error /
// eps per case is printed.
TEST_F(GyraEps, SweepReachesEveryAccuracyInBothDirections) {
  struct Case {
    int N;
    int M;
    unsigned flags;
    double smallest_reached;
  };
  const Case cases[] = {
      {8, 200, 0U, 1e-13},
      {16, 80, GYRA_ORTHONORMAL, 1e-13},
      {32, 40, 0U, 1e-13},
  };
  const unsigned own = GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "N=" << c.N);
    const double worst = sweep_accuracies<gyra_plan>(
        {1e-3, 1e-6, 1e-9, 1e-11, 1e-12, 1e-13, 1e-15}, c.smallest_reached, counter_,
        [&](gyra_plan *p, double eps) { return gyra_init_eps(p, c.N, c.M, eps, own | c.flags); },
        [&](gyra_plan &p) { return rotation_errors(p, 70u + static_cast<unsigned>(c.N)); },
        gyra_finalize);
    std::printf("N = %d: worst error / eps %.3f\n", c.N, worst);
  }
}

}  // namespace
