// Sine transform: what the inits set up, and the zeros of the sums at the
// ends of the interval. The transforms themselves are exercised with the
// cosine transform in realgrid_test.cpp.
#include <gtest/gtest.h>

#include <cmath>

#include "allocation_counter.hpp"
#include "util/plan_operation.hpp"
#include "vexa.h"

namespace {

using vexa::testing::LeakCheckedTest;

class DornPlan : public LeakCheckedTest {};

TEST_F(DornPlan, Init1dAnd2dDefaults) {
  dorn_plan p;
  dorn_init_1d(&p, 16, 5);
  EXPECT_EQ(p.n[0], 31);  // period 64
  EXPECT_EQ(p.sigma[0], 2.0);
  EXPECT_DOUBLE_EQ(p.b[0], 1.5 * M_PI);
  EXPECT_EQ(p.m, 8);
  EXPECT_EQ(p.flags, VEXA_DEFAULT_FLAGS_1D);
  EXPECT_EQ(p.N_total, 15);
  EXPECT_EQ(p.n_total, 31);
  EXPECT_EQ(p.r2r_kinds[0], FFTW_RODFT00);
  EXPECT_EQ(p.trafo_op, (&vexa::detail::plan_operation<dorn_plan, dorn_trafo>));
  EXPECT_EQ(p.adjoint_op, (&vexa::detail::plan_operation<dorn_plan, dorn_adjoint>));
  // Entry k-1 holds 1/phi_hat(k), k = 1 .. 15.
  const double w = 2 * M_PI / 64;
  EXPECT_DOUBLE_EQ(p.deconv_factors[0][0],
                   1.0 / vexa_bessel_i0(8 * std::sqrt(p.b[0] * p.b[0] - w * w)));
  dorn_finalize(&p);

  dorn_init_2d(&p, 16, 16, 3);
  EXPECT_EQ(p.N_total, 225);
  EXPECT_EQ(p.n_total, 961);
  EXPECT_EQ(p.flags, VEXA_DEFAULT_FLAGS_ND);
  dorn_finalize(&p);

  const int N[3] = {10, 12, 10};
  dorn_init(&p, 3, N, 2);
  EXPECT_EQ(p.N_total, 9 * 11 * 9);
  EXPECT_DOUBLE_EQ(p.sigma[0], 3.2);
  dorn_finalize(&p);
}

// At x = 0 the sums vanish; the fast transform keeps only the unpaired tail
// of the window there. With frequency 1 alone the sums are sin(2 pi x).
TEST_F(DornPlan, ZeroAtTheOriginAndASingleFrequency) {
  dorn_plan p;
  dorn_init_1d(&p, 16, 4);
  const double x[4] = {0.0, 0.1, 0.3, std::nextafter(0.5, 0.0)};
  for (int j = 0; j < 4; ++j) p.x[j] = x[j];
  for (int k = 0; k < 15; ++k) p.f_hat[k] = 0.0;
  p.f_hat[0] = 1.0;
  dorn_precompute_one_psi(&p);
  dorn_trafo(&p);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(p.f[j], std::sin(2 * M_PI * x[j]), 1e-14) << x[j];
  dorn_trafo_direct(&p);
  EXPECT_EQ(p.f[0], 0.0);

  for (int k = 0; k < 15; ++k) p.f_hat[k] = 1.0 / (k + 1);
  dorn_trafo(&p);
  EXPECT_NEAR(p.f[0], 0.0, 1e-14);
  dorn_finalize(&p);
}

}  // namespace
