// The distributed solvers against the serial solver on all nodes: every
// method, with and without weights and damping, complex and real, the nodes
// split unevenly (the last rank holds none); after 10 steps the iterates and
// the residual norms agree. Init refuses mismatched plans on every rank.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "allocation_counter.hpp"
#include "mpi_support.hpp"
#include "vexa.h"
#include "vexa_mpi.h"

namespace {

using vexa::testing::LeakCheckedTest;
using namespace vexa::testing::mpi;

// Each kind of input draws from its own stream, so the values of one do not repeat another's. Both
// solvers use these same streams, indexed by global position, which is what makes their inputs
// equal.
constexpr std::uint64_t kNodes = 11, kRhs = 12, kWeights = 13, kDamping = 14, kStart = 15;
constexpr int kSteps = 10;

// A 2-d core plan (complex) and a 2-d cosine plan (real) on nodes
// [begin, end) of M.
struct CorePlan {
  using Header = matvec_plan_complex;
  using SolverPlan = solver_plan_complex;
  // The total over all ranks, not a rank's share. fill_inputs also derives the Landweber step from
  // it.
  static constexpr int M = 160;
  vexa_plan p;
  explicit CorePlan(Range r) {
    vexa_init_2d(&p, 10, 10, r.count());
    // The stream index uses r.begin + j, so a node has the same coordinates whichever rank holds
    // it. With 3 ranks the 160 nodes split into [0, 53), [53, 160) and [160, 160), and on the last
    // rank this loop does not run.
    for (int j = 0; j < r.count(); ++j)
      for (int t = 0; t < 2; ++t) p.x[2 * j + t] = uniform(kNodes, 2 * (r.begin + j) + t) - 0.5;
    // Must come after the loop above, because the precomputed window values depend on the nodes.
    vexa_precompute_one_psi(&p);
  }
  ~CorePlan() { vexa_finalize(&p); }
  // The cast relies on the plan struct beginning with the fields of the header, in the same order.
  Header *header() { return reinterpret_cast<Header *>(&p); }
  // x[i] = value number `global` of a stream.
  static void set(fftw_complex *x, int i, int global, std::uint64_t stream) {
    // A complex element takes two consecutive stream values, 2 * global and 2 * global + 1, so
    // neighbouring elements share none. The cast comes before the multiplication, which is then
    // done in 64 bits.
    x[i][0] = uniform(stream, 2 * static_cast<std::uint64_t>(global)) - 0.5;
    x[i][1] = uniform(stream, 2 * static_cast<std::uint64_t>(global) + 1) - 0.5;
  }
  static void serial_init(SolverPlan *s, Header *h, unsigned f) {
    solver_init_advanced_complex(s, h, f);
  }
  static void serial_before_loop(SolverPlan *s) { solver_before_loop_complex(s); }
  static void serial_step(SolverPlan *s) { solver_loop_one_step_complex(s); }
  static void serial_finalize(SolverPlan *s) { solver_finalize_complex(s); }
  // Init here takes the world communicator, so all ranks have to reach it in the same order; the
  // later calls take just the solver.
  static void init(SolverPlan *s, Header *h, unsigned f) {
    vexa_mpi_solver_init_advanced_complex(s, h, f, MPI_COMM_WORLD);
  }
  static void before_loop(SolverPlan *s) { vexa_mpi_solver_before_loop_complex(s); }
  static void step(SolverPlan *s) { vexa_mpi_solver_loop_one_step_complex(s); }
  static void finalize(SolverPlan *s) { vexa_mpi_solver_finalize_complex(s); }
};

struct CosinePlan {
  using Header = matvec_plan_double;
  using SolverPlan = solver_plan_double;
  static constexpr int M = 120;
  melv_plan p;
  explicit CosinePlan(Range r) {
    melv_init_2d(&p, 8, 8, r.count());
    // The factor 0.5 keeps the cosine nodes in [0, 0.5), where the complex plan uses [-0.5, 0.5).
    for (int j = 0; j < r.count(); ++j)
      for (int t = 0; t < 2; ++t) p.x[2 * j + t] = 0.5 * uniform(kNodes, 2 * (r.begin + j) + t);
    melv_precompute_one_psi(&p);
  }
  ~CosinePlan() { melv_finalize(&p); }
  Header *header() { return reinterpret_cast<Header *>(&p); }
  static void set(double *x, int i, int global, std::uint64_t stream) {
    x[i] = uniform(stream, static_cast<std::uint64_t>(global)) - 0.5;
  }
  static void serial_init(SolverPlan *s, Header *h, unsigned f) {
    solver_init_advanced_double(s, h, f);
  }
  static void serial_before_loop(SolverPlan *s) { solver_before_loop_double(s); }
  static void serial_step(SolverPlan *s) { solver_loop_one_step_double(s); }
  static void serial_finalize(SolverPlan *s) { solver_finalize_double(s); }
  static void init(SolverPlan *s, Header *h, unsigned f) {
    vexa_mpi_solver_init_advanced_double(s, h, f, MPI_COMM_WORLD);
  }
  static void before_loop(SolverPlan *s) { vexa_mpi_solver_before_loop_double(s); }
  static void step(SolverPlan *s) { vexa_mpi_solver_loop_one_step_double(s); }
  static void finalize(SolverPlan *s) { vexa_mpi_solver_finalize_double(s); }
};

// Inputs of global sample j / coefficient k, the same in both solvers. The
// Landweber step is a fraction of 2 / ||A||^2 (about 2 / M for random nodes).
template <typename Family>
void fill_inputs(typename Family::SolverPlan &s, int N, Range r, unsigned flags) {
  // The right-hand side and weights are split like the nodes: slot j is local, the value belongs
  // to global sample r.begin + j. Weights lie in [0.5, 1.5), so none is zero.
  for (int j = 0; j < r.count(); ++j) {
    Family::set(s.rhs, j, r.begin + j, kRhs);
    if (flags & SOLVER_WEIGHTS) s.weights[j] = 0.5 + uniform(kWeights, r.begin + j);
  }
  // The iterate and damping are replicated: every rank fills all N entries from the same indices,
  // without communication. Damping factors lie in [0.3, 1).
  for (int k = 0; k < N; ++k) {
    Family::set(s.iterate, k, k, kStart);
    if (flags & SOLVER_DAMPING) s.damping[k] = 0.3 + 0.7 * uniform(kDamping, k);
  }
  // Uses the global M even for a rank's share, so all ranks step alike: 0.2 / 160 = 0.00125 for
  // CorePlan. A step based on the local count would differ by rank and divide by zero on the empty
  // one.
  s.alpha = 0.2 / Family::M;
}

template <typename Family>
void compare_with_serial(const SolverMethod &method) {
  SCOPED_TRACE(method.name);
  const Range mine = split(Family::M);
  // Each rank also builds the whole serial problem, so it can compare its own part without
  // gathering anything. The plans are declared before the solvers and destroyed at scope end,
  // after both solvers are finalized.
  Family serial_plan({0, Family::M}), local_plan(mine);
  typename Family::SolverPlan serial, distributed;
  Family::serial_init(&serial, serial_plan.header(), method.flags);
  Family::init(&distributed, local_plan.header(), method.flags);
  const int N = serial_plan.header()->N_total;
  fill_inputs<Family>(serial, N, {0, Family::M}, method.flags);
  fill_inputs<Family>(distributed, N, mine, method.flags);

  // The inputs must be in place by now, since the starting residual is computed from them.
  Family::serial_before_loop(&serial);
  Family::before_loop(&distributed);
  const double start = serial.dot_residual;
  // The tolerance is relative to the starting value. It is tighter than the 1e-10 used after the
  // steps, by which time rounding differences have built up.
  EXPECT_NEAR(distributed.dot_residual, start, 1e-12 * start);
  for (int l = 0; l < kSteps; ++l) {
    Family::serial_step(&serial);
    Family::step(&distributed);
  }
  // These checks are non-fatal on purpose of order: the error helpers reduce over the ranks, so a
  // rank that left early would leave the others waiting.
  EXPECT_LT(replicated_relative_error(distributed.iterate, serial.iterate, N), 1e-10);
  // The residual is split, so the serial one is offset to this rank's first node. Sums are reduced
  // before dividing; the rank without nodes adds 0 to both instead of forming 0 / 0.
  EXPECT_LT(split_relative_error(distributed.residual, serial.residual + mine.begin, mine.count()),
            1e-10);
  EXPECT_NEAR(distributed.dot_residual, serial.dot_residual, 1e-10 * serial.dot_residual);
  EXPECT_NEAR(distributed.dot_adj_residual, serial.dot_adj_residual,
              1e-10 * serial.dot_adj_residual);
  // The iterations did move.
  EXPECT_LT(serial.dot_residual, start);
  Family::finalize(&distributed);
  Family::serial_finalize(&serial);
}

class MpiSolver : public LeakCheckedTest {};

TEST_F(MpiSolver, ComplexIteratesEqualTheSerialSolver) {
  // All ranks walk the same table in the same order, which keeps their collective calls matched.
  for (const SolverMethod &method : kSolverMethods) compare_with_serial<CorePlan>(method);
}

TEST_F(MpiSolver, RealIteratesEqualTheSerialSolver) {
  for (const SolverMethod &method : kSolverMethods) compare_with_serial<CosinePlan>(method);
}

// Two solvers at once keep their own communicators: interleaved steps of two
// different problems give each one the serial result.
TEST_F(MpiSolver, SolversOfDifferentPlansRunSideBySide) {
  const Range mine = split(CorePlan::M);
  CorePlan serial_plan({0, CorePlan::M}), a_plan(mine), b_plan(mine);
  solver_plan_complex serial, a, b;
  solver_init_advanced_complex(&serial, serial_plan.header(), SOLVER_CGNR);
  CorePlan::init(&a, a_plan.header(), SOLVER_CGNR);
  // Solver b gets the same nodes and inputs as a but another method, so the two follow different
  // iterations.
  CorePlan::init(&b, b_plan.header(), SOLVER_CGNE);
  fill_inputs<CorePlan>(serial, serial_plan.p.N_total, {0, CorePlan::M}, SOLVER_CGNR);
  fill_inputs<CorePlan>(a, a_plan.p.N_total, mine, SOLVER_CGNR);
  fill_inputs<CorePlan>(b, b_plan.p.N_total, mine, SOLVER_CGNE);
  solver_before_loop_complex(&serial);
  CorePlan::before_loop(&a);
  CorePlan::before_loop(&b);
  for (int l = 0; l < kSteps; ++l) {
    solver_loop_one_step_complex(&serial);
    // Here b steps before a, the reverse of the before_loop order. Any order works as long as it
    // is the same on all ranks.
    CorePlan::step(&b);
    CorePlan::step(&a);
  }
  // The comparison is for a; b serves to put its own communication between a's steps.
  EXPECT_LT(replicated_relative_error(a.iterate, serial.iterate, serial_plan.p.N_total), 1e-10);
  CorePlan::finalize(&a);
  CorePlan::finalize(&b);
  solver_finalize_complex(&serial);
}

TEST_F(MpiSolver, InitRefusesMismatchedPlansOnEveryRank) {
  const int square[2] = {8, 8}, oblong[2] = {8, 6};
  const Range mine = split(40);
  vexa_plan plan;
  // Rank 0 has 8 * 8 = 64 coefficients, the others 8 * 6 = 48. On a single rank nothing differs
  // and init has to succeed.
  vexa_init(&plan, 2, const_cast<int *>(rank() == 0 ? square : oblong), mine.count());
  solver_plan_complex solver;
  std::string reported;
  const bool refused = dies(
      [&] {
        vexa_mpi_solver_init_advanced_complex(
            &solver, reinterpret_cast<matvec_plan_complex *>(&plan), SOLVER_CGNR, MPI_COMM_WORLD);
      },
      &reported);
  const bool several = ranks() > 1;
  // Summing makes a partial refusal fail everywhere: if 1 of 3 ranks refused, each rank would see
  // 1 instead of 3.
  EXPECT_EQ(sum_over_ranks(refused ? 1.0 : 0.0), several ? static_cast<double>(ranks()) : 0.0);
  if (refused) {
    EXPECT_NE(reported.find("N_total"), std::string::npos) << reported;
  } else {
    // Only a solver whose init returned is finalized; a refused init was left by the long jump.
    // The plan belongs to the test and is finalized in both cases.
    vexa_mpi_solver_finalize_complex(&solver);
  }
  vexa_finalize(&plan);
}

// Flags that differ by rank are refused on every rank (each rank would run
// another method, and wait in other reductions); a finalized solver's second
// finalize does nothing, as the serial one's.
TEST_F(MpiSolver, InitRefusesFlagsThatDifferAndFinalizeTwiceIsANoOp) {
  const int N[2] = {8, 8};
  const Range mine = split(40);
  vexa_plan plan;
  // The plans agree on all ranks here, so the flags are the one thing init can object to.
  vexa_init(&plan, 2, const_cast<int *>(N), mine.count());
  auto *header = reinterpret_cast<matvec_plan_complex *>(&plan);
  solver_plan_complex solver;
  std::string reported;
  const unsigned flags = rank() == 0 ? SOLVER_CGNR : SOLVER_CGNE;
  const bool refused =
      dies([&] { vexa_mpi_solver_init_advanced_complex(&solver, header, flags, MPI_COMM_WORLD); },
           &reported);
  EXPECT_EQ(count_over_ranks(refused), ranks() > 1 ? static_cast<double>(ranks()) : 0.0);
  if (refused) {
    EXPECT_NE(reported.find("flags differ"), std::string::npos) << reported;
  } else {
    vexa_mpi_solver_finalize_complex(&solver);
  }
  // The same solver and plan are used again with equal flags, so a refusal must leave the plan fit
  // for another init.
  vexa_mpi_solver_init_advanced_complex(&solver, header, SOLVER_CGNR, MPI_COMM_WORLD);
  vexa_mpi_solver_finalize_complex(&solver);
  // Running the second finalize through dies turns a call to vexa_die into a test failure with its
  // message.
  EXPECT_FALSE(dies([&] { vexa_mpi_solver_finalize_complex(&solver); }, &reported)) << reported;
  vexa_finalize(&plan);
}

}  // namespace
