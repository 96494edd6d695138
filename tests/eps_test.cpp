// Plans for a requested accuracy: the chosen core parameters reach the
// error in both directions (against long-double sums), are not wasteful,
// stay FFT-friendly, and refused requests allocate nothing and leave the plan
// as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "allocation_counter.hpp"
#include "plan_errors.hpp"
#include "reference.hpp"
#include "vexa.h"

namespace {

using vexa::testing::AllocationCounter;
using vexa::testing::LeakCheckedTest;

constexpr unsigned kFlags1d = VEXA_DEFAULT_FLAGS_1D;
constexpr unsigned kFlagsNd = VEXA_DEFAULT_FLAGS_ND;

struct Problem {
  int d;
  int N[3];
  int M;
};

// Sizes small enough for exact sums; unequal bandwidths so that every
// dimension gets its own length.
const Problem kProblems[] = {{1, {128, 0, 0}, 300}, {2, {20, 16, 0}, 300}, {3, {12, 16, 10}, 200}};

using Errors = vexa::testing::PlanErrors;
using vexa::testing::friendly;
using vexa::testing::random_data_errors;

// Nodes in range, so that vexa_check looks past them.
void fill_uniform_nodes(vexa_plan &p) {
  vexa::testing::fill_uniform(p.x, static_cast<std::size_t>(p.d) * p.M_total, -0.5, 0.5, 1u);
}

class EpsSweep : public LeakCheckedTest {};

TEST_F(EpsSweep, EveryDimensionReachesEveryRequestedError) {
  for (const Problem &pr : kProblems) {
    const unsigned flags = pr.d < 2 ? kFlags1d : kFlagsNd;
    for (int k = 1; k <= 13; ++k) {
      const double eps = std::pow(10.0, -k);
      SCOPED_TRACE(testing::Message() << "d=" << pr.d << " eps=" << eps);
      vexa_plan p;
      ASSERT_EQ(vexa_init_eps(&p, pr.d, pr.N, pr.M, eps, flags, FFTW_ESTIMATE), VEXA_EPS_REACHED);
      EXPECT_EQ(p.flags, flags);
      EXPECT_EQ(p.fft_flags, static_cast<unsigned>(FFTW_ESTIMATE));
      for (int t = 0; t < pr.d; ++t) {
        EXPECT_TRUE(friendly(p.n[t])) << p.n[t];
        EXPECT_GE(p.sigma[t], 1.25);
        EXPECT_LE(p.sigma[t], 3.0);
        if (eps < 1e-11) {
          EXPECT_GE(p.sigma[t], 1.5);
        }
        // The window fits, so the fast path (not the direct fallback) runs.
        EXPECT_LT(2 * p.m + 2, p.n[t]);
        EXPECT_LT(p.m, p.N[t]);
      }
      const Errors e = random_data_errors(p, 11u * static_cast<unsigned>(k));
      EXPECT_LE(e.forward, eps);
      EXPECT_LE(e.adjoint, eps);
      vexa_finalize(&p);
    }
  }
}

TEST_F(EpsSweep, InterpolationTablesReachTheErrorAtASizeSetByIt) {
  // The PRE_LIN_PSI table takes the intervals its share of eps needs, a
  // multiple of m+2 that the check accepts, not the rounding floor's
  // vexa_m2K(m) (167772160 intervals, 4 GB in three dimensions, at m = 8).
  constexpr unsigned kTable = PRE_LIN_PSI | PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F |
                              OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
  std::vector<Problem> problems(std::begin(kProblems), std::end(kProblems));
  problems.push_back({3, {16, 16, 16}, 13});
  for (const Problem &pr : problems) {
    for (double eps : {1e-3, 1e-8, 1e-11}) {
      SCOPED_TRACE(testing::Message() << "d=" << pr.d << " N0=" << pr.N[0] << " eps=" << eps);
      vexa_plan p;
      const unsigned flags = pr.d < 2 ? kTable : kTable | SORT_NODES;
      ASSERT_EQ(vexa_init_eps(&p, pr.d, pr.N, pr.M, eps, flags, FFTW_ESTIMATE), VEXA_EPS_REACHED);
      EXPECT_EQ(p.window, nullptr);
      EXPECT_EQ(p.K % (p.m + 2), 0);
      EXPECT_GE(p.K, p.M_total);
      const double bytes = (p.K + 1.0) * p.d * sizeof(double);
      EXPECT_LT(bytes, 2147483648.0);
      if (eps >= 1e-8) {
        EXPECT_LT(bytes, 64.0 * 1024 * 1024);
      }
      fill_uniform_nodes(p);
      EXPECT_EQ(vexa_check(&p), nullptr);
      const Errors e = random_data_errors(p, 17u);
      EXPECT_LE(e.forward, eps);
      EXPECT_LE(e.adjoint, eps);
      vexa_finalize(&p);
    }
  }
}

TEST_F(EpsSweep, ChoiceMatchesThePlanAndOneLessCutoffMissesTheError) {
  // The chosen m is not wasteful: m - 1 on the same grid misses eps. A plan
  // whose flags need the Kaiser-Bessel window (FG_PSI here, which the choice
  // does not price) is the guru plan of the choice.
  for (const Problem &pr : kProblems) {
    const unsigned flags = pr.d < 2 ? kFlags1d : kFlagsNd;
    for (double eps : {1e-3, 1e-7, 1e-11}) {
      SCOPED_TRACE(testing::Message() << "d=" << pr.d << " eps=" << eps);
      int m = 0, n[3] = {0, 0, 0};
      ASSERT_EQ(vexa_choose_parameters(pr.d, pr.N, pr.M, eps, flags, &m, n), VEXA_EPS_REACHED);
      ASSERT_GE(m, 2);
      vexa_plan p;
      ASSERT_EQ(vexa_init_eps(&p, pr.d, pr.N, pr.M, eps, flags | FG_PSI, FFTW_ESTIMATE),
                VEXA_EPS_REACHED);
      EXPECT_EQ(p.window, nullptr);
      EXPECT_EQ(p.m, m);
      for (int t = 0; t < pr.d; ++t) EXPECT_EQ(p.n[t], n[t]);
      vexa_finalize(&p);

      int N[3] = {pr.N[0], pr.N[1], pr.N[2]};
      vexa_init_guru(&p, pr.d, N, pr.M, n, m - 1, flags, FFTW_ESTIMATE);
      const Errors e = random_data_errors(p, 5u);
      EXPECT_GT(e.forward, eps);
      EXPECT_GT(e.adjoint, eps);
      vexa_finalize(&p);
    }
  }
}

TEST(EpsChoice, MoreAccuracyNeverCostsLessWindow) {
  // The window grows (or the grid does) as eps shrinks: m never decreases by
  // more than the grid grows to make up for it.
  const Problem &pr = kProblems[1];
  int previous_m = 0;
  double previous_sigma = 0.0;
  for (int k = 1; k <= 13; ++k) {
    int m = 0, n[2] = {0, 0};
    ASSERT_EQ(vexa_choose_parameters(2, pr.N, pr.M, std::pow(10.0, -k), kFlagsNd, &m, n),
              VEXA_EPS_REACHED);
    const double sigma =
        std::min(static_cast<double>(n[0]) / pr.N[0], static_cast<double>(n[1]) / pr.N[1]);
    if (m < previous_m) {
      EXPECT_GT(sigma, previous_sigma) << "eps 1e-" << k;
    }
    previous_m = m;
    previous_sigma = sigma;
  }
}

struct InvalidCase {
  const char *what;
  int d;
  int N[3];
  int M;
  double eps;
  bool null_N;
};

const InvalidCase kInvalid[] = {
    {"d = 0", 0, {16, 16, 16}, 10, 1e-6, false},
    {"d < 0", -1, {16, 16, 16}, 10, 1e-6, false},
    {"odd N", 2, {16, 15, 0}, 10, 1e-6, false},
    {"N = 0", 1, {0, 0, 0}, 10, 1e-6, false},
    {"N < 0", 1, {-16, 0, 0}, 10, 1e-6, false},
    {"M < 0", 1, {16, 0, 0}, -1, 1e-6, false},
    {"eps = 0", 1, {16, 0, 0}, 10, 0.0, false},
    {"eps < 0", 1, {16, 0, 0}, 10, -1e-6, false},
    {"eps NaN", 1, {16, 0, 0}, 10, std::numeric_limits<double>::quiet_NaN(), false},
    {"eps inf", 1, {16, 0, 0}, 10, std::numeric_limits<double>::infinity(), false},
    {"null N", 1, {16, 0, 0}, 10, 1e-6, true},
};

// A plan record filled with a pattern, to see that a refused init leaves it.
struct Sentinel {
  vexa_plan plan;
  unsigned char pattern[sizeof(vexa_plan)];
  Sentinel() {
    std::memset(&plan, 0xA5, sizeof plan);
    std::memcpy(pattern, &plan, sizeof plan);
  }
  bool untouched() const { return std::memcmp(pattern, &plan, sizeof plan) == 0; }
};

TEST(EpsRefusal, InvalidArgumentsGiveTheCodeAndTouchNothing) {
  for (const InvalidCase &c : kInvalid) {
    SCOPED_TRACE(c.what);
    const int *N = c.null_N ? nullptr : c.N;
    AllocationCounter counter;
    int m = -7, n[3] = {-7, -7, -7};
    EXPECT_EQ(vexa_choose_parameters(c.d, N, c.M, c.eps, kFlags1d, &m, n),
              VEXA_EPS_INVALID_ARGUMENT);
    EXPECT_EQ(m, -7);
    EXPECT_EQ(n[0], -7);
    Sentinel s;
    EXPECT_EQ(vexa_init_eps(&s.plan, c.d, N, c.M, c.eps, kFlags1d, FFTW_ESTIMATE),
              VEXA_EPS_INVALID_ARGUMENT);
    EXPECT_TRUE(s.untouched());
    EXPECT_EQ(counter.total_allocations(), 0u);
  }
  int N[1] = {16}, n[1];
  int m;
  EXPECT_EQ(vexa_choose_parameters(1, N, 10, 1e-6, kFlags1d, nullptr, n),
            VEXA_EPS_INVALID_ARGUMENT);
  EXPECT_EQ(vexa_choose_parameters(1, N, 10, 1e-6, kFlags1d, &m, nullptr),
            VEXA_EPS_INVALID_ARGUMENT);
  EXPECT_EQ(vexa_init_eps(nullptr, 1, N, 10, 1e-6, kFlags1d, FFTW_ESTIMATE),
            VEXA_EPS_INVALID_ARGUMENT);
}

TEST(EpsRefusal, BelowTheFloorGivesTheMostAccurateChoiceAndNoPlan) {
  for (const Problem &pr : kProblems) {
    SCOPED_TRACE(testing::Message() << "d=" << pr.d);
    const unsigned flags = pr.d < 2 ? kFlags1d : kFlagsNd;
    // Below every floor the oversampling range offers.
    double lowest = 1.0;
    for (double sigma = 1.25; sigma <= 3.0; sigma += 0.01)
      lowest = std::min(lowest, vexa_best_eps(pr.d, sigma));
    const double eps = 0.5 * lowest;
    AllocationCounter counter;
    int m = 0, n[3] = {0, 0, 0};
    ASSERT_EQ(vexa_choose_parameters(pr.d, pr.N, pr.M, eps, flags, &m, n), VEXA_EPS_BELOW_FLOOR);
    Sentinel s;
    EXPECT_EQ(vexa_init_eps(&s.plan, pr.d, pr.N, pr.M, eps, flags, FFTW_ESTIMATE),
              VEXA_EPS_BELOW_FLOOR);
    EXPECT_TRUE(s.untouched());
    EXPECT_EQ(counter.total_allocations(), 0u);

    // The most accurate choice does reach the floor it reports.
    double sigma_min = 3.0;
    for (int t = 0; t < pr.d; ++t) {
      EXPECT_TRUE(friendly(n[t]));
      sigma_min = std::min(sigma_min, static_cast<double>(n[t]) / pr.N[t]);
    }
    int N[3] = {pr.N[0], pr.N[1], pr.N[2]};
    vexa_plan p;
    vexa_init_guru(&p, pr.d, N, pr.M, n, m, flags, FFTW_ESTIMATE);
    const Errors e = random_data_errors(p, 3u);
    EXPECT_LE(e.forward, vexa_best_eps(pr.d, sigma_min));
    EXPECT_LE(e.adjoint, vexa_best_eps(pr.d, sigma_min));
    vexa_finalize(&p);
  }
}

TEST(EpsFloor, FallsWithOversamplingAndRejectsNonsense) {
  for (int d = 1; d <= 3; ++d) {
    SCOPED_TRACE(d);
    EXPECT_GT(vexa_best_eps(d, 1.25), vexa_best_eps(d, 1.5));
    EXPECT_GE(vexa_best_eps(d, 1.5), vexa_best_eps(d, 2.0));
    EXPECT_GT(vexa_best_eps(d, 2.0), 0.0);
    EXPECT_LT(vexa_best_eps(d, 2.0), 1e-13);
    // Just above the floor at sigma = 2 is reachable.
    int N[3] = {32, 32, 32}, m, n[3];
    EXPECT_EQ(vexa_choose_parameters(d, N, 100, 1.01 * vexa_best_eps(d, 2.0), kFlagsNd, &m, n),
              VEXA_EPS_REACHED);
  }
  // Rounding amplification grows with the dimension at small oversampling.
  EXPECT_LT(vexa_best_eps(1, 1.25), vexa_best_eps(3, 1.25));
  EXPECT_EQ(vexa_best_eps(0, 2.0), -1.0);
  EXPECT_EQ(vexa_best_eps(1, 1.0), -1.0);
  EXPECT_EQ(vexa_best_eps(1, std::numeric_limits<double>::quiet_NaN()), -1.0);
  EXPECT_EQ(vexa_best_eps(1, std::numeric_limits<double>::infinity()), -1.0);
}

TEST(EpsChoice, TinyBandwidthsAndNoNodesStillChooseFriendlyLengths) {
  // N = 2 leaves lengths 4 and 6 only; M = 0 makes the FFT the whole cost.
  const int N1[1] = {2};
  int m = 0, n[3] = {0, 0, 0};
  EXPECT_EQ(vexa_choose_parameters(1, N1, 5, 1e-3, kFlags1d, &m, n), VEXA_EPS_REACHED);
  EXPECT_TRUE(n[0] == 4 || n[0] == 6) << n[0];
  const int N3[3] = {8, 8, 8};
  EXPECT_EQ(vexa_choose_parameters(3, N3, 0, 1e-3, kFlagsNd, &m, n), VEXA_EPS_REACHED);
  for (int t = 0; t < 3; ++t) {
    EXPECT_TRUE(friendly(n[t]));
    EXPECT_GE(n[t], 10);
    EXPECT_LE(n[t], 24);
  }
}

TEST(EpsChoice, ManyDimensionsChooseWithoutScratchOnRefusal) {
  // Beyond eight dimensions the lengths do not fit the stack array of the
  // init; a refusal must still allocate nothing, and a plan gets the choice.
  const int d = 9;
  int N[d];
  for (int &v : N) v = 2;
  {
    AllocationCounter counter;
    Sentinel s;
    EXPECT_EQ(vexa_init_eps(&s.plan, d, N, 3, 1e-18, kFlagsNd, FFTW_ESTIMATE),
              VEXA_EPS_BELOW_FLOOR);
    EXPECT_TRUE(s.untouched());
    EXPECT_EQ(counter.total_allocations(), 0u);
  }
  AllocationCounter counter;
  int m = 0, n[d];
  ASSERT_EQ(vexa_choose_parameters(d, N, 3, 1e-3, kFlagsNd, &m, n), VEXA_EPS_REACHED);
  vexa_plan p;
  // With the Kaiser-Bessel window (FG_PSI keeps it) the plan is the choice's.
  ASSERT_EQ(vexa_init_eps(&p, d, N, 3, 1e-3, kFlagsNd | FG_PSI, FFTW_ESTIMATE), VEXA_EPS_REACHED);
  EXPECT_EQ(p.m, m);
  for (int t = 0; t < d; ++t) {
    EXPECT_EQ(p.n[t], n[t]);
    EXPECT_TRUE(friendly(n[t]));
  }
  vexa_finalize(&p);
  EXPECT_EQ(counter.live_blocks(), 0u);
}

}  // namespace
