// Cosine transform: what the simple and guru inits set up. The transforms
// themselves are exercised with the sine transform in realgrid_test.cpp.
#include <gtest/gtest.h>

#include <cmath>

#include "allocation_counter.hpp"
#include "util/plan_operation.hpp"
#include "vexa.h"

namespace {

using vexa::testing::LeakCheckedTest;

// Checks the fields that the cosine plan's init routines fill in, comparing them with
// hand-computed values and running no transform. Each test initialises a plan on the stack, reads
// its fields and finalizes it. A plan variable is reused only after its finalize, so the
// leak-checking fixture sees every block returned.
class MelvPlan : public LeakCheckedTest {};

TEST_F(MelvPlan, Init1dDefaults) {
  melv_plan p;
  melv_init_1d(&p, 16, 5);
  EXPECT_EQ(p.d, 1);
  // The default length is twice the next power of two, less 2: 2 * 16 - 2 = 30, and the period is
  // 2 * (30 - 1) = 58.
  EXPECT_EQ(p.n[0], 30);  // period 58
  EXPECT_DOUBLE_EQ(p.sigma[0], 29.0 / 16.0);
  EXPECT_DOUBLE_EQ(p.b[0], M_PI * (2.0 - 16.0 / 29.0));
  EXPECT_EQ(p.m, 8);
  EXPECT_EQ(p.flags, VEXA_DEFAULT_FLAGS_1D);
  EXPECT_EQ(p.fft_flags, VEXA_FFTW_FLAGS);
  EXPECT_EQ(p.N_total, 16);
  EXPECT_EQ(p.n_total, 30);
  EXPECT_EQ(p.M_total, 5);
  EXPECT_EQ(p.r2r_kinds[0], FFTW_REDFT00);
  EXPECT_NE(p.grid_a, p.grid_b);
  EXPECT_NE(p.r2r_plan, nullptr);
  // The outer parentheses keep the preprocessor from splitting the macro argument at the
  // template's comma.
  EXPECT_EQ(p.trafo_op, (&vexa::detail::plan_operation<melv_plan, melv_trafo>));
  EXPECT_EQ(p.adjoint_op, (&vexa::detail::plan_operation<melv_plan, melv_adjoint>));
  // 1/phi_hat(k) = 1/I0(m sqrt(b^2 - (2 pi k / 58)^2)), from k = 0.
  EXPECT_DOUBLE_EQ(p.deconv_factors[0][0], 1.0 / vexa_bessel_i0(8 * p.b[0]));
  // k = 15 is the last of the 16 coefficients; w is about 1.62, below b at about 4.55, so the root
  // stays real.
  const double w = 2 * M_PI * 15 / 58;
  EXPECT_DOUBLE_EQ(p.deconv_factors[0][15],
                   1.0 / vexa_bessel_i0(8 * std::sqrt(p.b[0] * p.b[0] - w * w)));
  melv_finalize(&p);
}

TEST_F(MelvPlan, MultiDimensionalAndGuruInits) {
  melv_plan p;
  melv_init_2d(&p, 16, 10, 3);
  EXPECT_EQ(p.flags, VEXA_DEFAULT_FLAGS_ND);
  EXPECT_EQ(p.n[1], 30);
  // Oversampling is (n - 1) / N = 29 / 10, since 10 rounds up to 16 and gives length 30 too.
  EXPECT_DOUBLE_EQ(p.sigma[1], 2.9);
  EXPECT_EQ(p.N_total, 160);
  EXPECT_EQ(p.n_total, 900);
  melv_finalize(&p);

  melv_init_3d(&p, 4, 8, 32, 2);
  EXPECT_EQ(p.flags, VEXA_DEFAULT_FLAGS_ND);
  EXPECT_EQ(p.n[0], 6);
  EXPECT_EQ(p.n[2], 62);
  melv_finalize(&p);

  const int N[1] = {12};
  melv_init(&p, 1, N, 2);
  EXPECT_EQ(p.flags, VEXA_DEFAULT_FLAGS_1D);
  melv_finalize(&p);

  // BLOCKWISE_ADJOINT brings SORT_NODES; no arrays, no FFT plan.
  const int N2[2] = {12, 8};
  const int n[2] = {40, 20};
  melv_init_guru(&p, 2, N2, 2, n, 4, BLOCKWISE_ADJOINT, FFTW_ESTIMATE);
  // 6144 = 4096 + 2048, the flag passed in plus the one init adds.
  EXPECT_EQ(p.flags, 6144u);
  EXPECT_EQ(p.n[0], 40);
  EXPECT_EQ(p.m, 4);
  EXPECT_EQ(p.x, nullptr);
  EXPECT_EQ(p.grid_a, nullptr);
  melv_finalize(&p);
}

TEST_F(MelvPlan, LinearInterpolationTableAndInPlaceGrid) {
  const int N[1] = {16};
  melv_plan p;
  for (int m : {3, 8}) {
    melv_init_guru(&p, 1, N, 4, nullptr, m, PRE_LIN_PSI | CREATE_FFT_PLAN, 65);
    // The table size grows with the cutoff: 5120 for m = 3, 10240 for m = 8.
    EXPECT_EQ(p.K, (m + 2) * 1024);
    // Without OUT_OF_PLACE_FFT both grid pointers name one block, which finalize must free only
    // once.
    EXPECT_EQ(p.grid_a, p.grid_b);
    melv_finalize(&p);
  }
}

}  // namespace
