// Single-precision core plans: the requested error is reached in every
// dimension and both directions against the exact sums in double, refused
// requests allocate nothing, threads change no bit, forward and adjoint are
// transposes, bad nodes stay inside the plan's arrays, and nothing leaks.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "allocation_counter.hpp"
#include "vexa.h"

namespace {

using vexa::testing::AllocationCounter;
using vexa::testing::LeakCheckedTest;

struct Problem {
  int d;
  int N[3];
  int M;
};

// Small enough for exact sums, unequal bandwidths so that every dimension
// gets its own length.
const Problem kProblems[] = {
    {1, {512, 0, 0}, 2000}, {2, {64, 48, 0}, 1500}, {3, {16, 12, 20}, 800}};

// Uniform nodes in [-1/2, 1/2) and data in [-1, 1), rounded to float where
// the plan holds floats; the double plan q gets the same values.
void fill_both(vexaf_plan &p, vexa_plan &q, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-0.5, 0.5);
  const std::size_t coordinates = static_cast<std::size_t>(p.d) * p.M_total;
  for (std::size_t i = 0; i < coordinates; ++i) {
    const double v = unit(rng);
    if (p.flags & VEXAF_DOUBLE_NODES) {
      p.x_double[i] = q.x[i] = v;
    } else {
      float fv = static_cast<float>(v);
      if (fv >= 0.5f) fv = std::nextafter(0.5f, 0.0f);
      p.x[i] = fv;
      q.x[i] = fv;
    }
  }
  for (int k = 0; k < p.N_total; ++k)
    for (int c = 0; c < 2; ++c) q.f_hat[k][c] = p.f_hat[k][c] = static_cast<float>(2 * unit(rng));
  for (int j = 0; j < p.M_total; ++j)
    for (int c = 0; c < 2; ++c) q.f[j][c] = p.f[j][c] = static_cast<float>(2 * unit(rng));
}

double relative_l2(const fftwf_complex *a, const fftw_complex *exact, int count) {
  double error = 0, norm = 0;
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < 2; ++c) {
      const double e = a[i][c] - exact[i][c];
      error += e * e;
      norm += exact[i][c] * exact[i][c];
    }
  return std::sqrt(error / norm);
}

// A double plan that only holds the arrays and computes exact sums.
void init_reference(vexa_plan &q, const vexaf_plan &p) {
  vexa_init_guru(&q, p.d, p.N, p.M_total, p.n, 1, PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F,
                 FFTW_ESTIMATE);
}

// Errors of both directions of p against the exact sums of the same data.
struct Errors {
  double forward;
  double adjoint;
};

Errors errors_of(vexaf_plan &p, unsigned seed) {
  vexa_plan q;
  init_reference(q, p);
  fill_both(p, q, seed);
  EXPECT_EQ(vexaf_check(&p), nullptr);
  std::vector<fftw_complex> samples(static_cast<std::size_t>(p.M_total));
  std::memcpy(samples.data(), q.f, sizeof(fftw_complex) * samples.size());
  vexaf_precompute_one_psi(&p);
  vexaf_trafo(&p);
  vexa_trafo_direct(&q);
  Errors e{relative_l2(p.f, q.f, p.M_total), 0.0};
  for (int j = 0; j < p.M_total; ++j)
    for (int c = 0; c < 2; ++c) p.f[j][c] = static_cast<float>(q.f[j][c] = samples[j][c]);
  vexaf_adjoint(&p);
  vexa_adjoint_direct(&q);
  e.adjoint = relative_l2(p.f_hat, q.f_hat, p.N_total);
  vexa_finalize(&q);
  return e;
}

class SingleSweep : public LeakCheckedTest {};

TEST_F(SingleSweep, EveryDimensionReachesEveryErrorDownToTheFloor) {
  for (const unsigned nodes : {0U, VEXAF_DOUBLE_NODES})
    for (const Problem &pr : kProblems) {
      const double floor = vexaf_best_eps(pr.d, 2.0);
      ASSERT_GT(floor, 0.0);
      std::vector<double> requests;
      for (double eps = 1e-1; eps >= floor; eps /= 10) requests.push_back(eps);
      requests.push_back(floor);
      for (const double eps : requests) {
        SCOPED_TRACE(testing::Message()
                     << "d=" << pr.d << " eps=" << eps << " double nodes=" << (nodes != 0));
        vexaf_plan p;
        ASSERT_EQ(
            vexaf_init_eps(&p, pr.d, pr.N, pr.M, eps, VEXAF_DEFAULT_FLAGS | nodes, FFTW_ESTIMATE),
            VEXA_EPS_REACHED);
        const Errors e = errors_of(p, 7u);
        EXPECT_LE(e.forward, eps);
        EXPECT_LE(e.adjoint, eps);
        // Not wasteful: a plan for 1e-1 is no plan for 1e-5.
        if (eps >= 1e-3) {
          EXPECT_GT(e.forward, eps / 1e3);
          EXPECT_GT(e.adjoint, eps / 1e3);
        }
        vexaf_finalize(&p);
      }
    }
}

TEST_F(SingleSweep, RefusedRequestsAllocateNothingAndLeaveThePlan) {
  struct Case {
    int d;
    int N0;
    int M;
    double eps;
    int code;
  };
  const double floor1 = vexaf_best_eps(1, 2.0), floor3 = vexaf_best_eps(3, 2.0);
  const Case cases[] = {
      {1, 64, 10, floor1 / 2, VEXA_EPS_BELOW_FLOOR},
      {3, 16, 10, floor3 / 2, VEXA_EPS_BELOW_FLOOR},
      {2, 64, 10, 1e-12, VEXA_EPS_BELOW_FLOOR},
      {0, 64, 10, 1e-3, VEXA_EPS_INVALID_ARGUMENT},
      {1, 63, 10, 1e-3, VEXA_EPS_INVALID_ARGUMENT},
      {1, 64, -1, 1e-3, VEXA_EPS_INVALID_ARGUMENT},
      {1, 64, 10, 0.0, VEXA_EPS_INVALID_ARGUMENT},
      {1, 64, 10, std::numeric_limits<double>::quiet_NaN(), VEXA_EPS_INVALID_ARGUMENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "d=" << c.d << " N=" << c.N0 << " eps=" << c.eps);
    const int N[3] = {c.N0, c.N0, c.N0};
    vexaf_plan p;
    std::memset(&p, 0x5a, sizeof p);
    vexaf_plan before;
    std::memcpy(&before, &p, sizeof p);
    AllocationCounter counter;
    EXPECT_EQ(vexaf_init_eps(&p, c.d, N, c.M, c.eps, VEXAF_DEFAULT_FLAGS, FFTW_ESTIMATE), c.code);
    EXPECT_EQ(counter.total_allocations(), 0u);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
  }
  const int N[1] = {64};
  EXPECT_EQ(vexaf_init_eps(nullptr, 1, N, 10, 1e-3, VEXAF_DEFAULT_FLAGS, FFTW_ESTIMATE),
            VEXA_EPS_INVALID_ARGUMENT);
  EXPECT_LT(vexaf_best_eps(0, 2.0), 0.0);
  EXPECT_LT(vexaf_best_eps(1, 1.0), 0.0);
  EXPECT_LT(vexaf_best_eps(1, std::numeric_limits<double>::infinity()), 0.0);
  // The float floor lies above the double one in every dimension.
  for (int d = 1; d <= 3; ++d) EXPECT_GT(vexaf_best_eps(d, 2.0), vexa_best_eps(d, 2.0));
}

// Results of one run of each direction from the same data.
struct Results {
  std::vector<float> f;
  std::vector<float> f_hat;
};

Results run_both(vexaf_plan &p, const std::vector<float> &f_hat, const std::vector<float> &f) {
  Results r;
  std::memcpy(p.f_hat, f_hat.data(), sizeof(float) * f_hat.size());
  vexaf_trafo(&p);
  r.f.assign(&p.f[0][0], &p.f[0][0] + 2 * static_cast<std::size_t>(p.M_total));
  std::memcpy(p.f, f.data(), sizeof(float) * f.size());
  vexaf_adjoint(&p);
  r.f_hat.assign(&p.f_hat[0][0], &p.f_hat[0][0] + 2 * static_cast<std::size_t>(p.N_total));
  return r;
}

double relative_difference(const std::vector<float> &a, const std::vector<float> &b) {
  double error = 0, norm = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    error += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    norm += static_cast<double>(b[i]) * b[i];
  }
  return std::sqrt(error / norm);
}

class SingleThreads : public LeakCheckedTest {};

// Steps large enough that the plans take several threads: nodes sorted by
// the precomputation (tiles cut in the sorted order) and in their natural
// order (bucketed by tile at every adjoint). A line of 2^16 points or more
// given threads runs its FFT in pieces, a different order of operations
// than FFTW's whole-line plan on the caller's thread alone: there every
// count from 1 gives the bits of 1, and those agree with the run alone to
// float rounding (n = 2^17 splits into unequal factors 256 x 512, n =
// 200704 into equal ones 448 x 448).
TEST_F(SingleThreads, EveryThreadCountGivesTheSameBits) {
  const Problem problems[] = {{1, {4096, 0, 0}, 300000},
                              {2, {128, 96, 0}, 60000},
                              {3, {24, 16, 20}, 30000},
                              {1, {65536, 0, 0}, 200000},
                              {1, {100352, 0, 0}, 100000}};
  for (const bool sorted : {true, false})
    for (const Problem &pr : problems) {
      SCOPED_TRACE(testing::Message() << "d=" << pr.d << " N0=" << pr.N[0] << " sorted=" << sorted);
      vexaf_plan p;
      int n[3];
      for (int t = 0; t < pr.d; ++t) n[t] = 2 * pr.N[t];
      const bool pieces = pr.d == 1 && n[0] >= (1 << 16);
      vexaf_init_guru(&p, pr.d, pr.N, pr.M, n, 3, VEXAF_DEFAULT_FLAGS | (sorted ? SORT_NODES : 0U),
                      FFTW_ESTIMATE);
      std::mt19937 rng(3);
      std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
      for (std::size_t i = 0; i < static_cast<std::size_t>(pr.d) * pr.M; ++i) p.x[i] = unit(rng);
      vexaf_precompute_one_psi(&p);
      std::vector<float> f_hat(2 * static_cast<std::size_t>(p.N_total)),
          f(2 * static_cast<std::size_t>(pr.M));
      for (float &v : f_hat) v = unit(rng);
      for (float &v : f) v = unit(rng);
      const Results alone = run_both(p, f_hat, f);
      EXPECT_EQ(p.passes != nullptr, pr.d > 1);
      vexaf_set_threads(&p, 1);
      EXPECT_EQ(p.passes != nullptr, pr.d > 1 || pieces);
      const Results one = run_both(p, f_hat, f);
      if (pieces) {
        EXPECT_LE(relative_difference(one.f, alone.f), 1e-5);
        EXPECT_LE(relative_difference(one.f_hat, alone.f_hat), 1e-5);
      }
      const Results &reference = pieces ? one : alone;
      for (const int T : {1, 2, 3, 7, 16}) {
        SCOPED_TRACE(testing::Message() << "T=" << T);
        vexaf_set_threads(&p, T);
        const Results threaded = run_both(p, f_hat, f);
        EXPECT_EQ(
            std::memcmp(threaded.f.data(), reference.f.data(), sizeof(float) * alone.f.size()), 0);
        EXPECT_EQ(std::memcmp(threaded.f_hat.data(), reference.f_hat.data(),
                              sizeof(float) * alone.f_hat.size()),
                  0);
      }
      // Back to the caller's thread alone: the pieces and their grid are
      // released and the bits are the first run's again.
      vexaf_set_threads(&p, 0);
      EXPECT_EQ(p.passes != nullptr, pr.d > 1);
      const Results again = run_both(p, f_hat, f);
      EXPECT_EQ(again.f, alone.f);
      EXPECT_EQ(again.f_hat, alone.f_hat);
      vexaf_finalize(&p);
    }
}

// The sorted order changes the order of the adjoint's additions only: both
// orders give the same sums to float rounding.
TEST_F(SingleThreads, SortedAndNaturalOrdersAgree) {
  const int N[2] = {64, 48}, n[2] = {128, 96};
  const int M = 5000;
  std::vector<float> x(2 * M), f_hat(2 * 64 * 48), f(2 * M);
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
  for (float &v : x) v = unit(rng);
  for (float &v : f_hat) v = unit(rng);
  for (float &v : f) v = unit(rng);
  Results results[2];
  for (int sorted = 0; sorted < 2; ++sorted) {
    vexaf_plan p;
    vexaf_init_guru(&p, 2, N, M, n, 4, VEXAF_DEFAULT_FLAGS | (sorted ? SORT_NODES : 0U),
                    FFTW_ESTIMATE);
    std::memcpy(p.x, x.data(), sizeof(float) * x.size());
    vexaf_precompute_one_psi(&p);
    results[sorted] = run_both(p, f_hat, f);
    vexaf_finalize(&p);
  }
  // The forward sums every node on its own: the same bits in any order.
  EXPECT_EQ(results[0].f, results[1].f);
  double error = 0, norm = 0;
  for (std::size_t k = 0; k < results[0].f_hat.size(); ++k) {
    error +=
        (results[0].f_hat[k] - results[1].f_hat[k]) * (results[0].f_hat[k] - results[1].f_hat[k]);
    norm += results[0].f_hat[k] * results[0].f_hat[k];
  }
  EXPECT_LE(std::sqrt(error / norm), 1e-6);
  EXPECT_GT(norm, 0.0);
}

class SinglePlan : public LeakCheckedTest {};

// <A f_hat, f> = <f_hat, A^H f> up to float rounding of both runs.
TEST_F(SinglePlan, ForwardAndAdjointAreTransposes) {
  for (const Problem &pr : kProblems) {
    SCOPED_TRACE(testing::Message() << "d=" << pr.d);
    vexaf_plan p;
    ASSERT_EQ(vexaf_init_eps(&p, pr.d, pr.N, pr.M, 1e-3, VEXAF_DEFAULT_FLAGS, FFTW_ESTIMATE),
              VEXA_EPS_REACHED);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    for (std::size_t i = 0; i < static_cast<std::size_t>(pr.d) * pr.M; ++i) p.x[i] = unit(rng);
    std::vector<float> f_hat(2 * static_cast<std::size_t>(p.N_total)),
        f(2 * static_cast<std::size_t>(pr.M));
    for (float &v : f_hat) v = unit(rng);
    for (float &v : f) v = unit(rng);
    const Results r = run_both(p, f_hat, f);
    std::complex<double> left = 0, right = 0;
    for (int j = 0; j < pr.M; ++j)
      left += std::complex<double>(r.f[2 * j], r.f[2 * j + 1]) *
              std::conj(std::complex<double>(f[2 * j], f[2 * j + 1]));
    for (int k = 0; k < p.N_total; ++k)
      right += std::complex<double>(f_hat[2 * k], f_hat[2 * k + 1]) *
               std::conj(std::complex<double>(r.f_hat[2 * k], r.f_hat[2 * k + 1]));
    EXPECT_LE(std::abs(left - right), 1e-5 * std::abs(left));
    vexaf_finalize(&p);
  }
}

// Nodes that are not finite get a NaN sample and add nothing, as in the
// double plan; a node outside the range is taken modulo 1; none of them
// reads or writes outside the plan's arrays (the sanitizer build checks).
TEST_F(SinglePlan, BadNodesStayInsideThePlan) {
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (const Problem &pr : kProblems)
    for (const float value : bad) {
      SCOPED_TRACE(testing::Message() << "d=" << pr.d << " value=" << value);
      vexaf_plan p;
      ASSERT_EQ(vexaf_init_eps(&p, pr.d, pr.N, pr.M, 1e-3, VEXAF_DEFAULT_FLAGS, FFTW_ESTIMATE),
                VEXA_EPS_REACHED);
      std::mt19937 rng(9);
      std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
      for (std::size_t i = 0; i < static_cast<std::size_t>(pr.d) * pr.M; ++i) p.x[i] = unit(rng);
      std::vector<float> f_hat(2 * static_cast<std::size_t>(p.N_total)),
          f(2 * static_cast<std::size_t>(pr.M));
      for (float &v : f_hat) v = unit(rng);
      for (float &v : f) v = unit(rng);
      // The bad node's sample is zero in the clean run, so that both
      // adjoints sum the same values.
      const int j_bad = pr.M / 3;
      f[2 * j_bad] = f[2 * j_bad + 1] = 0.0f;
      const Results clean = run_both(p, f_hat, f);
      EXPECT_EQ(vexaf_check(&p), nullptr);
      p.x[static_cast<std::size_t>(j_bad) * pr.d + (pr.d - 1)] = value;
      EXPECT_NE(vexaf_check(&p), nullptr);
      const Results dirty = run_both(p, f_hat, f);
      for (int j = 0; j < pr.M; ++j) {
        if (j == j_bad) {
          EXPECT_TRUE(std::isnan(dirty.f[2 * j]) && std::isnan(dirty.f[2 * j + 1]));
        } else {
          ASSERT_EQ(dirty.f[2 * j], clean.f[2 * j]) << j;
          ASSERT_EQ(dirty.f[2 * j + 1], clean.f[2 * j + 1]) << j;
        }
      }
      for (std::size_t k = 0; k < clean.f_hat.size(); ++k)
        ASSERT_EQ(dirty.f_hat[k], clean.f_hat[k]) << k;
      vexaf_finalize(&p);
    }
}

TEST_F(SinglePlan, NodesOutsideTheRangeAreTakenModuloOne) {
  const Problem &pr = kProblems[1];
  vexaf_plan p;
  ASSERT_EQ(vexaf_init_eps(&p, pr.d, pr.N, pr.M, 1e-4, VEXAF_DEFAULT_FLAGS | VEXAF_DOUBLE_NODES,
                           FFTW_ESTIMATE),
            VEXA_EPS_REACHED);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(-0.5, 0.5);
  const std::size_t coordinates = static_cast<std::size_t>(pr.d) * pr.M;
  for (std::size_t i = 0; i < coordinates; ++i) p.x_double[i] = unit(rng);
  for (int k = 0; k < p.N_total; ++k) p.f_hat[k][0] = p.f_hat[k][1] = static_cast<float>(unit(rng));
  vexaf_trafo(&p);
  std::vector<float> inside(&p.f[0][0], &p.f[0][0] + 2 * pr.M);
  // Shifts by whole periods, exact in double for these magnitudes.
  for (std::size_t i = 0; i < coordinates; ++i) p.x_double[i] += (i % 2 ? 3.0 : -5.0);
  vexaf_trafo(&p);
  const float *shifted = &p.f[0][0];
  double error = 0, norm = 0;
  for (int i = 0; i < 2 * pr.M; ++i) {
    error += (shifted[i] - inside[i]) * (shifted[i] - inside[i]);
    norm += inside[i] * inside[i];
  }
  EXPECT_LE(std::sqrt(error / norm), 1e-4);
  vexaf_finalize(&p);
}

// Without FFTW plans, or with a window wider than the grid allows, the fast
// routines compute the exact sums, bit for bit.
TEST_F(SinglePlan, PlansWithoutAFastPathComputeTheExactSums) {
  struct Case {
    int m;
    unsigned flags;
  };
  const Case cases[] = {
      {2, ALLOC_X | ALLOC_F_HAT | ALLOC_F}, {-1, VEXAF_DEFAULT_FLAGS}, {40, VEXAF_DEFAULT_FLAGS}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "m=" << c.m << " flags=" << c.flags);
    const int N[2] = {24, 16}, n[2] = {48, 32};
    const int M = 50;
    vexaf_plan p;
    vexaf_init_guru(&p, 2, N, M, n, c.m, c.flags, FFTW_ESTIMATE);
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    for (int i = 0; i < 2 * M; ++i) p.x[i] = unit(rng);
    std::vector<float> f_hat(2 * static_cast<std::size_t>(p.N_total)), f(2 * M);
    for (float &v : f_hat) v = unit(rng);
    for (float &v : f) v = unit(rng);
    const Results fast = run_both(p, f_hat, f);
    std::memcpy(p.f_hat, f_hat.data(), sizeof(float) * f_hat.size());
    vexaf_trafo_direct(&p);
    EXPECT_EQ(std::memcmp(p.f, fast.f.data(), sizeof(float) * fast.f.size()), 0);
    std::memcpy(p.f, f.data(), sizeof(float) * f.size());
    vexaf_adjoint_direct(&p);
    EXPECT_EQ(std::memcmp(p.f_hat, fast.f_hat.data(), sizeof(float) * fast.f_hat.size()), 0);
    vexaf_finalize(&p);
  }
}

TEST_F(SinglePlan, CheckNamesTheProblemAndFinalizeTwiceFreesNothingTwice) {
  EXPECT_STREQ(vexaf_check(nullptr), "Plan is null.");
  vexaf_finalize(nullptr);
  const int N[1] = {64}, n[1] = {128};
  for (const unsigned nodes : {0U, VEXAF_DOUBLE_NODES}) {
    vexaf_plan p;
    vexaf_init_guru(&p, 1, N, 10, n, 3, VEXAF_DEFAULT_FLAGS | nodes, FFTW_ESTIMATE);
    EXPECT_EQ(nodes ? p.x : nullptr, nullptr);
    EXPECT_EQ(nodes ? nullptr : p.x_double, nullptr);
    for (int j = 0; j < 10; ++j) {
      if (nodes)
        p.x_double[j] = 0.05 * j;
      else
        p.x[j] = 0.05f * j;
    }
    EXPECT_EQ(vexaf_check(&p), nullptr);
    if (nodes)
      p.x_double[4] = 0.5;
    else
      p.x[4] = 0.5f;
    EXPECT_STREQ(vexaf_check(&p), "ths->x out of range [-0.5,0.5)");
    vexaf_finalize(&p);
    EXPECT_EQ(p.f, nullptr);
    EXPECT_EQ(p.g, nullptr);
    vexaf_finalize(&p);
  }
  // Arrays the caller keeps are neither allocated nor freed.
  vexaf_plan p;
  vexaf_init_guru(&p, 1, N, 10, n, 3, CREATE_FFT_PLAN, FFTW_ESTIMATE);
  EXPECT_EQ(p.x, nullptr);
  EXPECT_EQ(p.f, nullptr);
  EXPECT_EQ(p.f_hat, nullptr);
  EXPECT_STREQ(vexaf_check(&p), "Member f not initialized.");
  vexaf_finalize(&p);
}

// The matrix-vector header of the solvers: trafo_op and adjoint_op run the
// plan's own transforms.
TEST_F(SinglePlan, HeaderOperationsRunThePlansTransforms) {
  const int N[1] = {64}, n[1] = {128};
  vexaf_plan p;
  vexaf_init_guru(&p, 1, N, 20, n, 3, VEXAF_DEFAULT_FLAGS, FFTW_ESTIMATE);
  for (int j = 0; j < 20; ++j) p.x[j] = -0.5f + 0.049f * j;
  for (int k = 0; k < 64; ++k) p.f_hat[k][0] = p.f_hat[k][1] = 0.01f * k;
  p.trafo_op(&p);
  std::vector<float> through_header(&p.f[0][0], &p.f[0][0] + 40);
  vexaf_trafo(&p);
  EXPECT_EQ(std::memcmp(p.f, through_header.data(), sizeof(float) * 40), 0);
  p.adjoint_op(&p);
  std::vector<float> adjoint_header(&p.f_hat[0][0], &p.f_hat[0][0] + 128);
  vexaf_adjoint(&p);
  EXPECT_EQ(std::memcmp(p.f_hat, adjoint_header.data(), sizeof(float) * 128), 0);
  vexaf_finalize(&p);
}

}  // namespace
