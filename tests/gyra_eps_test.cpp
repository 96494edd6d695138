// Rotation-group plans for a requested accuracy: the error reached in both
// directions over bandwidths and accuracies against the direct sums.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "sphere_errors.hpp"
#include "vexa.h"

namespace {

using vexa::testing::fill_uniform;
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

// A plan whose samples are the caller's (no GYRA_OWN_F) transforms into and
// from the array the caller points f at, as a plan that owns its f does, to
// the last bit; neither plan's adjoint changes the samples it reads.
TEST_F(GyraEps, PlansTransformTheCallersSamples) {
  const int N = 12, M = 3000;
  const double eps = 1e-10;
  const unsigned own = GYRA_OWN_X | GYRA_OWN_F_HAT;
  gyra_plan owning, borrowing;
  ASSERT_EQ(gyra_init_eps(&owning, N, M, eps, own | GYRA_OWN_F), VEXA_EPS_REACHED);
  ASSERT_EQ(gyra_init_eps(&borrowing, N, M, eps, own), VEXA_EPS_REACHED);
  const std::size_t points = static_cast<std::size_t>(M);
  const std::size_t total = static_cast<std::size_t>(owning.N_total);
  fill_uniform(owning.x, 3 * points, 0.0, 3.0, 81u);
  std::memcpy(borrowing.x, owning.x, 3 * points * sizeof(double));
  gyra_precompute(&owning);
  gyra_precompute(&borrowing);
  std::vector<double> coefficients(2 * total), samples(2 * points), callers(2 * points);
  fill_uniform(coefficients.data(), coefficients.size(), -1.0, 1.0, 82u);
  fill_uniform(samples.data(), samples.size(), -1.0, 1.0, 83u);
  borrowing.f = reinterpret_cast<fftw_complex *>(callers.data());

  std::memcpy(owning.f_hat, coefficients.data(), total * sizeof(fftw_complex));
  std::memcpy(borrowing.f_hat, coefficients.data(), total * sizeof(fftw_complex));
  gyra_trafo(&owning);
  gyra_trafo(&borrowing);
  const std::vector<double> owned(&owning.f[0][0], &owning.f[0][0] + 2 * points);
  EXPECT_NE(owned, std::vector<double>(2 * points, 0.0));
  EXPECT_EQ(callers, owned);

  std::memcpy(owning.f, samples.data(), points * sizeof(fftw_complex));
  callers = samples;
  gyra_adjoint(&owning);
  gyra_adjoint(&borrowing);
  EXPECT_EQ(callers, samples);
  EXPECT_EQ(std::memcmp(owning.f, samples.data(), points * sizeof(fftw_complex)), 0);
  const std::vector<double> adjoint(&owning.f_hat[0][0], &owning.f_hat[0][0] + 2 * total);
  EXPECT_EQ(std::vector<double>(&borrowing.f_hat[0][0], &borrowing.f_hat[0][0] + 2 * total),
            adjoint);
  EXPECT_NE(adjoint, coefficients);
  gyra_finalize(&owning);
  gyra_finalize(&borrowing);
}

}  // namespace
