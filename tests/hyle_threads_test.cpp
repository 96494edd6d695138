// Sparse-grid plans given threads: every thread count gives the same bits,
// forward and adjoint, on every evaluation path of the blocks (core, short
// in one or two dimensions, exact) in two and three dimensions; the result
// agrees with the plan given no threads to rounding, the adjoint leaves its
// samples alone, and a plan given its caller's thread back computes exactly
// what it did before it had threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "hyle/hyle.hpp"
#include "reference.hpp"
#include "vexa.h"

namespace {

constexpr int kThreadCounts[] = {1, 2, 3, 7, 16};

struct Case {
  const char *name;
  int d, J, M, m;
};

// With m = 6 and oversampling 2 (extents as in the transform suite):
//   d = 2, J = 3: short and exact blocks, exact center;
//   d = 2, J = 8: short and core blocks, core center, pairs in more than
//   one wave on few threads;
//   d = 3, J = 4: one-dimensional short path, exact blocks;
//   d = 3, J = 5: two-dimensional short path; J = 6: core blocks.
const Case kCases[] = {
    {"d2_J3_short_and_exact", 2, 3, 600, 6},
    {"d2_J8_core_and_short", 2, 8, 3000, 6},
    {"d3_J4_short_1d", 3, 4, 800, 6},
    {"d3_J5_short_2d", 3, 5, 800, 6},
    {"d3_J6_core", 3, 6, 800, 6},
};

std::vector<double> values(const fftw_complex *v, int count) {
  return std::vector<double>(&v[0][0], &v[0][0] + 2 * static_cast<std::size_t>(count));
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

class HyleThreads : public vexa::testing::LeakCheckedTest,
                    public ::testing::WithParamInterface<Case> {};

TEST_P(HyleThreads, EveryThreadCountGivesTheSameBits) {
  const Case c = GetParam();
  hyle_plan plan;
  hyle_init_guru(&plan, c.d, c.J, c.M, c.m, 2, 0);
  vexa::testing::fill_uniform(plan.block_plan->x, static_cast<std::size_t>(c.d) * c.M, -0.5, 0.5,
                              21);
  vexa::detail::hyle::fill_node_copies(&plan);
  std::vector<double> coefficients(2 * static_cast<std::size_t>(plan.N_total));
  vexa::testing::fill_uniform(coefficients.data(), coefficients.size(), -1.0, 1.0, 22);
  std::vector<double> samples(2 * static_cast<std::size_t>(c.M));
  vexa::testing::fill_uniform(samples.data(), samples.size(), -1.0, 1.0, 23);
  auto run = [&] {
    std::memcpy(plan.f_hat, coefficients.data(), sizeof(double) * coefficients.size());
    hyle_trafo(&plan);
    std::vector<double> out = values(plan.f, c.M);
    std::memcpy(plan.f, samples.data(), sizeof(double) * samples.size());
    hyle_adjoint(&plan);
    EXPECT_TRUE(same_bits(values(plan.f, c.M), samples)) << "the adjoint changed f";
    const std::vector<double> adjoint = values(plan.f_hat, plan.N_total);
    out.insert(out.end(), adjoint.begin(), adjoint.end());
    return out;
  };

  EXPECT_EQ(hyle_get_threads(&plan), 1);
  const std::vector<double> serial = run();
  std::vector<std::vector<double>> threaded;
  for (int T : kThreadCounts) {
    hyle_set_threads(&plan, T);
    EXPECT_EQ(hyle_get_threads(&plan), T);
    threaded.push_back(run());
  }
  for (std::size_t i = 0; i < threaded.size(); ++i)
    EXPECT_TRUE(same_bits(threaded[i], threaded[0])) << "threads " << kThreadCounts[i];
  double diff = 0.0, norm = 0.0;
  for (std::size_t i = 0; i < serial.size(); ++i) {
    diff += (threaded[0][i] - serial[i]) * (threaded[0][i] - serial[i]);
    norm += serial[i] * serial[i];
  }
  EXPECT_LT(std::sqrt(diff / norm), 1e-13) << "threaded and serial runs compute the same sums";
  hyle_set_threads(&plan, 0);
  EXPECT_EQ(hyle_get_threads(&plan), 1);
  EXPECT_TRUE(same_bits(run(), serial));
  // Finalize releases the threads of a plan that still has them.
  hyle_set_threads(&plan, 4);
  hyle_finalize(&plan);
  EXPECT_EQ(plan.block_plan, nullptr);
  hyle_finalize(&plan);
}

INSTANTIATE_TEST_SUITE_P(Paths, HyleThreads, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HyleThreadsApi, NullPlan) {
  EXPECT_EQ(hyle_get_threads(nullptr), 1);
  hyle_set_threads(nullptr, 4);
}

}  // namespace
