// The C++ interface: owners finalize exactly once, moves transfer ownership
// and keep the record's address, views cover the plan's arrays, the calls
// forward to the C routines, the constructors for an accuracy make what the
// C _init_eps routines make, adopted records are finalized once, and a size
// the library refuses becomes an exception.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "allocation_counter.hpp"
#include "plan_errors.hpp"
#include "reference.hpp"
#include "vexa.hpp"

namespace {

// The inherited counter_ reports the library blocks currently alive. Tests compare that count
// before and after a move or adoption, and the fixture itself checks for leaks at the end of a
// test.
class CppInterface : public vexa::testing::LeakCheckedTest {};

TEST_F(CppInterface, PlanOwnsItsArraysAndMovesKeepTheRecord) {
  const std::array<int, 2> N{8, 6};
  vexa::Plan a(N, 10);
  EXPECT_EQ(a.dimension(), 2);
  EXPECT_EQ(a.N_total(), 48);
  // Nodes are stored coordinate by coordinate, so x has d * M = 2 * 10 entries, while f_hat has 8
  // * 6 and f has one value per node.
  EXPECT_EQ(a.x().size(), 20u);
  EXPECT_EQ(a.f_hat().size(), 48u);
  EXPECT_EQ(a.f().size(), 10u);
  // Taken while exactly one plan exists, so the later comparisons show whether a move allocated,
  // copied or released anything.
  const std::size_t live = counter_.live_blocks();
  EXPECT_GT(live, 0u);

  vexa_plan *record = a.get();
  vexa::Plan b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), record);  // the address other plans may hold survives the move
  EXPECT_EQ(counter_.live_blocks(), live);

  // This plan brings blocks of its own, which the assignment below has to give back.
  vexa::Plan c(N, 3);
  c = std::move(b);  // c's own plan is finalized, b's moves in
  EXPECT_EQ(c.get(), record);
  // Back to the count of a single plan: if the assignment had dropped c's first record without
  // finalizing it, the count would be higher.
  EXPECT_EQ(counter_.live_blocks(), live);
}

TEST_F(CppInterface, SizesComeAsBracedListsArraysOrVectors) {
  // The braced list must be taken as the sizes 40 and 24, giving 40 * 24 = 960 coefficients and 2
  // * 30 node coordinates.
  vexa::Plan braced({40, 24}, 30);
  EXPECT_EQ(braced.dimension(), 2);
  EXPECT_EQ(braced.N_total(), 960);
  EXPECT_EQ(braced.x().size(), 60u);
  const std::vector<int> sizes{12, 10, 8};
  vexa::Plan from_vector(sizes, 7);
  EXPECT_EQ(from_vector.dimension(), 3);
  EXPECT_EQ(from_vector.N_total(), 960);
  vexa::Plan guru({16, 8}, 5, {32, 16}, 4,
                  PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | CREATE_FFT_PLAN, FFTW_ESTIMATE);
  EXPECT_EQ(guru.get()->n[0], 32);
  EXPECT_EQ(guru.get()->n[1], 16);
  vexa::CosinePlan cosine({12, 10}, 9);
  EXPECT_EQ(cosine.N_total(), 120);
  // 30 frequencies and 25 nodes differ on purpose of the check below: v holds 2 * 30 = 60
  // coordinates, whereas a view sized by the nodes would hold 50.
  vexa::FrequencyPlan frequencies({16, 16}, 30, 25);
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
  // The new owner is local, so it finalizes the plan when this helper returns. The caller's owner
  // stays empty, and callers go on to test it in that state.
  Owner moved(std::move(owner));
  EXPECT_TRUE(moved);
  EXPECT_FALSE(owner);
  EXPECT_EQ(owner.get(), nullptr);
  EXPECT_TRUE(owner.x().empty());
  EXPECT_TRUE(owner.f_hat().empty());
  EXPECT_TRUE(owner.f().empty());
  EXPECT_EQ(owner.N_total(), 0);
  EXPECT_EQ(owner.M_total(), 0);
  // The record pointer is null here, so the owner has to throw before it forwards to a C routine.
  EXPECT_THROW(owner.trafo(), std::logic_error);
  EXPECT_THROW(owner.adjoint(), std::logic_error);
  EXPECT_THROW(owner.precompute(), std::logic_error);
  EXPECT_FALSE(moved.x().empty());  // the new owner has it all
}

// The shared helper covers what the owners have in common; the checks after each call cover
// members that belong to one kind of owner, such as dimension, v or bandwidth.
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
  // The braces matter: with parentheses the statement would declare a new variable named plan
  // instead of building a solver from the existing one.
  EXPECT_THROW(vexa::Solver{plan}, std::logic_error);  // plan was moved from above
  vexa::Solver solver(base);
  // base is declared before both solvers, so it is destroyed after them and the plan outlives its
  // users.
  vexa::Solver taken(std::move(solver));
  EXPECT_TRUE(solver.rhs().empty());
  EXPECT_TRUE(solver.iterate().empty());
  EXPECT_TRUE(solver.weights().empty());
  EXPECT_EQ(solver.dot_residual(), 0.0);
  EXPECT_THROW(solver.step(), std::logic_error);
  EXPECT_THROW(solver.alpha(), std::logic_error);
  EXPECT_EQ(taken.rhs().size(), 8u);
}

// The single-precision owner: the same ownership, float views, the calls
// forward to the vexaf_ routines, refusals as exceptions.
TEST_F(CppInterface, SinglePrecisionPlanOwnsItsRecordAndForwards) {
  vexa::PlanF a({24, 16}, 40, vexa::eps(1e-4));
  EXPECT_EQ(a.dimension(), 2);
  EXPECT_EQ(a.x().size(), 80u);
  EXPECT_TRUE(a.x_double().empty());
  EXPECT_EQ(a.f_hat().size(), 384u);
  static_assert(std::is_same_v<decltype(a.f()), std::span<std::complex<float>>>);
  // The 80 coordinates run from -0.5 to about -0.5 + 79 * 0.012 = 0.448, which stays inside [-0.5,
  // 0.5) so that check accepts them.
  for (std::size_t i = 0; i < a.x().size(); ++i) a.x()[i] = -0.5f + 0.012f * static_cast<float>(i);
  for (std::size_t k = 0; k < a.f_hat().size(); ++k) a.f_hat()[k] = {0.01f * k, -0.02f * k};
  EXPECT_EQ(a.check(), std::nullopt);
  a.precompute();
  a.trafo();
  // Copied out because the C call below writes its result into the same f array.
  const std::vector<std::complex<float>> fast(a.f().begin(), a.f().end());
  vexaf_trafo(a.get());
  // Both calls run the same transform on the same record, so the results are compared bit for bit,
  // without a tolerance.
  EXPECT_EQ(std::memcmp(fast.data(), a.f().data(), sizeof(fast[0]) * fast.size()), 0);

  vexaf_plan *record = a.get();
  const std::size_t live = counter_.live_blocks();
  vexa::PlanF b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), record);
  EXPECT_EQ(counter_.live_blocks(), live);
  EXPECT_TRUE(a.f().empty());
  EXPECT_TRUE(a.x().empty());
  EXPECT_THROW(a.trafo(), std::logic_error);
  EXPECT_THROW(a.check(), std::logic_error);

  // VEXAF_DOUBLE_NODES swaps which node view is filled: x_double gets the d * M = 4 coordinates
  // and the float view is empty, the reverse of the plan above.
  vexa::PlanF wide({16}, 4, {32}, 3, VEXAF_DEFAULT_FLAGS | VEXAF_DOUBLE_NODES, FFTW_ESTIMATE);
  EXPECT_TRUE(wide.x().empty());
  EXPECT_EQ(wide.x_double().size(), 4u);
  try {
    // Half of the smallest accuracy reported for one dimension is a well-formed request that
    // cannot be met, so the code must be the floor refusal rather than an invalid argument.
    vexa::PlanF refused({16}, 4, vexa::eps(vexaf_best_eps(1, 2.0) / 2));
    ADD_FAILURE() << "a request below the floor was accepted";
  } catch (const vexa::EpsError &e) {
    EXPECT_EQ(e.code(), VEXA_EPS_BELOW_FLOOR);
  }
  // Two sizes against one grid length. The constructor has to compare them itself, because the C
  // routine receives bare pointers and one dimension count.
  EXPECT_THROW(vexa::PlanF({8, 8}, 4, {16}, 2, VEXAF_DEFAULT_FLAGS, 0), std::invalid_argument);
}

TEST_F(CppInterface, GuruRejectsMismatchedSizesWithoutLeaking) {
  const std::array<int, 2> N{8, 8};
  const std::array<int, 1> n{16};
  // The exception leaves a constructor, so no destructor of the owner will run; the fixture's leak
  // check shows that nothing had been allocated or that it was given back.
  EXPECT_THROW(vexa::Plan(N, 4, n, 4, PRE_PSI | ALLOC_X, 0), std::invalid_argument);
}

TEST_F(CppInterface, CheckForwardsTheMessage) {
  const std::array<int, 1> N{16};
  vexa::Plan plan(N, 4);
  for (double &x : plan.x()) x = 0.25;
  EXPECT_FALSE(plan.check().has_value());
  // The node range is half open, so 0.5 is the smallest value outside it, while 0.25 passed just
  // before.
  plan.x()[2] = 0.5;
  ASSERT_TRUE(plan.check().has_value());
  EXPECT_EQ(*plan.check(), "ths->x out of range [-0.5,0.5)");
}

TEST_F(CppInterface, TransformsForwardToTheLibrary) {
  const std::array<int, 2> N{16, 16};
  vexa::Plan plan(N, 50);
  vexa::testing::fill_uniform(plan.x().data(), plan.x().size(), -0.5, 0.5, 5);
  // std::complex<double> is laid out as two consecutive doubles, so the coefficients can be filled
  // as an array of twice the length.
  vexa::testing::fill_uniform(reinterpret_cast<double *>(plan.f_hat().data()),
                              2 * plan.f_hat().size(), -1.0, 1.0, 6);
  // The nodes have to be in place first, since the precomputation works from them.
  plan.precompute();
  plan.trafo();
  // trafo_direct writes to the same f, so the fast result must be saved before the exact one
  // replaces it.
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
  // Nodes are 1/64, about 0.0156, apart and shifted by at most 0.003, so neighbours stay distinct.
  // sin(0) = 0 keeps the first at -0.5 and the last stays below 0.5. The 64 samples overdetermine
  // the 16 coefficients.
  for (int j = 0; j < 64; ++j) plan.x()[j] = -0.5 + j / 64.0 + 0.003 * std::sin(j);
  std::vector<std::complex<double>> truth(16);
  for (int k = 0; k < 16; ++k) truth[k] = {std::cos(k), std::sin(2.0 * k)};
  // truth is kept apart from the plan, so the final comparison does not depend on what the solver
  // does with the plan's arrays.
  std::copy(truth.begin(), truth.end(), plan.f_hat().begin());
  plan.precompute();
  plan.trafo();

  vexa::Solver solver(plan);
  // The samples just computed from truth become the right-hand side, so the system is consistent
  // and the solver should get truth back.
  std::copy(plan.f().begin(), plan.f().end(), solver.rhs().begin());
  std::fill(solver.iterate().begin(), solver.iterate().end(), 0.0);
  EXPECT_TRUE(solver.weights().empty());
  // Needed before the loop: its condition reads dot_residual ahead of the first step, and the
  // residual depends on the right-hand side and start iterate set above.
  solver.before_loop();
  // The cap of 30 steps ends the loop if the residual does not fall; the error check below then
  // reports the failure.
  for (int l = 0; l < 30 && solver.dot_residual() > 1e-26; ++l) solver.step();
  double err = 0.0;
  for (int k = 0; k < 16; ++k) err = std::max(err, std::abs(solver.iterate()[k] - truth[k]));
  EXPECT_LT(err, 1e-9);

  // Moving after the solve shows that a used solver can be handed on too, with its 16 unknowns.
  vexa::Solver moved(std::move(solver));
  EXPECT_FALSE(solver);
  EXPECT_EQ(moved.iterate().size(), 16u);
}

// The span type is deduced from b alone, because a nested value_type cannot be deduced from; a
// then has to be a vector of matching elements. std::norm accepts real and complex values, so one
// helper serves both.
template <typename Span>
double relative_change(const std::vector<typename Span::value_type> &a, Span b) {
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    num += std::norm(a[i] - b[i]);
    den += std::norm(b[i]);
  }
  // The change is measured relative to b. If b were all zero this would be 0/0, a NaN, which fails
  // the EXPECT_LT of the callers instead of passing unnoticed.
  return std::sqrt(num / den);
}

// Fast and exact calls of each wrapped family agree through the owners.
template <typename PlanOwner>
double fast_against_direct(PlanOwner &plan) {
  // Callers must have filled the nodes and f_hat, and v where there is one, because the
  // precomputation comes first.
  plan.precompute();
  plan.trafo();
  // The element type follows the owner's f view, double for the cosine and sine owners and complex
  // for the others. The copy is needed because trafo_direct overwrites f.
  const std::vector<typename decltype(plan.f())::value_type> fast(plan.f().begin(), plan.f().end());
  plan.trafo_direct();
  return relative_change(fast, plan.f());
}

TEST_F(CppInterface, CosineAndSineOwnersForwardToTheirFamilies) {
  const std::array<int, 2> N{12, 10};
  vexa::CosinePlan cosine(N, 40);
  vexa::SinePlan sine(N, 40);
  // These two families take nodes from the half interval starting at 0 and ending before 0.5.
  vexa::testing::fill_uniform(cosine.x().data(), cosine.x().size(), 0.0, 0.5, 7);
  vexa::testing::fill_uniform(sine.x().data(), sine.x().size(), 0.0, 0.5, 8);
  // The coefficients are real here, so they are filled directly, without the cast to double used
  // for complex plans.
  vexa::testing::fill_uniform(cosine.f_hat().data(), cosine.f_hat().size(), -1.0, 1.0, 9);
  vexa::testing::fill_uniform(sine.f_hat().data(), sine.f_hat().size(), -1.0, 1.0, 10);
  EXPECT_FALSE(cosine.check().has_value());
  EXPECT_FALSE(sine.check().has_value());
  EXPECT_LT(fast_against_direct(cosine), 1e-12);
  EXPECT_LT(fast_against_direct(sine), 1e-12);
  // Index 3 is the second coordinate of node 1. Putting it on the excluded end of the range must
  // turn the earlier clean check into a message.
  cosine.x()[3] = 0.5;
  EXPECT_TRUE(cosine.check().has_value());
}

TEST_F(CppInterface, RealSolverInvertsTheCosineTransform) {
  const std::array<int, 1> N{12};
  vexa::CosinePlan plan(N, 48);
  // Midpoints of 48 equal cells: they run from 0.5/96 to 47.5/96, about 0.495, so both ends of the
  // range are avoided.
  for (int j = 0; j < 48; ++j) plan.x()[j] = (j + 0.5) / 96.0;
  std::vector<double> truth(12);
  for (int k = 0; k < 12; ++k) truth[k] = std::cos(0.7 * k) / (1.0 + k);
  std::copy(truth.begin(), truth.end(), plan.f_hat().begin());
  plan.precompute();
  plan.trafo();
  // The same sequence as with the complex solver: fill the right-hand side and start iterate, call
  // before_loop, then step. The arrays hold doubles.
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
  // The frequencies are input as well as the nodes, so both must be set before fast_against_direct
  // starts its precomputation.
  vexa::testing::fill_uniform(plan.v().data(), plan.v().size(), -0.5, 0.5, 12);
  vexa::testing::fill_uniform(reinterpret_cast<double *>(plan.f_hat().data()),
                              2 * plan.f_hat().size(), -1.0, 1.0, 13);
  EXPECT_EQ(plan.v().size(), 60u);
  EXPECT_LT(fast_against_direct(plan), 1e-9);
}

TEST_F(CppInterface, MovedFromSphereOwnerIsEmpty) {
  // precompute_all and forget_all act on data shared by sphere plans, not on one owner. The inner
  // block destroys the plan before that shared data is dropped.
  vexa::SpherePlan::precompute_all(4);
  {
    vexa::SpherePlan plan(4, 6);
    expect_empty_after_move(plan);
    EXPECT_EQ(plan.bandwidth(), 0);
    // coefficient returns a reference into f_hat, and a moved-from owner has no element to refer
    // to, so it must throw.
    EXPECT_THROW(plan.coefficient(0, 0), std::logic_error);
  }
  vexa::SpherePlan::forget_all();
}

TEST_F(CppInterface, SphereOwnerForwardsAndAddressesCoefficients) {
  // Precomputed for bandwidth 16, which covers the plan of bandwidth 12 made below.
  vexa::SpherePlan::precompute_all(16);
  {
    // fast_against_direct runs two transforms on one set of coefficients, so the first must not
    // destroy f_hat; SFERA_KEEP_F_HAT is part of the flags here.
    vexa::SpherePlan plan(12, 30, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_KEEP_F_HAT);
    // The array is a square of side 2 * 12 + 2 = 26, larger than the number of coefficients.
    EXPECT_EQ(plan.f_hat().size(), 26u * 26u);
    vexa::testing::fill_uniform(plan.x().data(), plan.x().size(), 0.0, 0.5, 14);
    // Just 13 * 13 = 169 of the 676 entries are coefficients with |n| <= k; the rest would
    // otherwise keep undefined or leftover values.
    std::fill(plan.f_hat().begin(), plan.f_hat().end(), 0.0);
    for (int k = 0; k <= 12; ++k)
      for (int n = -k; n <= k; ++n) plan.coefficient(k, n) = {1.0 / (1 + k), 0.1 * n};
    // Degree 0 and order 0 sit at row 13, column 13 of the square, so negative orders have room on
    // the other side of the centre.
    EXPECT_EQ(&plan.coefficient(0, 0), &plan.f_hat()[26 * 13 + 13]);
    EXPECT_LT(fast_against_direct(plan), 1e-9);
  }
  vexa::SpherePlan::forget_all();
}

TEST_F(CppInterface, RotationOwnerForwardsAndMatchesItsExactPath) {
  // Here the exact path is selected by flags when the plan is made, so two plans with identical
  // input are compared instead of two calls on one plan.
  vexa::RotationPlan fast(4, 20);
  vexa::RotationPlan exact(
      4, 20, GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F | GYRA_CORE_EXACT | GYRA_FPT_EXACT);
  ASSERT_EQ(fast.x().size(), 60u);
  // For j = 0 ... 19 alpha runs from -3.0 to 2.7, beta from 0 to 2.85 and gamma from 2.9 down to
  // -1.85, so the angles stay within their ranges.
  for (std::size_t j = 0; j < 20; ++j) {
    // alpha, gamma in [-pi, pi), beta in [0, pi]
    fast.x()[3 * j] = exact.x()[3 * j] = -3.0 + 0.3 * static_cast<double>(j);
    fast.x()[3 * j + 1] = exact.x()[3 * j + 1] = 0.15 * static_cast<double>(j);
    fast.x()[3 * j + 2] = exact.x()[3 * j + 2] = 2.9 - 0.25 * static_cast<double>(j);
  }
  for (std::size_t k = 0; k < fast.f_hat().size(); ++k)
    fast.f_hat()[k] = exact.f_hat()[k] = {std::cos(0.3 * k), std::sin(0.2 * k)};
  fast.precompute();
  exact.precompute();
  fast.trafo();
  exact.trafo();
  const std::vector<vexa::complex> values(fast.f().begin(), fast.f().end());
  EXPECT_LT(relative_change(values, exact.f()), 1e-10);
}

// ---- constructors for an accuracy ----

// The core owner for an accuracy: the plan of vexa_init_eps with the same
// arguments, and it reaches the accuracy.
TEST_F(CppInterface, PlanForAnAccuracyIsTheCInitsPlanAndReachesIt) {
  struct Case {
    std::vector<int> N;
    int M;
    double eps;
    unsigned flags;
  };
  // One to three dimensions, loose and tight accuracies, with the accuracy flags and with the
  // ordinary default flags.
  const Case cases[] = {{{64}, 300, 1e-6, VEXA_EPS_FLAGS},
                        {{64}, 300, 1e-12, VEXA_DEFAULT_FLAGS_1D},
                        {{24, 20}, 300, 1e-9, VEXA_EPS_FLAGS},
                        {{24, 20}, 300, 1e-12, VEXA_DEFAULT_FLAGS_ND},
                        {{10, 8, 12}, 200, 1e-7, VEXA_EPS_FLAGS}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.N.size() << "-d, eps " << c.eps << ", flags " << c.flags);
    // With VEXA_EPS_FLAGS the flags argument is left out, so comparing the flags below also pins
    // down the constructor's default value.
    vexa::Plan plan = c.flags == VEXA_EPS_FLAGS ? vexa::Plan(c.N, c.M, vexa::eps(c.eps))
                                                : vexa::Plan(c.N, c.M, vexa::eps(c.eps), c.flags);
    vexa_plan made;
    ASSERT_EQ(vexa_init_eps(&made, static_cast<int>(c.N.size()), c.N.data(), c.M, c.eps, c.flags,
                            VEXA_FFTW_FLAGS),
              VEXA_EPS_REACHED);
    EXPECT_EQ(plan.get()->m, made.m);
    for (std::size_t t = 0; t < c.N.size(); ++t) EXPECT_EQ(plan.get()->n[t], made.n[t]);
    EXPECT_EQ(plan.get()->flags, made.flags);
    EXPECT_EQ(plan.get()->fft_flags, made.fft_flags);
    // The two plans own separate windows, so their addresses differ; what has to agree is whether
    // there is one.
    EXPECT_EQ(plan.get()->window != nullptr, made.window != nullptr);
    vexa_finalize(&made);

    // Agreement with the C plan shows the same choice was made; measuring the errors shows that
    // the choice delivers the requested accuracy in both directions.
    const vexa::testing::PlanErrors errors = vexa::testing::random_data_errors(*plan.get(), 3);
    EXPECT_LE(errors.forward, c.eps);
    EXPECT_LE(errors.adjoint, c.eps);
  }
}

// The other owners for an accuracy: the cut-off and grid lengths their C
// _init_eps routine chooses for the same arguments.
TEST_F(CppInterface, OwnersForAnAccuracyChooseWhatTheirCInitsChoose) {
  // The lambdas capture nothing, so they convert to plain function pointers. A failing ASSERT_EQ
  // returns from its own lambda, and the loop goes on with the next case.
  struct Case {
    const char *name;
    void (*run)();
  };
  const Case cases[] = {
      {"cosine",
       [] {
         const std::vector<int> N{16, 12};
         // No flags are passed here while the C call names VEXA_DEFAULT_FLAGS_ND, so the flags
         // comparison checks the owner's default.
         vexa::CosinePlan plan(N, 40, vexa::eps(1e-9));
         melv_plan made;
         ASSERT_EQ(
             melv_init_eps(&made, 2, N.data(), 40, 1e-9, VEXA_DEFAULT_FLAGS_ND, VEXA_FFTW_FLAGS),
             VEXA_EPS_REACHED);
         EXPECT_EQ(plan.get()->m, made.m);
         EXPECT_EQ(plan.get()->n[0], made.n[0]);
         EXPECT_EQ(plan.get()->n[1], made.n[1]);
         EXPECT_EQ(plan.get()->flags, made.flags);
         melv_finalize(&made);
       }},
      {"sine, flags given",
       [] {
         const std::vector<int> N{32};
         vexa::SinePlan plan(N, 40, vexa::eps(1e-5), VEXA_DEFAULT_FLAGS_ND);
         dorn_plan made;
         ASSERT_EQ(
             dorn_init_eps(&made, 1, N.data(), 40, 1e-5, VEXA_DEFAULT_FLAGS_ND, VEXA_FFTW_FLAGS),
             VEXA_EPS_REACHED);
         EXPECT_EQ(plan.get()->m, made.m);
         EXPECT_EQ(plan.get()->n[0], made.n[0]);
         EXPECT_EQ(plan.get()->flags, made.flags);
         dorn_finalize(&made);
       }},
      {"arbitrary frequencies",
       [] {
         const std::vector<int> N{12, 10};
         // The owner takes the frequency count 30 before the node count 25, the order of the C
         // routine, which receives the sizes after them.
         vexa::FrequencyPlan plan(N, 30, 25, vexa::eps(1e-8));
         quib_plan made;
         ASSERT_EQ(quib_init_eps(&made, 2, 30, 25, N.data(), 1e-8,
                                 PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | ALLOC_V),
                   VEXA_EPS_REACHED);
         EXPECT_EQ(plan.get()->m, made.m);
         // For this family the chosen grid lengths are in N1.
         EXPECT_EQ(plan.get()->N1[0], made.N1[0]);
         EXPECT_EQ(plan.get()->N1[1], made.N1[1]);
         EXPECT_EQ(plan.get()->flags, made.flags);
         EXPECT_EQ(plan.v().size(), 60u);
         quib_finalize(&made);
       }},
      {"sphere",
       [] {
         vexa::SpherePlan plan(16, 30, vexa::eps(1e-9));
         sfera_plan made;
         ASSERT_EQ(sfera_init_eps(&made, 16, 30, 1e-9, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F),
                   VEXA_EPS_REACHED);
         // The cut-off and grid lengths belong to the nested core plan, so that is where the
         // choice is compared.
         EXPECT_EQ(plan.get()->core_plan.m, made.core_plan.m);
         EXPECT_EQ(plan.get()->core_plan.n[0], made.core_plan.n[0]);
         EXPECT_EQ(plan.get()->flags, made.flags);
         EXPECT_EQ(plan.x().size(), 60u);
         sfera_finalize(&made);
       }},
      {"rotations",
       [] {
         vexa::RotationPlan plan(6, 20, vexa::eps(1e-7));
         gyra_plan made;
         ASSERT_EQ(gyra_init_eps(&made, 6, 20, 1e-7, GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F),
                   VEXA_EPS_REACHED);
         EXPECT_EQ(plan.get()->core_plan.m, made.core_plan.m);
         EXPECT_EQ(plan.get()->core_plan.n[0], made.core_plan.n[0]);
         EXPECT_EQ(plan.bandwidth(), 6);
         gyra_finalize(&made);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// A refused accuracy throws EpsError with the C routine's code, makes
// nothing (the fixture counts the blocks) and leaves no die hook behind.
TEST_F(CppInterface, OwnersForAnAccuracyThrowTheRefusalCode) {
  struct Case {
    const char *name;
    int code;
    void (*make)();
  };
  // Two kinds of refusal: a valid request that is too accurate to be met, and arguments that are
  // wrong in themselves, such as an odd size, a zero or NaN accuracy, or a negative count.
  const Case cases[] = {
      {"core, eps below the floor", VEXA_EPS_BELOW_FLOOR,
       [] {
         vexa::Plan({16, 16}, 10, vexa::eps(1e-30));
       }},
      {"core, odd bandwidth", VEXA_EPS_INVALID_ARGUMENT,
       [] { vexa::Plan({15}, 10, vexa::eps(1e-6)); }},
      {"core, eps not positive", VEXA_EPS_INVALID_ARGUMENT,
       [] { vexa::Plan({16}, 10, vexa::eps(0.0)); }},
      {"cosine, eps below the floor", VEXA_EPS_BELOW_FLOOR,
       [] { vexa::CosinePlan({16}, 10, vexa::eps(1e-30)); }},
      {"sine, eps not finite", VEXA_EPS_INVALID_ARGUMENT,
       [] { vexa::SinePlan({16}, 10, vexa::eps(std::nan(""))); }},
      {"arbitrary frequencies, negative N_total", VEXA_EPS_INVALID_ARGUMENT,
       [] { vexa::FrequencyPlan({8}, -1, 10, vexa::eps(1e-6)); }},
      {"sphere, eps below the floor", VEXA_EPS_BELOW_FLOOR,
       [] { vexa::SpherePlan(32, 10, vexa::eps(1e-30)); }},
      {"rotations, negative bandwidth", VEXA_EPS_INVALID_ARGUMENT,
       [] { vexa::RotationPlan(-1, 10, vexa::eps(1e-6)); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.make();
      // Reached if the constructor returns; an exception of another type escapes the handler and
      // fails the test as well.
      ADD_FAILURE() << "no exception";
    } catch (const vexa::EpsError &e) {
      EXPECT_EQ(e.code(), c.code);
    }
    EXPECT_EQ(vexa_die_hook, nullptr);
  }
}

// ---- adopting records made by the C API ----

// Every owner takes over a record its C init made: the owner holds the same
// arrays, the caller's record is zeroed so that finalizing it too releases
// nothing, and the owner returns every block (the fixture checks).
TEST_F(CppInterface, OwnersAdoptRecordsTheCInitsMade) {
  // The counter is passed in because a function pointer cannot capture the fixture.
  struct Case {
    const char *name;
    void (*run)(const vexa::testing::AllocationCounter &counter);
  };
  const Case cases[] = {
      {"core, made by vexa_init_lin",
       [](const vexa::testing::AllocationCounter &counter) {
         const int N[1] = {32}, n[1] = {64};
         vexa_plan made;
         vexa_init_lin(
             &made, 1, N, 40, n, 6, 4000,
             PRE_PHI_HUT | PRE_LIN_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | CREATE_FFT_PLAN,
             VEXA_FFTW_FLAGS);
         // A plain copy of the struct, taken before adoption zeroes the record, keeps the old
         // pointers for comparison. It owns nothing and must not be finalized.
         const vexa_plan copy = made;
         // Counted after the init and before the adoption, so the comparison below sees both the
         // adoption and the second finalize.
         const std::size_t live = counter.live_blocks();
         vexa::Plan plan(vexa::adopt, made);
         EXPECT_EQ(plan.get()->x, copy.x);
         // A scalar member shows that the whole record was carried over, not just its array
         // pointers.
         EXPECT_EQ(plan.get()->K, 4000);
         EXPECT_EQ(made.x, nullptr);
         EXPECT_EQ(made.f_hat, nullptr);
         vexa_finalize(&made);
         EXPECT_EQ(counter.live_blocks(), live);
         const vexa::testing::PlanErrors errors = vexa::testing::random_data_errors(*plan.get(), 4);
         // The linear interpolation of a 4000-interval table limits the error
         // to about 5e-7 (a record lost in the move would give errors near 1).
         EXPECT_LT(errors.forward, 2e-6);
         EXPECT_LT(errors.adjoint, 2e-6);
       }},
      {"cosine",
       [](const vexa::testing::AllocationCounter &counter) {
         melv_plan made;
         melv_init_1d(&made, 16, 8);
         const std::size_t live = counter.live_blocks();
         vexa::CosinePlan plan(vexa::adopt, made);
         EXPECT_EQ(plan.f_hat().size(), 16u);
         melv_finalize(&made);
         EXPECT_EQ(counter.live_blocks(), live);
       }},
      {"sine",
       [](const vexa::testing::AllocationCounter &counter) {
         dorn_plan made;
         dorn_init_2d(&made, 16, 8, 8);
         const std::size_t live = counter.live_blocks();
         vexa::SinePlan plan(vexa::adopt, made);
         // The sine transform has one coefficient less than the given size in each dimension, so
         // 16 by 8 gives 15 * 7 = 105.
         EXPECT_EQ(plan.N_total(), 15 * 7);
         dorn_finalize(&made);
         EXPECT_EQ(counter.live_blocks(), live);
       }},
      {"arbitrary frequencies",
       [](const vexa::testing::AllocationCounter &counter) {
         quib_plan made;
         quib_init_1d(&made, 16, 8);
         const std::size_t live = counter.live_blocks();
         vexa::FrequencyPlan plan(vexa::adopt, made);
         EXPECT_EQ(plan.M_total(), 8);
         quib_finalize(&made);
         EXPECT_EQ(counter.live_blocks(), live);
       }},
      {"sphere",
       [](const vexa::testing::AllocationCounter &counter) {
         sfera_plan made;
         sfera_init(&made, 8, 5);
         const std::size_t live = counter.live_blocks();
         vexa::SpherePlan plan(vexa::adopt, made);
         EXPECT_EQ(plan.bandwidth(), 8);
         sfera_finalize(&made);
         EXPECT_EQ(counter.live_blocks(), live);
       }},
      {"rotations",
       [](const vexa::testing::AllocationCounter &counter) {
         gyra_plan made;
         gyra_init(&made, 4, 5);
         const std::size_t live = counter.live_blocks();
         vexa::RotationPlan plan(vexa::adopt, made);
         EXPECT_EQ(plan.bandwidth(), 4);
         // A rotation node is three angles, so 5 nodes give 15 numbers.
         EXPECT_EQ(plan.x().size(), 15u);
         gyra_finalize(&made);
         EXPECT_EQ(counter.live_blocks(), live);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.run(counter_);
  }
}

// Whether another thread finds the planner mutex free.
bool planner_mutex_free() {
  // The attempt must come from another thread, since try_lock on a std::mutex the caller already
  // holds is undefined. launch::async forces a new thread; a deferred task would run on the caller
  // inside get. The lock ends with the lambda, so a successful probe leaves the mutex free.
  return std::async(std::launch::async,
                    [] {
                      std::unique_lock<std::mutex> lock(vexa::planner_mutex(), std::try_to_lock);
                      return lock.owns_lock();
                    })
      .get();
}

TEST_F(CppInterface, AdoptingAnInitRunsItUnderThePlannerMutex) {
  // Starts as true so that the test also fails if the init is not called.
  bool free_during_init = true;
  vexa::Plan plan(vexa::adopt, [&](vexa_plan *p) {
    free_during_init = planner_mutex_free();
    const int N[2] = {16, 16}, n[2] = {32, 32};
    vexa_init_guru(p, 2, N, 30, n, 5, VEXA_DEFAULT_FLAGS_ND, VEXA_FFTW_FLAGS);
  });
  EXPECT_FALSE(free_during_init);
  EXPECT_TRUE(planner_mutex_free());
  EXPECT_EQ(plan.get()->m, 5);
  const vexa::testing::PlanErrors errors = vexa::testing::random_data_errors(*plan.get(), 5);
  EXPECT_LT(errors.forward, 1e-7);

  // An init that returns a code is an _init_eps routine: a refusal throws.
  try {
    // The lambda returns the code of vexa_init_eps, unlike the one above, which returns nothing;
    // that difference decides whether a refusal is looked for.
    vexa::Plan refused(vexa::adopt, [](vexa_plan *p) {
      const int N[1] = {16};
      return vexa_init_eps(p, 1, N, 10, 1e-30, VEXA_EPS_FLAGS, VEXA_FFTW_FLAGS);
    });
    ADD_FAILURE() << "no exception";
  } catch (const vexa::EpsError &e) {
    EXPECT_EQ(e.code(), VEXA_EPS_BELOW_FLOOR);
  }
  // The exception left the constructor while the init ran under the lock, so this shows that
  // unwinding released it.
  EXPECT_TRUE(planner_mutex_free());
}

// ---- sizes the library refuses ----

struct ProgramHookFailure {
  std::string message;
};
// Throws a type of its own, so the test can tell the program's hook from vexa::Failure, which an
// owner throws when no hook is set.
[[noreturn]] void program_hook(const char *message) {
  throw ProgramHookFailure{message};
}

// A size the library refuses ends a C program; while an owner is made it is
// thrown as vexa::Failure with the library's message, and a die hook the
// program set stays in charge.
TEST_F(CppInterface, RefusedSizesThrowWhileAnOwnerIsMade) {
  // says is the part of the message that names the rejected argument and its value.
  struct Case {
    const char *name;
    const char *says;
    void (*make)();
  };
  const Case cases[] = {
      {"core, zero bandwidth", "N[1] = 0",
       [] {
         vexa::Plan({16, 0}, 10);
       }},
      {"core, negative node count", "M = -1",
       [] {
         vexa::Plan({16, 16}, -1);
       }},
      {"core guru, zero grid length", "n[0] = 0",
       [] { vexa::Plan({16}, 10, {0}, 4, VEXA_DEFAULT_FLAGS_1D, VEXA_FFTW_FLAGS); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.make();
      ADD_FAILURE() << "no exception";
    } catch (const vexa::Failure &e) {
      // Just the fragment is searched for, so the wording around it may change without breaking
      // the test.
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).back(), '\n');
    }
    EXPECT_EQ(vexa_die_hook, nullptr);
    EXPECT_TRUE(planner_mutex_free());

    // The same case runs again with a program hook in place: its exception must pass through the
    // constructor, and the pointer must be unchanged afterwards.
    vexa_die_hook = program_hook;
    EXPECT_THROW(c.make(), ProgramHookFailure);
    EXPECT_EQ(vexa_die_hook, &program_hook);
    // Reset for the next case, which expects a null hook, and for later tests. The checks above
    // are EXPECTs, so a failure does not skip this line.
    vexa_die_hook = nullptr;
  }
}

}  // namespace

namespace {

// The header's version is the version of the library the program runs with.
TEST(CppInterfaceHeader, VersionMacrosMatchTheLibrary) {
  // No version number is negative, so a routine that left one of these unwritten would fail the
  // comparison.
  int major = -1, minor = -1, patch = -1;
  vexa_get_version(&major, &minor, &patch);
  EXPECT_EQ(major, VEXA_VERSION_MAJOR);
  EXPECT_EQ(minor, VEXA_VERSION_MINOR);
  EXPECT_EQ(patch, VEXA_VERSION_PATCH);
}

}  // namespace
