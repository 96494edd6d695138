// Core plan: defaults of the init routines, the parameter check with its
// messages in order, finalize releasing every block, and the exact sums.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <vector>

#include "allocation_counter.hpp"
#include "plan_errors.hpp"
#include "reference.hpp"
#include "util/plan_operation.hpp"
#include "vexa.h"

namespace {

using vexa::testing::LeakCheckedTest;

constexpr unsigned kDefault1d = VEXA_DEFAULT_FLAGS_1D;
constexpr unsigned kDefaultNd = VEXA_DEFAULT_FLAGS_ND;

// The named flag sets: their bits, and the numbers the documentation gives
// for them (a caller may have written the number instead of the name).
TEST(CorePlanDefaults, FlagSetsAreTheDocumentedSums) {
  // `bits` is rebuilt from the single flags and `documented` is a literal number, and each set is
  // compared with both. If one flag were renumbered, `value` and `bits` would move together and
  // only the literal would catch it.
  struct Case {
    const char *name;
    unsigned value;
    unsigned bits;
    unsigned documented;
  };
  // The bits shared by the three plan sets. Because the flags are disjoint, the documented numbers
  // differ by exactly one flag per step: 2001 - 1985 = 16 is PRE_PSI, and 4049 - 2001 = 2048 is
  // SORT_NODES.
  const unsigned arrays_and_fft =
      ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
  const Case cases[] = {
      {"VEXA_DEFAULT_FLAGS_1D", VEXA_DEFAULT_FLAGS_1D, PRE_PHI_HUT | PRE_PSI | arrays_and_fft,
       2001},
      {"VEXA_DEFAULT_FLAGS_ND", VEXA_DEFAULT_FLAGS_ND,
       PRE_PHI_HUT | PRE_PSI | arrays_and_fft | SORT_NODES, 4049},
      {"VEXA_EPS_FLAGS", VEXA_EPS_FLAGS, PRE_PHI_HUT | arrays_and_fft, 1985},
      {"VEXA_FFTW_FLAGS", VEXA_FFTW_FLAGS, FFTW_ESTIMATE | FFTW_DESTROY_INPUT, 65},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, c.bits);
    EXPECT_EQ(c.value, c.documented);
  }
  EXPECT_EQ(BLOCKWISE_ADJOINT, 4096u);
}

class CorePlan : public LeakCheckedTest {};

// The simple inits use the named sets, and vexa_init_eps with VEXA_EPS_FLAGS
// makes a usable plan without a window table.
TEST_F(CorePlan, SimpleInitsAndTolerancePlansUseTheNamedSets) {
  struct Case {
    int d;
    int N[3];
    unsigned expected;
  };
  const Case cases[] = {{1, {16}, VEXA_DEFAULT_FLAGS_1D},
                        {2, {16, 12}, VEXA_DEFAULT_FLAGS_ND},
                        {3, {8, 6, 4}, VEXA_DEFAULT_FLAGS_ND}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.d);
    vexa_plan p;
    vexa_init(&p, c.d, c.N, 10);
    EXPECT_EQ(p.flags, c.expected);
    EXPECT_EQ(p.fft_flags, VEXA_FFTW_FLAGS);
    vexa_finalize(&p);

    // The same struct is initialised again, which is allowed because the previous plan was
    // finalized first. ASSERT leaves the test on a failed init, since the lines below read the
    // plan's arrays.
    ASSERT_EQ(vexa_init_eps(&p, c.d, c.N, 10, 1e-9, VEXA_EPS_FLAGS, VEXA_FFTW_FLAGS),
              VEXA_EPS_REACHED);
    EXPECT_EQ(p.flags & PRE_PSI, 0u);
    EXPECT_EQ(p.psi, nullptr);
    // vexa_check reads the nodes, so they need values inside [-0.5,0.5) before the call.
    for (int j = 0; j < c.d * p.M_total; ++j) p.x[j] = 0.0;
    EXPECT_EQ(vexa_check(&p), nullptr);
    vexa_finalize(&p);
  }
}

// Follows one plan through the values derived from N = 16. The factor checked at the end sits at
// index 8 = N/2, because the indices start at frequency -N/2 and so index 8 is frequency 0.
TEST_F(CorePlan, Init1dDefaults) {
  vexa_plan p;
  vexa_init_1d(&p, 16, 5);
  EXPECT_EQ(p.d, 1);
  EXPECT_EQ(p.n[0], 32);
  EXPECT_EQ(p.sigma[0], 2.0);
  EXPECT_DOUBLE_EQ(p.b[0], 1.5 * M_PI);
  EXPECT_EQ(p.m, 8);
  EXPECT_EQ(p.flags, kDefault1d);
  EXPECT_EQ(p.fft_flags, VEXA_FFTW_FLAGS);
  EXPECT_EQ(p.N_total, 16);
  EXPECT_EQ(p.n_total, 32);
  EXPECT_EQ(p.M_total, 5);
  // K stays 0 and sorted_index null because the 1-d defaults contain neither PRE_LIN_PSI nor
  // SORT_NODES. The two grids differ because OUT_OF_PLACE_FFT is among them.
  EXPECT_EQ(p.K, 0);
  EXPECT_EQ(p.sorted_index, nullptr);
  EXPECT_NE(p.grid_a, p.grid_b);
  EXPECT_EQ(p.trafo_op, (&vexa::detail::plan_operation<vexa_plan, vexa_trafo>));
  EXPECT_EQ(p.adjoint_op, (&vexa::detail::plan_operation<vexa_plan, vexa_adjoint>));
  // Deconvolution factors are 1/phi_hat, phi_hat(0) = I0(m b).
  EXPECT_DOUBLE_EQ(p.deconv_factors[0][8], 1.0 / vexa_bessel_i0(8 * 1.5 * M_PI));
  vexa_finalize(&p);
}

TEST_F(CorePlan, Init2dAnd3dDefaults) {
  vexa_plan p;
  vexa_init_2d(&p, 12, 16, 3);
  // Apart from N = 1, the grid lengths expected in this test are the smallest power of two not
  // below 2N: 12 gives 24 and then 32, while 16 gives 32 directly. That is why sigma is 32/12 =
  // 8/3 in one dimension and 2 in the other.
  EXPECT_EQ(p.n[0], 32);
  EXPECT_EQ(p.n[1], 32);
  EXPECT_DOUBLE_EQ(p.sigma[0], 8.0 / 3.0);
  EXPECT_EQ(p.sigma[1], 2.0);
  EXPECT_EQ(p.flags, kDefaultNd);
  EXPECT_NE(p.sorted_index, nullptr);
  EXPECT_EQ(p.N_total, 192);
  EXPECT_EQ(p.n_total, 1024);
  vexa_finalize(&p);

  vexa_init_3d(&p, 1, 4, 6, 2);
  EXPECT_EQ(p.n[0], 4);  // N = 1 gives n = 4
  EXPECT_EQ(p.n[1], 8);
  EXPECT_EQ(p.n[2], 16);
  EXPECT_EQ(p.flags, kDefaultNd);
  vexa_finalize(&p);

  int N[1] = {10};
  vexa_init(&p, 1, N, 4);
  EXPECT_EQ(p.flags, kDefault1d);
  EXPECT_EQ(p.n[0], 32);
  vexa_finalize(&p);
}

TEST_F(CorePlan, GuruBlockwiseAdjointImpliesSortNodes) {
  vexa_plan p;
  int N[2] = {8, 8}, n[2] = {16, 16};
  // The flags leave out SORT_NODES, so finding it set afterwards shows that the init added it.
  // They also leave out OUT_OF_PLACE_FFT, which is what makes the two grid pointers equal below.
  vexa_init_guru(&p, 2, N, 7, n, 4,
                 PRE_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT | CREATE_FFT_PLAN | BLOCKWISE_ADJOINT,
                 FFTW_ESTIMATE);
  EXPECT_TRUE(p.flags & SORT_NODES);
  EXPECT_TRUE(p.flags & BLOCKWISE_ADJOINT);
  EXPECT_NE(p.sorted_index, nullptr);
  // In place: one grid.
  EXPECT_EQ(p.grid_a, p.grid_b);
  vexa_finalize(&p);
}

TEST_F(CorePlan, LinearInterpolationTableSize) {
  EXPECT_EQ(vexa_m2K(8), 167772160);
  EXPECT_EQ(vexa_m2K(20), 369098752);
  // Each entry is m+2 times a power of two: m = 0 gives 2 * 2 = 4, m = 3 gives 5 * 512 = 2560, and
  // m = 8 gives 10 * 2^24 = 167772160. The power stops growing at 2^24, so m = 9 adds only one
  // more 2^24.
  const int expected[] = {4, 24, 512, 2560, 98304, 917504, 8388608, 75497472, 167772160, 184549376};
  for (int m = 0; m <= 9; ++m) EXPECT_EQ(vexa_m2K(m), expected[m]) << m;
  // (m+2) 2^24 passes INT_MAX from m = 126 on: the largest multiple of m+2
  // below INT_MAX instead of a wrapped (negative) count.
  EXPECT_EQ(vexa_m2K(125), 127 << 24);
  for (int m : {126, 127, 1000, 1 << 20, INT_MAX / 2}) {
    SCOPED_TRACE(m);
    // Held as long long because K + m + 2 can exceed int: for m = 126, K is 2147483520 and the sum
    // is 2^31. Together the four expectations pin K as the largest multiple of m+2 below INT_MAX.
    const long long K = vexa_m2K(m);
    EXPECT_GT(K, 0);
    EXPECT_LT(K, INT_MAX);
    EXPECT_EQ(K % (m + 2), 0);
    EXPECT_GE(K + m + 2, INT_MAX);
  }

  vexa_plan p;
  int N[1] = {16}, n[1] = {32};
  // vexa_init_guru picks the table size itself when PRE_LIN_PSI is set, whereas vexa_init_lin
  // below takes K from the caller.
  vexa_init_guru(&p, 1, N, 4, n, 2, PRE_LIN_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT, 0);
  EXPECT_EQ(p.K, vexa_m2K(2));
  vexa_finalize(&p);
  vexa_init_lin(&p, 1, N, 4, n, 2, 1000, PRE_LIN_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT, 0);
  EXPECT_EQ(p.K, 1000);
  vexa_finalize(&p);
}

// The default table size serves its purpose: with K = vexa_m2K(m) the
// interpolated window is as accurate as the stored window values.
TEST_F(CorePlan, DefaultInterpolationTableMatchesStoredWindowAccuracy) {
  int N[2] = {16, 16}, n[2] = {32, 32};
  const int M = 40;
  const unsigned common =
      PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
  for (int m = 2; m <= 5; ++m) {
    double error[2];
    const unsigned strategies[2] = {PRE_PSI, PRE_LIN_PSI};
    for (int s = 0; s < 2; ++s) {
      vexa_plan p;
      vexa_init_guru(&p, 2, N, M, n, m, common | strategies[s], FFTW_ESTIMATE);
      // The fixed seeds give both strategies the same nodes and coefficients, so the two errors
      // differ only through the way the window is obtained. The coefficient count is 2 * 256
      // doubles, for 16 * 16 complex values.
      vexa::testing::fill_uniform(p.x, 2 * M, -0.5, 0.5, 31);
      vexa::testing::fill_uniform(&p.f_hat[0][0], 2 * 256, -1.0, 1.0, 32);
      if (s == 1) {
        EXPECT_EQ(p.K, vexa_m2K(m));
      }
      // Has to come after the nodes are written, because the stored window values depend on them.
      vexa_precompute_one_psi(&p);
      vexa_trafo(&p);
      error[s] = vexa::testing::relative_l2_error(
          &p.f[0][0], vexa::testing::reference_trafo(2, N, M, p.x, &p.f_hat[0][0]));
      vexa_finalize(&p);
    }
    EXPECT_LT(error[1], 10.0 * error[0]) << "m = " << m;
    EXPECT_EQ(vexa_m2K(m) % (m + 2), 0) << m;
  }
}

// Every block is returned for a walk over flag combinations and dimensions.
TEST_F(CorePlan, FinalizeReleasesEveryBlockForEveryFlagCombination) {
  const unsigned psi_choices[] = {0, FG_PSI, PRE_LIN_PSI, PRE_FG_PSI, PRE_PSI, PRE_FULL_PSI};
  const unsigned others[] = {PRE_PHI_HUT,      ALLOC_X,         ALLOC_F_HAT, ALLOC_F,
                             OUT_OF_PLACE_FFT, CREATE_FFT_PLAN, SORT_NODES,  BLOCKWISE_ADJOINT};
  int N[3] = {6, 8, 4}, n[3] = {16, 16, 8};
  int plans = 0;
  for (int d = 1; d <= 3; ++d) {
    for (unsigned psi : psi_choices) {
      // Steps of 7 sample the 256 masks instead of trying them all: 0 to 252 makes 37 masks, and
      // with 3 dimensions and 6 window choices that is 666 plans, above the 500 demanded at the
      // end.
      for (unsigned mask = 0; mask < (1u << 8); mask += 7) {
        unsigned flags = psi;
        for (int i = 0; i < 8; ++i)
          if (mask & (1u << i)) flags |= others[i];
        vexa_plan p;
        // K = 40 is a multiple of m+2 = 4. The arrays are never filled, which is fine here because
        // no check or transform runs on these plans.
        vexa_init_lin(&p, d, N, 3, n, 2, psi == PRE_LIN_PSI ? 40 : 0, flags, FFTW_ESTIMATE);
        vexa_finalize(&p);
        ++plans;
      }
    }
  }
  EXPECT_GT(plans, 500);
  // Without this, a counter that saw no allocations at all would make the leak check pass for
  // nothing.
  EXPECT_GT(counter_.total_allocations(), 0u);
}

struct CheckCase {
  const char *what;
  const char *message;  // null: plan is usable
};

class CoreCheck : public LeakCheckedTest {
 protected:
  // A valid 2-d plan with N = {8, 8} and four nodes at 0.
  void SetUp() override {
    int N[2] = {8, 8};
    vexa_init(&plan_, 2, N, 4);
    for (int i = 0; i < 8; ++i) plan_.x[i] = 0.0;
  }
  // The plan is finalized before the base class's TearDown, so its blocks are already returned
  // when that runs. Tests that swap out the plan's pointers must therefore put them back before
  // they end.
  void TearDown() override {
    vexa_finalize(&plan_);
    LeakCheckedTest::TearDown();
  }
  vexa_plan plan_;
};

TEST_F(CoreCheck, ValidPlanPassesAndMembersAreReportedInOrder) {
  EXPECT_EQ(vexa_check(&plan_), nullptr);
  // Keeps the only other copies of the plan's pointers while the members are null. They are
  // restored one at a time, so each call to vexa_check reaches the next member in the order f, x,
  // f_hat.
  fftw_complex *f = plan_.f, *f_hat = plan_.f_hat;
  double *x = plan_.x;
  plan_.f = nullptr;
  plan_.x = nullptr;
  plan_.f_hat = nullptr;
  EXPECT_STREQ(vexa_check(&plan_), "Member f not initialized.");
  plan_.f = f;
  EXPECT_STREQ(vexa_check(&plan_), "Member x not initialized.");
  plan_.x = x;
  EXPECT_STREQ(vexa_check(&plan_), "Member f_hat not initialized.");
  plan_.f_hat = f_hat;
  EXPECT_EQ(vexa_check(&plan_), nullptr);
}

TEST_F(CoreCheck, NodeRangeIsHalfOpen) {
  plan_.x[3] = -0.5;
  EXPECT_EQ(vexa_check(&plan_), nullptr);
  plan_.x[3] = 0.5;
  EXPECT_STREQ(vexa_check(&plan_), "ths->x out of range [-0.5,0.5)");
  // Every ordered comparison with NaN is false, so a check written as "reject if x < -0.5 or x >=
  // 0.5" would let this node through. It must instead demand that the node lies inside the range.
  plan_.x[3] = std::nan("");
  EXPECT_STREQ(vexa_check(&plan_), "ths->x out of range [-0.5,0.5)");
  plan_.x[3] = -0.50000001;
  EXPECT_STREQ(vexa_check(&plan_), "ths->x out of range [-0.5,0.5)");
}

// The stored sigma is edited directly, without touching n, so these cases rely on the check
// reading that member. Both tests of dimension 0 precede those of dimension 1: an odd N[0] is
// reported ahead of a sigma[1] of 0.5.
TEST_F(CoreCheck, OversamplingAndParityPerDimensionInOrder) {
  plan_.N[1] = 7;
  EXPECT_STREQ(vexa_check(&plan_), "polynomial degree N has to be even");
  plan_.sigma[0] = 1.0;  // dimension 0 is tested before dimension 1
  EXPECT_STREQ(vexa_check(&plan_), "Oversampling factor too small");
  plan_.sigma[0] = 2.0;
  plan_.N[0] = 9;
  plan_.sigma[1] = 0.5;
  EXPECT_STREQ(vexa_check(&plan_), "polynomial degree N has to be even");
  plan_.N[0] = 8;
  plan_.N[1] = 8;
  plan_.sigma[1] = 2.0;
  // The node range is tested before the sizes.
  plan_.sigma[0] = 1.0;
  plan_.x[0] = 0.75;
  EXPECT_STREQ(vexa_check(&plan_), "ths->x out of range [-0.5,0.5)");
  plan_.sigma[0] = 2.0;
  plan_.x[0] = 0.0;
}

TEST_F(CorePlan, CheckLinearInterpolationNeedsEnoughIntervals) {
  vexa_plan p;
  int N[1] = {8}, n[1] = {16};
  const unsigned flags = PRE_LIN_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT;
  vexa_init_lin(&p, 1, N, 101, n, 2, 100, flags, 0);
  for (int j = 0; j < 101; ++j) p.x[j] = 0.0;
  EXPECT_STREQ(vexa_check(&p), "Number of nodes too small to use PRE_LIN_PSI.");
  vexa_finalize(&p);
  vexa_init_lin(&p, 1, N, 100, n, 2, 100, flags, 0);
  for (int j = 0; j < 100; ++j) p.x[j] = 0.0;
  // Index 99 is the last of the 100 nodes, so the message also shows that the range scan reaches
  // the end of the array.
  p.x[99] = 0.5;
  EXPECT_STREQ(vexa_check(&p), "ths->x out of range [-0.5,0.5)");
  vexa_finalize(&p);

  // The interpolation steps through the table in whole units of K/(m+2):
  // with K = M = 50 the check passes for m + 2 = 5 and 10, where the table
  // of 10 and 5 intervals per grid unit interpolates to about 1e-3, and
  // reports every other m, whose rows it reads at the wrong distances
  // (errors 0.1 to 1.3 for m = 2, 4, 6, 10, 12).
  for (int m = 2; m <= 12; ++m) {
    SCOPED_TRACE(m);
    int sizes[1] = {16}, lengths[1] = {32};
    vexa_init_lin(&p, 1, sizes, 50, lengths, m, 50, flags | PRE_PHI_HUT | CREATE_FFT_PLAN,
                  FFTW_ESTIMATE);
    // Runs for every m, but the errors are bounded only where the check accepts the plan. The
    // limit of 0.02 leaves ample room above the 1e-3 expected there.
    const vexa::testing::PlanErrors e = vexa::testing::random_data_errors(p, 41u);
    if (50 % (m + 2) == 0) {
      EXPECT_EQ(vexa_check(&p), nullptr);
      EXPECT_LT(e.forward, 0.02);
      EXPECT_LT(e.adjoint, 0.02);
    } else {
      EXPECT_STREQ(vexa_check(&p), "PRE_LIN_PSI needs K to be a multiple of m+2.");
    }
    vexa_finalize(&p);
  }
}

// ---- exact sums ----

struct DirectCase {
  int d;
  int N[4];
  int M;
};

class CoreDirect : public ::testing::TestWithParam<DirectCase> {};

// Tests each direction against a reference sum, then tests the two against each other through the
// inner product identity, which would expose a mismatch in sign or conjugation between them.
TEST_P(CoreDirect, AgreesWithLongDoubleSumsAndIsItsOwnAdjoint) {
  const DirectCase c = GetParam();
  vexa::testing::AllocationCounter counter;
  vexa_plan p;
  int N[4];
  for (int t = 0; t < c.d; ++t) N[t] = c.N[t];
  int n[4] = {8, 8, 8, 8};
  for (int t = 0; t < c.d; ++t) n[t] = 2 * N[t];
  // Direct sums read no window, grid or FFT plan: a bare plan serves.
  vexa_init_guru(&p, c.d, N, c.M, n, 2, ALLOC_X | ALLOC_F | ALLOC_F_HAT, 0);
  vexa::testing::fill_uniform(p.x, static_cast<size_t>(c.d) * c.M, -0.5, 0.5, 11);
  vexa::testing::fill_uniform(&p.f_hat[0][0], 2 * static_cast<size_t>(p.N_total), -1, 1, 12);
  vexa_trafo_direct(&p);
  const auto forward = vexa::testing::reference_trafo(c.d, N, c.M, p.x, &p.f_hat[0][0]);
  EXPECT_LT(vexa::testing::relative_l2_error(&p.f[0][0], forward), 1e-13);

  // <A f_hat, g> = <f_hat, A^H g> with g random.
  std::vector<std::complex<double>> a_fhat(c.M), fhat(p.N_total);
  // Copies are needed because the plan's arrays are reused: p.f is overwritten with g next, and
  // vexa_adjoint_direct then replaces f_hat with its result.
  for (int j = 0; j < c.M; ++j) a_fhat[j] = {p.f[j][0], p.f[j][1]};
  for (int k = 0; k < p.N_total; ++k) fhat[k] = {p.f_hat[k][0], p.f_hat[k][1]};
  vexa::testing::fill_uniform(&p.f[0][0], 2 * static_cast<size_t>(c.M), -1, 1, 13);
  std::vector<std::complex<double>> g(c.M);
  for (int j = 0; j < c.M; ++j) g[j] = {p.f[j][0], p.f[j][1]};
  vexa_adjoint_direct(&p);
  const auto adjoint = vexa::testing::reference_adjoint(c.d, N, c.M, p.x, &p.f[0][0]);
  EXPECT_LT(vexa::testing::relative_l2_error(&p.f_hat[0][0], adjoint), 1e-13);

  std::complex<long double> lhs = 0, rhs = 0;
  // Dividing by the sum of the products' magnitudes keeps the limit meaningful when the terms of
  // the inner product cancel and its own value is small.
  long double scale = 0;
  for (int j = 0; j < c.M; ++j) {
    lhs += std::complex<long double>(a_fhat[j]) * std::conj(std::complex<long double>(g[j]));
    scale += std::abs(a_fhat[j]) * std::abs(g[j]);
  }
  for (int k = 0; k < p.N_total; ++k)
    rhs += std::complex<long double>(fhat[k]) *
           std::conj(std::complex<long double>(p.f_hat[k][0], p.f_hat[k][1]));
  EXPECT_LT(static_cast<double>(std::abs(lhs - rhs) / scale), 1e-14);
  vexa_finalize(&p);
  EXPECT_EQ(counter.live_blocks(), 0u);
}

// Unequal lengths per dimension make exchanged axes show up, N = 2 is the shortest even length,
// and d = 4 goes beyond the dimensions that have an init routine of their own here.
INSTANTIATE_TEST_SUITE_P(Dimensions, CoreDirect,
                         ::testing::Values(DirectCase{1, {32}, 17}, DirectCase{1, {2}, 3},
                                           DirectCase{2, {8, 12}, 13}, DirectCase{2, {2, 6}, 5},
                                           DirectCase{3, {4, 6, 8}, 9},
                                           DirectCase{4, {4, 2, 6, 4}, 7}));

TEST(CoreDirectEdges, TwoFrequenciesAtMinusHalfAndNodeAtZero) {
  vexa_plan p;
  int N[1] = {2}, n[1] = {4};
  vexa_init_guru(&p, 1, N, 2, n, 1, ALLOC_X | ALLOC_F | ALLOC_F_HAT, 0);
  p.x[0] = -0.5;
  p.x[1] = 0.0;
  p.f_hat[0][0] = 2.0;
  p.f_hat[0][1] = 1.0;
  p.f_hat[1][0] = -3.0;
  p.f_hat[1][1] = 0.5;
  // At x = -0.5 the factor for k = -1 is -1, so f_0 = -(2 + i) + (-3 + 0.5i) = -5 - 0.5i. It is
  // compared with a tolerance because the sine of pi is not exactly zero in doubles, while the
  // node at 0 is exact.
  vexa_trafo_direct(&p);
  // k = -1 at index 0: f_0 = -f_hat[0] + f_hat[1]; f_1 = f_hat[0] + f_hat[1].
  EXPECT_NEAR(p.f[0][0], -5.0, 1e-15);
  EXPECT_NEAR(p.f[0][1], -0.5, 1e-15);
  EXPECT_EQ(p.f[1][0], -1.0);
  EXPECT_EQ(p.f[1][1], 1.5);
  vexa_finalize(&p);
}

TEST(CoreDirectEdges, NoNodesGivesZeroAdjointAndTouchesNothingForward) {
  vexa_plan p;
  int N[2] = {4, 4}, n[2] = {8, 8};
  vexa_init_guru(&p, 2, N, 0, n, 1, ALLOC_X | ALLOC_F | ALLOC_F_HAT, 0);
  // Starts from a nonzero value so that the zeros below must have been written by the adjoint,
  // which has no node to add.
  for (int k = 0; k < 16; ++k) p.f_hat[k][0] = p.f_hat[k][1] = 7.0;
  vexa_trafo_direct(&p);
  vexa_adjoint_direct(&p);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(p.f_hat[k][0], 0.0);
    EXPECT_EQ(p.f_hat[k][1], 0.0);
  }
  vexa_finalize(&p);
}

TEST(CoreDirectEdges, NodeAtOriginSumsAllCoefficientsAndSpreadsToAll) {
  vexa_plan p;
  int N[3] = {2, 4, 2}, n[3] = {4, 8, 4};
  vexa_init_guru(&p, 3, N, 1, n, 1, ALLOC_X | ALLOC_F | ALLOC_F_HAT, 0);
  p.x[0] = p.x[1] = p.x[2] = 0.0;
  double total = 0.0;
  for (int k = 0; k < p.N_total; ++k) {
    p.f_hat[k][0] = k + 1.0;
    p.f_hat[k][1] = 0.0;
    total += k + 1.0;
  }
  vexa_trafo_direct(&p);
  // Exact equality holds because every phase is 1 and the terms are small integers: 1 + 2 + ... +
  // 16 = 136. In the adjoint, the single sample likewise reaches every coefficient unchanged.
  EXPECT_EQ(p.f[0][0], total);
  EXPECT_EQ(p.f[0][1], 0.0);
  p.f[0][0] = 2.5;
  p.f[0][1] = -1.0;
  vexa_adjoint_direct(&p);
  for (int k = 0; k < p.N_total; ++k) {
    EXPECT_EQ(p.f_hat[k][0], 2.5);
    EXPECT_EQ(p.f_hat[k][1], -1.0);
  }
  vexa_finalize(&p);
}

}  // namespace
