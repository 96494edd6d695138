// The C++ interface: owners finalize exactly once, moves transfer ownership
// and keep the record's address, views cover the plan's arrays, and the calls
// forward to the C routines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "vexa.hpp"

namespace {

class CppInterface : public vexa::testing::LeakCheckedTest {};

TEST_F(CppInterface, PlanOwnsItsArraysAndMovesKeepTheRecord) {
  const std::array<int, 2> N{8, 6};
  vexa::Plan a(N, 10);
  EXPECT_EQ(a.dimension(), 2);
  EXPECT_EQ(a.N_total(), 48);
  EXPECT_EQ(a.x().size(), 20u);
  EXPECT_EQ(a.f_hat().size(), 48u);
  EXPECT_EQ(a.f().size(), 10u);
  const std::size_t live = counter_.live_blocks();
  EXPECT_GT(live, 0u);

  vexa_plan *record = a.get();
  vexa::Plan b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), record);  // the address other plans may hold survives the move
  EXPECT_EQ(counter_.live_blocks(), live);

  vexa::Plan c(N, 3);
  c = std::move(b);  // c's own plan is finalized, b's moves in
  EXPECT_EQ(c.get(), record);
  EXPECT_EQ(counter_.live_blocks(), live);
}

TEST_F(CppInterface, GuruRejectsMismatchedSizesWithoutLeaking) {
  const std::array<int, 2> N{8, 8};
  const std::array<int, 1> n{16};
  EXPECT_THROW(vexa::Plan(N, 4, n, 4, PRE_PSI | ALLOC_X, 0), std::invalid_argument);
}

TEST_F(CppInterface, CheckForwardsTheMessage) {
  const std::array<int, 1> N{16};
  vexa::Plan plan(N, 4);
  for (double &x : plan.x()) x = 0.25;
  EXPECT_FALSE(plan.check().has_value());
  plan.x()[2] = 0.5;
  ASSERT_TRUE(plan.check().has_value());
  EXPECT_EQ(*plan.check(), "ths->x out of range [-0.5,0.5)");
}

TEST_F(CppInterface, TransformsForwardToTheLibrary) {
  const std::array<int, 2> N{16, 16};
  vexa::Plan plan(N, 50);
  vexa::testing::fill_uniform(plan.x().data(), plan.x().size(), -0.5, 0.5, 5);
  vexa::testing::fill_uniform(reinterpret_cast<double *>(plan.f_hat().data()),
                              2 * plan.f_hat().size(), -1.0, 1.0, 6);
  plan.precompute();
  plan.trafo();
  const std::vector<std::complex<double>> fast(plan.f().begin(), plan.f().end());
  plan.trafo_direct();
  double num = 0.0, den = 0.0;
  for (std::size_t j = 0; j < fast.size(); ++j) {
    num += std::norm(fast[j] - plan.f()[j]);
    den += std::norm(plan.f()[j]);
  }
  EXPECT_LT(std::sqrt(num / den), 1e-12);
}

TEST_F(CppInterface, SolverRecoversCoefficientsThroughThePlanHeader) {
  const std::array<int, 1> N{16};
  vexa::Plan plan(N, 64);
  for (int j = 0; j < 64; ++j) plan.x()[j] = -0.5 + j / 64.0 + 0.003 * std::sin(j);
  std::vector<std::complex<double>> truth(16);
  for (int k = 0; k < 16; ++k) truth[k] = {std::cos(k), std::sin(2.0 * k)};
  std::copy(truth.begin(), truth.end(), plan.f_hat().begin());
  plan.precompute();
  plan.trafo();

  vexa::Solver solver(plan);
  std::copy(plan.f().begin(), plan.f().end(), solver.rhs().begin());
  std::fill(solver.iterate().begin(), solver.iterate().end(), 0.0);
  EXPECT_TRUE(solver.weights().empty());
  solver.before_loop();
  for (int l = 0; l < 30 && solver.dot_residual() > 1e-26; ++l) solver.step();
  double err = 0.0;
  for (int k = 0; k < 16; ++k) err = std::max(err, std::abs(solver.iterate()[k] - truth[k]));
  EXPECT_LT(err, 1e-9);

  vexa::Solver moved(std::move(solver));
  EXPECT_FALSE(solver);
  EXPECT_EQ(moved.iterate().size(), 16u);
}

}  // namespace
