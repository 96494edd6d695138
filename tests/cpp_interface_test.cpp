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

// The base class supplies counter_, whose live block count the ownership test compares before and
// after moves.
class CppInterface : public vexa::testing::LeakCheckedTest {};

TEST_F(CppInterface, PlanOwnsItsArraysAndMovesKeepTheRecord) {
  const std::array<int, 2> N{8, 6};
  vexa::Plan a(N, 10);
  EXPECT_EQ(a.dimension(), 2);
  EXPECT_EQ(a.N_total(), 48);
  // Nodes are stored one after another, 10 * 2 coordinates, while f has one value per node.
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
  // An unchanged count shows that the move neither copied the arrays nor released them.
  EXPECT_EQ(counter_.live_blocks(), live);

  vexa::Plan c(N, 3);
  c = std::move(b);  // c's own plan is finalized, b's moves in
  EXPECT_EQ(c.get(), record);
  // Back to the blocks of one plan: had the assignment dropped c's first plan without finalizing
  // it, the count would be higher.
  EXPECT_EQ(counter_.live_blocks(), live);
}

TEST_F(CppInterface, SizesComeAsBracedListsArraysOrVectors) {
  vexa::Plan braced({40, 24}, 30);
  EXPECT_EQ(braced.dimension(), 2);
  EXPECT_EQ(braced.N_total(), 960);
  EXPECT_EQ(braced.x().size(), 60u);
  const std::vector<int> sizes{12, 10, 8};
  vexa::Plan from_vector(sizes, 7);
  EXPECT_EQ(from_vector.dimension(), 3);
  EXPECT_EQ(from_vector.N_total(), 960);
  // The argument order is N, M, n, m, then the plan flags and the FFTW flags, as in the C guru
  // routine.
  vexa::Plan guru({16, 8}, 5, {32, 16}, 4,
                  PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | CREATE_FFT_PLAN, FFTW_ESTIMATE);
  EXPECT_EQ(guru.get()->n[0], 32);
  EXPECT_EQ(guru.get()->n[1], 16);
  vexa::CosinePlan cosine({12, 10}, 9);
  EXPECT_EQ(cosine.N_total(), 120);
  vexa::FrequencyPlan frequencies({16, 16}, 30, 25);
  // The 60 entries are 30 * 2, so the second argument counts the frequencies and the third, 25,
  // the nodes.
  EXPECT_EQ(frequencies.v().size(), 60u);
}

TEST_F(CppInterface, CInitRoutinesTakeReadOnlySizes) {
  // Compiles only while the size arrays are const int *.
  static const int N[2] = {8, 6}, n[2] = {16, 12};
  vexa_plan a, b;
  vexa_init(&a, 2, N, 5);
  vexa_init_guru(&b, 2, N, 5, n, 3, PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | CREATE_FFT_PLAN,
                 FFTW_ESTIMATE);
  EXPECT_EQ(a.N_total, 48);
  EXPECT_EQ(b.n[1], 12);
  vexa_finalize(&a);
  vexa_finalize(&b);
}

// What a moved-from owner reports, for one owner of each shape.
template <typename Owner>
void expect_empty_after_move(Owner &owner) {
  // The plan now belongs to this local, which finalizes it on return; the caller goes on with an
  // empty owner and can test members that only its type has.
  Owner moved(std::move(owner));
  EXPECT_TRUE(moved);
  EXPECT_FALSE(owner);
  EXPECT_EQ(owner.get(), nullptr);
  EXPECT_TRUE(owner.x().empty());
  EXPECT_TRUE(owner.f_hat().empty());
  EXPECT_TRUE(owner.f().empty());
  EXPECT_EQ(owner.N_total(), 0);
  EXPECT_EQ(owner.M_total(), 0);
  // Calls that need a plan must throw, whereas the views and sizes above just report nothing.
  EXPECT_THROW(owner.trafo(), std::logic_error);
  EXPECT_THROW(owner.adjoint(), std::logic_error);
  EXPECT_THROW(owner.precompute(), std::logic_error);
  EXPECT_FALSE(moved.x().empty());  // the new owner has it all
}

TEST_F(CppInterface, MovedFromOwnersAreEmptyAndSaySo) {
  vexa::Plan plan({8, 6}, 10);
  expect_empty_after_move(plan);
  EXPECT_EQ(plan.dimension(), 0);
  EXPECT_THROW(plan.check(), std::logic_error);
  EXPECT_THROW(plan.trafo_direct(), std::logic_error);
  vexa::CosinePlan cosine({8}, 4);
  expect_empty_after_move(cosine);
  EXPECT_THROW(cosine.check(), std::logic_error);
  vexa::FrequencyPlan frequencies({8}, 6, 4);
  expect_empty_after_move(frequencies);
  EXPECT_TRUE(frequencies.v().empty());
  vexa::RotationPlan rotations(2, 3);
  expect_empty_after_move(rotations);
  EXPECT_EQ(rotations.bandwidth(), 0);

  vexa::Plan base({16}, 8);
  // The braces matter: with parentheses the statement would declare a new Solver named plan
  // instead of building one from the plan.
  EXPECT_THROW(vexa::Solver{plan}, std::logic_error);  // plan was moved from above
  vexa::Solver solver(base);
  // taken is declared after base and so destroyed before it, which keeps the plan alive for as
  // long as a solver refers to it.
  vexa::Solver taken(std::move(solver));
  EXPECT_TRUE(solver.rhs().empty());
  EXPECT_TRUE(solver.iterate().empty());
  EXPECT_TRUE(solver.weights().empty());
  EXPECT_EQ(solver.dot_residual(), 0.0);
  EXPECT_THROW(solver.step(), std::logic_error);
  EXPECT_THROW(solver.alpha(), std::logic_error);
  // The right-hand side has one entry per node of base, here 8.
  EXPECT_EQ(taken.rhs().size(), 8u);
}

TEST_F(CppInterface, GuruRejectsMismatchedSizesWithoutLeaking) {
  const std::array<int, 2> N{8, 8};
  const std::array<int, 1> n{16};
  // The C routine gets bare pointers and cannot see that n has one entry for two dimensions, so
  // the owner has to compare the lengths first.
  EXPECT_THROW(vexa::Plan(N, 4, n, 4, PRE_PSI | ALLOC_X, 0), std::invalid_argument);
}

TEST_F(CppInterface, CheckForwardsTheMessage) {
  const std::array<int, 1> N{16};
  vexa::Plan plan(N, 4);
  // Every node is set before the first check, since the message must come from the one value
  // changed below.
  for (double &x : plan.x()) x = 0.25;
  EXPECT_FALSE(plan.check().has_value());
  // The range is half open: 0.5 itself is already outside, while -0.5 would pass.
  plan.x()[2] = 0.5;
  ASSERT_TRUE(plan.check().has_value());
  EXPECT_EQ(*plan.check(), "ths->x out of range [-0.5,0.5)");
}

TEST_F(CppInterface, TransformsForwardToTheLibrary) {
  const std::array<int, 2> N{16, 16};
  vexa::Plan plan(N, 50);
  vexa::testing::fill_uniform(plan.x().data(), plan.x().size(), -0.5, 0.5, 5);
  // std::complex<double> is laid out as two doubles, real part first, hence twice the element
  // count.
  vexa::testing::fill_uniform(reinterpret_cast<double *>(plan.f_hat().data()),
                              2 * plan.f_hat().size(), -1.0, 1.0, 6);
  plan.precompute();
  plan.trafo();
  // The direct transform writes to the same f, so the fast result has to be copied out before it
  // runs.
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
  // Steps of 1/64 = 0.0156 with a shift of at most 0.003 keep the nodes distinct and inside [-0.5,
  // 0.5); the first is exactly -0.5.
  for (int j = 0; j < 64; ++j) plan.x()[j] = -0.5 + j / 64.0 + 0.003 * std::sin(j);
  std::vector<std::complex<double>> truth(16);
  for (int k = 0; k < 16; ++k) truth[k] = {std::cos(k), std::sin(2.0 * k)};
  // The samples are made from known coefficients, so the 64 equations for 16 unknowns are
  // consistent and the solver can be held to the truth.
  std::copy(truth.begin(), truth.end(), plan.f_hat().begin());
  plan.precompute();
  plan.trafo();

  vexa::Solver solver(plan);
  std::copy(plan.f().begin(), plan.f().end(), solver.rhs().begin());
  // The right-hand side and the starting guess must both be in place before before_loop, and the
  // loop below reads the residual before its first step.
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

// Relative error in the Euclidean norm, for real and complex values alike, as std::norm takes
// both. b needs at least as many entries as a and must not be all zero: 0/0 gives NaN, which fails
// every EXPECT_LT.
template <typename Span>
double relative_change(const std::vector<typename Span::value_type> &a, Span b) {
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    num += std::norm(a[i] - b[i]);
    den += std::norm(b[i]);
  }
  return std::sqrt(num / den);
}

// Fast and exact calls of each wrapped family agree through the owners.
template <typename PlanOwner>
double fast_against_direct(PlanOwner &plan) {
  // The nodes must be filled in by now, because the window tables are built from them. Both
  // transforms then read the same f_hat.
  plan.precompute();
  plan.trafo();
  // The element type comes from the view, so the copy holds doubles for the cosine and sine owners
  // and complex values for the others.
  const std::vector<typename decltype(plan.f())::value_type> fast(plan.f().begin(), plan.f().end());
  plan.trafo_direct();
  return relative_change(fast, plan.f());
}

TEST_F(CppInterface, CosineAndSineOwnersForwardToTheirFamilies) {
  const std::array<int, 2> N{12, 10};
  vexa::CosinePlan cosine(N, 40);
  vexa::SinePlan sine(N, 40);
  // These families take nodes from [0, 0.5), half the range of the complex transform.
  vexa::testing::fill_uniform(cosine.x().data(), cosine.x().size(), 0.0, 0.5, 7);
  vexa::testing::fill_uniform(sine.x().data(), sine.x().size(), 0.0, 0.5, 8);
  vexa::testing::fill_uniform(cosine.f_hat().data(), cosine.f_hat().size(), -1.0, 1.0, 9);
  vexa::testing::fill_uniform(sine.f_hat().data(), sine.f_hat().size(), -1.0, 1.0, 10);
  EXPECT_FALSE(cosine.check().has_value());
  EXPECT_FALSE(sine.check().has_value());
  EXPECT_LT(fast_against_direct(cosine), 1e-12);
  EXPECT_LT(fast_against_direct(sine), 1e-12);
  // Entry 3 is the second coordinate of the second node, and 0.5 is the excluded upper end.
  cosine.x()[3] = 0.5;
  EXPECT_TRUE(cosine.check().has_value());
}

TEST_F(CppInterface, RealSolverInvertsTheCosineTransform) {
  const std::array<int, 1> N{12};
  vexa::CosinePlan plan(N, 48);
  // The nodes are the midpoints of 48 equal cells of [0, 0.5), from 0.5/96 to 47.5/96, so neither
  // end is touched.
  for (int j = 0; j < 48; ++j) plan.x()[j] = (j + 0.5) / 96.0;
  std::vector<double> truth(12);
  for (int k = 0; k < 12; ++k) truth[k] = std::cos(0.7 * k) / (1.0 + k);
  std::copy(truth.begin(), truth.end(), plan.f_hat().begin());
  plan.precompute();
  plan.trafo();
  vexa::RealSolver solver(plan);
  std::copy(plan.f().begin(), plan.f().end(), solver.rhs().begin());
  std::fill(solver.iterate().begin(), solver.iterate().end(), 0.0);
  solver.before_loop();
  for (int l = 0; l < 40 && solver.dot_residual() > 1e-28; ++l) solver.step();
  double err = 0.0;
  for (int k = 0; k < 12; ++k) err = std::max(err, std::abs(solver.iterate()[k] - truth[k]));
  EXPECT_LT(err, 1e-9);
}

TEST_F(CppInterface, FrequencyOwnerForwardsToTheArbitraryFrequencyTransform) {
  const std::array<int, 2> N{16, 16};
  vexa::FrequencyPlan plan(N, 30, 25);
  vexa::testing::fill_uniform(plan.x().data(), plan.x().size(), -0.5, 0.5, 11);
  vexa::testing::fill_uniform(plan.v().data(), plan.v().size(), -0.5, 0.5, 12);
  vexa::testing::fill_uniform(reinterpret_cast<double *>(plan.f_hat().data()),
                              2 * plan.f_hat().size(), -1.0, 1.0, 13);
  EXPECT_EQ(plan.v().size(), 60u);
  EXPECT_LT(fast_against_direct(plan), 1e-9);
}

TEST_F(CppInterface, MovedFromSphereOwnerIsEmpty) {
  // The shared tables must exist before a plan is made; the inner block destroys the plan before
  // forget_all drops them.
  vexa::SpherePlan::precompute_all(4);
  {
    vexa::SpherePlan plan(4, 6);
    expect_empty_after_move(plan);
    EXPECT_EQ(plan.bandwidth(), 0);
    EXPECT_THROW(plan.coefficient(0, 0), std::logic_error);
  }
  vexa::SpherePlan::forget_all();
}

TEST_F(CppInterface, SphereOwnerForwardsAndAddressesCoefficients) {
  vexa::SpherePlan::precompute_all(16);
  {
    // Bandwidth 12 is below the 16 precomputed above. The coefficients have to survive the fast
    // transform, as fast_against_direct reads them again for the direct one.
    vexa::SpherePlan plan(12, 30, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_KEEP_F_HAT);
    EXPECT_EQ(plan.f_hat().size(), 26u * 26u);
    vexa::testing::fill_uniform(plan.x().data(), plan.x().size(), 0.0, 0.5, 14);
    // The array has 26 * 26 = 676 slots, with 26 = 2 * 12 + 2, but only 13 * 13 = 169
    // coefficients, so the rest is cleared first.
    std::fill(plan.f_hat().begin(), plan.f_hat().end(), 0.0);
    for (int k = 0; k <= 12; ++k)
      for (int n = -k; n <= k; ++n) plan.coefficient(k, n) = {1.0 / (1 + k), 0.1 * n};
    // Coefficient (0, 0) sits at row 13, column 13, that is entry 351, which leaves room for
    // negative orders.
    EXPECT_EQ(&plan.coefficient(0, 0), &plan.f_hat()[26 * 13 + 13]);
    EXPECT_LT(fast_against_direct(plan), 1e-9);
  }
  vexa::SpherePlan::forget_all();
}

TEST_F(CppInterface, RotationOwnerForwardsAndMatchesItsExactPath) {
  vexa::RotationPlan fast(4, 20);
  // Two plans are compared instead of two calls on one, because the exact path is chosen by flags
  // at construction.
  vexa::RotationPlan exact(
      4, 20, GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F | GYRA_CORE_EXACT | GYRA_FPT_EXACT);
  ASSERT_EQ(fast.x().size(), 60u);
  for (std::size_t j = 0; j < 20; ++j) {
    // alpha, gamma in [-pi, pi), beta in [0, pi]
    fast.x()[3 * j] = exact.x()[3 * j] = -3.0 + 0.3 * static_cast<double>(j);
    // The largest value is 0.15 * 19 = 2.85, still below pi; the first angle ends at 2.7 and the
    // third at -1.85.
    fast.x()[3 * j + 1] = exact.x()[3 * j + 1] = 0.15 * static_cast<double>(j);
    fast.x()[3 * j + 2] = exact.x()[3 * j + 2] = 2.9 - 0.25 * static_cast<double>(j);
  }
  for (std::size_t k = 0; k < fast.f_hat().size(); ++k)
    fast.f_hat()[k] = exact.f_hat()[k] = {std::cos(0.3 * k), std::sin(0.2 * k)};
  fast.precompute();
  exact.precompute();
  fast.trafo();
  exact.trafo();
  // The copy is only there because relative_change takes a vector first; the two plans have
  // separate f arrays.
  const std::vector<vexa::complex> values(fast.f().begin(), fast.f().end());
  EXPECT_LT(relative_change(values, exact.f()), 1e-10);
}

}  // namespace
