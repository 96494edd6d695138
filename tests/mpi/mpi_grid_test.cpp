// The distributed-grid plan against the serial core plan with the same N, n
// and m: trafo and adjoint on 1 to 4 ranks (3 gives uneven slabs; from 2
// ranks on the slabs are thinner than the window support), with nodes spread
// out, clustered at the slab edges and all on one rank; adjointness; the
// layout covers every coefficient row and node once; the check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "mpi_support.hpp"
#include "vexa.h"
#include "vexa_mpi.h"

namespace {

using vexa::testing::LeakCheckedTest;
using namespace vexa::testing::mpi;
using cd = std::complex<double>;

constexpr std::uint64_t kNodes = 21, kCoefficients = 22, kSamples = 23;

enum class Nodes { spread, slab_edges, one_rank };

struct Case {
  const char *name;
  int d;
  int N[3];
  int n[3];
  int m;
  int M;
  Nodes nodes;
  double eps = 0.0;  // > 0: both plans made for this accuracy instead of n and m
  // Two evaluations of the same sums differ by rounding (in the FFTs above
  // all), amplified by the deconvolution factors: 1/phi_hat at the band edge
  // against the centre is about 10 for sigma = 2 but about 2000 for the
  // sigma = 1.25 that the accuracy choice takes for N = 16 (n = 20, m = 8);
  // there the plans agree to about 2e-11, while both are 6e-10 from the
  // exact sums.
  double tolerance = 1e-13;
  // Added to every coordinate: whole periods away, the plans reduce the
  // nodes periodically, both the same way.
  double shift = 0.0;
};

constexpr Case kCases[] = {
    {"2-d spread", 2, {16, 12, 1}, {32, 32, 1}, 8, 60, Nodes::spread},
    {"2-d at slab edges", 2, {16, 12, 1}, {32, 32, 1}, 8, 60, Nodes::slab_edges},
    {"2-d on one rank", 2, {16, 12, 1}, {32, 32, 1}, 8, 40, Nodes::one_rank},
    {"2-d sigma 1.5, m 5", 2, {16, 14, 1}, {24, 22, 1}, 5, 50, Nodes::spread},
    {"3-d spread", 3, {8, 8, 6}, {16, 16, 12}, 4, 50, Nodes::spread},
    {"3-d at slab edges", 3, {8, 8, 6}, {16, 16, 12}, 4, 50, Nodes::slab_edges},
    {"3-d on one rank", 3, {8, 6, 8}, {16, 12, 16}, 4, 30, Nodes::one_rank},
    {"2-d for eps 1e-9", 2, {16, 16, 1}, {}, 0, 60, Nodes::spread, 1e-9, 1e-10},
    {"3-d for eps 1e-6", 3, {8, 8, 8}, {}, 0, 40, Nodes::spread, 1e-6, 1e-12},
    {"2-d a period up", 2, {16, 12, 1}, {32, 32, 1}, 8, 60, Nodes::spread, 0.0, 1e-13, 1.0},
    {"2-d at slab edges, periods down",
     2,
     {16, 12, 1},
     {32, 32, 1},
     8,
     60,
     Nodes::slab_edges,
     0.0,
     1e-13,
     -3.0},
    {"3-d 64 periods away", 3, {8, 8, 6}, {16, 16, 12}, 4, 50, Nodes::spread, 0.0, 1e-13, 64.0},
    // Dimension 1 shorter than FFTW's blocks of it cover on 3 and 4 ranks
    // (blocks of 4 and 2 of n1 = 10 and 6): the last rank holds no columns
    // of the spectrum, and a rank holds columns of one sign of k1 only. (A
    // window as wide as the grid, 2m + 2 = n1, would send the serial plan to
    // its direct sums.)
    {"2-d few columns", 2, {16, 4, 1}, {32, 6, 1}, 1, 60, Nodes::spread},
    {"3-d few columns", 3, {8, 6, 6}, {16, 10, 12}, 3, 50, Nodes::spread},
    {"3-d few columns at slab edges", 3, {8, 4, 6}, {16, 6, 12}, 1, 50, Nodes::slab_edges},
    // Odd lengths: rows and lines at addresses of every alignment, which the
    // FFT's line plans must take.
    {"2-d odd lengths", 2, {16, 12, 1}, {33, 25, 1}, 4, 60, Nodes::spread},
    {"3-d odd lengths", 3, {8, 8, 6}, {17, 15, 13}, 3, 50, Nodes::spread},
    {"2-d for eps 1e-9, a period down",
     2,
     {16, 16, 1},
     {},
     0,
     60,
     Nodes::spread,
     1e-9,
     1e-10,
     -1.0},
};

constexpr unsigned kSerialFlags = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F |
                                  OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | SORT_NODES;

void init(vexa_mpi_plan *plan, const Case &c, int M) {
  if (c.eps > 0.0) {
    EXPECT_EQ(vexa_mpi_plan_init_eps(plan, c.d, c.N, M, c.eps, FFTW_ESTIMATE, MPI_COMM_WORLD),
              VEXA_EPS_REACHED);
  } else {
    vexa_mpi_plan_init_guru(plan, c.d, c.N, M, c.n, c.m, FFTW_ESTIMATE, MPI_COMM_WORLD);
  }
}

double wrap_node(double x) {
  return x - std::floor(x + 0.5);
}

// Node j of a case, the same on every rank. Dimension 0 decides the owner:
// at slab edges the support starts a fraction of a grid step before or after
// a slab boundary; on one rank it starts in the slab of the last non-empty
// rank.
std::vector<double> nodes_of(const Case &c, const vexa_mpi_plan &layout) {
  std::vector<double> x(static_cast<std::size_t>(c.M) * c.d);
  const int n0 = layout.n[0], m = layout.m;
  int last = 0;
  for (int q = 0; q < layout.ranks; ++q)
    if (layout.slab_starts[q + 1] > layout.slab_starts[q]) last = q;
  for (int j = 0; j < c.M; ++j) {
    for (int t = 0; t < c.d; ++t) x[j * c.d + t] = uniform(kNodes, j * c.d + t) - 0.5;
    const double u = uniform(kNodes + 100, j);
    if (c.nodes == Nodes::slab_edges) {
      const int boundary = layout.slab_starts[j % (layout.ranks + 1)];
      const double offset = (j / (layout.ranks + 1)) % 2 ? 1e-9 : -1e-9;
      x[j * c.d] = wrap_node((boundary + m + offset + (u - 0.5) * 1e-6) / n0);
    } else if (c.nodes == Nodes::one_rank) {
      const int start = layout.slab_starts[last], rows = layout.slab_starts[last + 1] - start;
      x[j * c.d] = wrap_node((start + m + u * rows * 0.999) / n0);
    }
  }
  for (double &coordinate : x) coordinate += c.shift;
  return x;
}

cd value(std::uint64_t stream, std::size_t i) {
  return {uniform(stream, 2 * i) - 0.5, uniform(stream, 2 * i + 1) - 0.5};
}

struct Serial {
  vexa_plan p;
  Serial(const Case &c, const std::vector<double> &x) {
    int N[3] = {c.N[0], c.N[1], c.N[2]}, n[3] = {c.n[0], c.n[1], c.n[2]};
    if (c.eps > 0.0) {
      EXPECT_EQ(vexa_init_eps(&p, c.d, N, c.M, c.eps, kSerialFlags, FFTW_ESTIMATE),
                VEXA_EPS_REACHED);
    } else {
      vexa_init_guru(&p, c.d, N, c.M, n, c.m, kSerialFlags, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    for (std::size_t i = 0; i < x.size(); ++i) p.x[i] = x[i];
    vexa_precompute_one_psi(&p);
  }
  ~Serial() { vexa_finalize(&p); }
};

// A case on this rank: its nodes (the same on every rank), the global
// numbers of those this rank owns, and the plan made with them,
// precomputed; global_k(k) is the global number of this rank's coefficient k.
struct Distributed {
  std::vector<double> x;
  std::vector<int> mine;
  vexa_mpi_plan plan;
  std::size_t row;
  explicit Distributed(const Case &c)
      : row(static_cast<std::size_t>(c.N[1]) * (c.d == 3 ? c.N[2] : 1)) {
    // The layout depends on the sizes only (and for an accuracy on every
    // node counted): a plan without nodes shows it.
    vexa_mpi_plan layout;
    init(&layout, c, rank() == 0 ? c.M : 0);
    x = nodes_of(c, layout);
    for (int j = 0; j < c.M; ++j)
      if (vexa_mpi_plan_owner(&layout, &x[j * c.d]) == rank()) mine.push_back(j);
    vexa_mpi_plan_finalize(&layout);
    init(&plan, c, static_cast<int>(mine.size()));
    for (std::size_t j = 0; j < mine.size(); ++j)
      for (int t = 0; t < c.d; ++t) plan.x[j * c.d + t] = x[mine[j] * c.d + t];
    vexa_mpi_plan_precompute(&plan);
  }
  ~Distributed() { vexa_mpi_plan_finalize(&plan); }
  std::size_t global_k(std::size_t k) const {
    const int i0 = (plan.coefficient_start + static_cast<int>(k / row)) % plan.N[0];
    return static_cast<std::size_t>(i0) * row + k % row;
  }
};

class MpiGrid : public LeakCheckedTest {};

TEST_F(MpiGrid, EqualsTheSerialPlan) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // The layout depends on the sizes only: a plan without nodes shows it.
    vexa_mpi_plan layout;
    // (with every node counted, as the accuracy choice depends on M).
    init(&layout, c, rank() == 0 ? c.M : 0);
    const std::vector<double> x = nodes_of(c, layout);
    std::vector<int> mine;
    for (int j = 0; j < c.M; ++j)
      if (vexa_mpi_plan_owner(&layout, &x[j * c.d]) == rank()) mine.push_back(j);
    vexa_mpi_plan_finalize(&layout);

    vexa_mpi_plan plan;
    init(&plan, c, static_cast<int>(mine.size()));
    for (std::size_t j = 0; j < mine.size(); ++j)
      for (int t = 0; t < c.d; ++t) plan.x[j * c.d + t] = x[mine[j] * c.d + t];
    if (c.shift == 0.0) {
      EXPECT_EQ(vexa_mpi_plan_check(&plan), nullptr);
    }
    vexa_mpi_plan_precompute(&plan);
    Serial serial(c, x);
    EXPECT_EQ(plan.m, serial.p.m);
    for (int t = 0; t < c.d; ++t) EXPECT_EQ(plan.n[t], serial.p.n[t]);

    // Every coefficient row and every node is held exactly once.
    EXPECT_EQ(sum_over_ranks(plan.coefficient_rows), c.N[0]);
    EXPECT_EQ(sum_over_ranks(plan.M_total), c.M);
    if (c.nodes == Nodes::one_rank) {
      EXPECT_EQ(max_over_ranks(plan.M_total), c.M);
    }

    // This rank's coefficient k is global coefficient global_k(k).
    const std::size_t row = static_cast<std::size_t>(c.N[1]) * (c.d == 3 ? c.N[2] : 1);
    const auto global_k = [&](std::size_t k) {
      const int i0 = (plan.coefficient_start + static_cast<int>(k / row)) % c.N[0];
      return static_cast<std::size_t>(i0) * row + k % row;
    };
    auto *f_hat = reinterpret_cast<cd *>(plan.f_hat);
    auto *f = reinterpret_cast<cd *>(plan.f);
    auto *serial_f_hat = reinterpret_cast<cd *>(serial.p.f_hat);
    auto *serial_f = reinterpret_cast<cd *>(serial.p.f);

    for (int k = 0; k < serial.p.N_total; ++k) serial_f_hat[k] = value(kCoefficients, k);
    for (int k = 0; k < plan.N_total; ++k) f_hat[k] = value(kCoefficients, global_k(k));
    vexa_trafo(&serial.p);
    vexa_mpi_plan_trafo(&plan);
    std::vector<cd> want(mine.size());
    for (std::size_t j = 0; j < mine.size(); ++j) want[j] = serial_f[mine[j]];
    EXPECT_LT(
        split_relative_error(plan.f, reinterpret_cast<fftw_complex *>(want.data()), plan.M_total),
        c.tolerance)
        << "trafo";

    // <A x, y> against <x, A^H y>, x the coefficients, y the samples below.
    std::vector<cd> forward(f, f + plan.M_total), coefficients(f_hat, f_hat + plan.N_total);

    for (int j = 0; j < serial.p.M_total; ++j) serial_f[j] = value(kSamples, j);
    for (int j = 0; j < plan.M_total; ++j) f[j] = value(kSamples, mine[j]);
    vexa_adjoint(&serial.p);
    vexa_mpi_plan_adjoint(&plan);
    std::vector<cd> adjoint_want(plan.N_total);
    for (int k = 0; k < plan.N_total; ++k) adjoint_want[k] = serial_f_hat[global_k(k)];
    EXPECT_LT(split_relative_error(
                  plan.f_hat, reinterpret_cast<fftw_complex *>(adjoint_want.data()), plan.N_total),
              c.tolerance)
        << "adjoint";

    cd left = 0.0, right = 0.0;
    double norms[2] = {0.0, 0.0};
    for (int j = 0; j < plan.M_total; ++j) {
      left += forward[j] * std::conj(f[j]);
      norms[0] += std::norm(forward[j]);
      norms[1] += std::norm(f[j]);
    }
    for (int k = 0; k < plan.N_total; ++k) right += coefficients[k] * std::conj(f_hat[k]);
    const double difference =
        std::abs(cd(sum_over_ranks(left.real()) - sum_over_ranks(right.real()),
                    sum_over_ranks(left.imag()) - sum_over_ranks(right.imag())));
    EXPECT_LT(difference,
              c.tolerance * std::sqrt(sum_over_ranks(norms[0]) * sum_over_ranks(norms[1])))
        << "adjointness";
    vexa_mpi_plan_finalize(&plan);
  }
}

// Threads per rank: the window step of every rank on several threads gives
// the serial plan's sums (within rounding), and the same bits for every
// thread count > 0 on the same ranks. The node counts are large enough for
// the core to use four threads in both directions.
TEST_F(MpiGrid, ThreadsPerRankKeepTheSums) {
  const Case cases[] = {
      {"2-d, m 8", 2, {32, 32, 1}, {64, 64, 1}, 8, 24000, Nodes::spread},
      {"2-d at slab edges, m 3", 2, {32, 16, 1}, {64, 32, 1}, 3, 60000, Nodes::slab_edges},
      {"3-d for eps 1e-6", 3, {16, 16, 16}, {}, 0, 12000, Nodes::spread, 1e-6, 1e-12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Distributed distributed(c);
    vexa_mpi_plan &plan = distributed.plan;
    const std::vector<int> &mine = distributed.mine;
    Serial serial(c, distributed.x);
    const auto global_k = [&](std::size_t k) { return distributed.global_k(k); };
    auto *serial_f_hat = reinterpret_cast<cd *>(serial.p.f_hat);
    auto *serial_f = reinterpret_cast<cd *>(serial.p.f);
    for (int k = 0; k < serial.p.N_total; ++k) serial_f_hat[k] = value(kCoefficients, k);
    vexa_trafo(&serial.p);
    std::vector<cd> want(mine.size());
    for (std::size_t j = 0; j < mine.size(); ++j) want[j] = serial_f[mine[j]];
    for (int j = 0; j < serial.p.M_total; ++j) serial_f[j] = value(kSamples, j);
    vexa_adjoint(&serial.p);
    std::vector<cd> adjoint_want(plan.N_total);
    for (int k = 0; k < plan.N_total; ++k) adjoint_want[k] = serial_f_hat[global_k(k)];

    auto *f_hat = reinterpret_cast<cd *>(plan.f_hat);
    auto *f = reinterpret_cast<cd *>(plan.f);
    std::vector<cd> first_forward, first_adjoint;
    for (int threads : {0, 1, 2, 4, 3}) {
      SCOPED_TRACE(threads);
      vexa_mpi_plan_set_threads(&plan, threads);
      for (int k = 0; k < plan.N_total; ++k) f_hat[k] = value(kCoefficients, global_k(k));
      vexa_mpi_plan_trafo(&plan);
      EXPECT_LT(
          split_relative_error(plan.f, reinterpret_cast<fftw_complex *>(want.data()), plan.M_total),
          c.tolerance)
          << "trafo";
      std::vector<cd> forward(f, f + plan.M_total);
      for (int j = 0; j < plan.M_total; ++j) f[j] = value(kSamples, mine[j]);
      vexa_mpi_plan_adjoint(&plan);
      EXPECT_LT(
          split_relative_error(plan.f_hat, reinterpret_cast<fftw_complex *>(adjoint_want.data()),
                               plan.N_total),
          c.tolerance)
          << "adjoint";
      std::vector<cd> adjoint(f_hat, f_hat + plan.N_total);
      if (threads == 0) continue;
      if (first_forward.empty()) {
        first_forward = forward;
        first_adjoint = adjoint;
        continue;
      }
      EXPECT_TRUE(forward == first_forward) << "forward bits differ from one thread's";
      EXPECT_TRUE(adjoint == first_adjoint) << "adjoint bits differ from one thread's";
    }
  }
}

// The distributed solvers driving the plan: after 10 steps of every method
// (weights and damping too) the iterate (this rank's coefficient rows) and
// the residual norm are the serial solver's on the serial plan of all nodes.
TEST_F(MpiGrid, SolversDriveThePlan) {
  constexpr std::uint64_t kRhs = 24, kWeights = 25, kDamping = 26, kStart = 27;
  constexpr int kSteps = 10;
  const Case cases[] = {
      {"2-d spread", 2, {16, 12, 1}, {32, 32, 1}, 6, 150, Nodes::spread},
      {"3-d for eps 1e-6", 3, {8, 8, 6}, {}, 0, 200, Nodes::spread, 1e-6, 1e-12},
  };
  for (const Case &c : cases)
    for (const SolverMethod &method : kSolverMethods) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(method.name);
      Distributed grid(c);
      vexa_mpi_plan &plan = grid.plan;
      const std::vector<int> &mine = grid.mine;
      Serial serial(c, grid.x);
      const auto global_k = [&](std::size_t k) { return grid.global_k(k); };

      // The same problem in both: sample j and coefficient k by their
      // global numbers.
      const auto fill = [&](solver_plan_complex &s, int M, int N, auto node, auto coefficient) {
        for (int j = 0; j < M; ++j) {
          const cd y = value(kRhs, node(j));
          s.rhs[j][0] = y.real();
          s.rhs[j][1] = y.imag();
          if (method.flags & SOLVER_WEIGHTS) s.weights[j] = 0.5 + uniform(kWeights, node(j));
        }
        for (int k = 0; k < N; ++k) {
          const cd start = value(kStart, coefficient(k));
          s.iterate[k][0] = start.real();
          s.iterate[k][1] = start.imag();
          if (method.flags & SOLVER_DAMPING)
            s.damping[k] = 0.3 + 0.7 * uniform(kDamping, coefficient(k));
        }
        s.alpha = 0.2 / c.M;
      };
      solver_plan_complex reference, distributed;
      solver_init_advanced_complex(&reference, reinterpret_cast<matvec_plan_complex *>(&serial.p),
                                   method.flags);
      vexa_mpi_solver_init_grid_complex(&distributed, &plan, method.flags);
      fill(
          reference, c.M, serial.p.N_total, [](int j) { return j; }, [](int k) { return k; });
      fill(
          distributed, plan.M_total, plan.N_total, [&](int j) { return mine[j]; }, global_k);
      solver_before_loop_complex(&reference);
      vexa_mpi_solver_before_loop_complex(&distributed);
      for (int step = 0; step < kSteps; ++step) {
        solver_loop_one_step_complex(&reference);
        vexa_mpi_solver_loop_one_step_complex(&distributed);
      }
      std::vector<cd> want(plan.N_total);
      const auto *iterate = reinterpret_cast<const cd *>(reference.iterate);
      for (int k = 0; k < plan.N_total; ++k) want[k] = iterate[global_k(k)];
      EXPECT_LT(split_relative_error(distributed.iterate,
                                     reinterpret_cast<fftw_complex *>(want.data()), plan.N_total),
                1e-10)
          << "iterate";
      if (method.flags &
          (SOLVER_CGNR | SOLVER_CGNE | SOLVER_STEEPEST_DESCENT | SOLVER_LANDWEBER_NORMS)) {
        EXPECT_GT(reference.dot_residual, 0.0);
        EXPECT_NEAR(distributed.dot_residual, reference.dot_residual,
                    1e-10 * reference.dot_residual);
        EXPECT_NEAR(distributed.dot_adj_residual, reference.dot_adj_residual,
                    1e-10 * reference.dot_adj_residual);
      }
      vexa_mpi_solver_finalize_complex(&distributed);
      solver_finalize_complex(&reference);
    }
}

// A request the choice refuses gets the same code on every rank and
// allocates nothing; a negative node count on one rank refuses it on all.
TEST_F(MpiGrid, InitForAccuracyRefusesOnEveryRank) {
  const int N[2] = {16, 16};
  vexa_mpi_plan plan;
  EXPECT_EQ(vexa_mpi_plan_init_eps(&plan, 2, N, 10, 1e-30, FFTW_ESTIMATE, MPI_COMM_WORLD),
            VEXA_EPS_BELOW_FLOOR);
  EXPECT_EQ(vexa_mpi_plan_init_eps(&plan, 2, N, rank() == 0 ? -1 : 10, 1e-6, FFTW_ESTIMATE,
                                   MPI_COMM_WORLD),
            VEXA_EPS_INVALID_ARGUMENT);
  EXPECT_EQ(counter_.total_allocations(), 0u);
}

// Arguments that differ between ranks would lay out other slabs (and make
// the ranks wait in other collectives): the init for an accuracy returns
// VEXA_EPS_INVALID_ARGUMENT on every rank, the guru init ends in vexa_die on
// every rank; both before anything is allocated. On one rank nothing
// differs: the request is answered as on its own.
TEST_F(MpiGrid, ArgumentsThatDifferByRankAreRefusedOnEveryRank) {
  const double nan = std::nan("");
  struct Case {
    const char *what;
    double eps[2];  // rank 0, the others
    int N0[2];
    int alone;  // the code on one rank
  };
  const Case cases[] = {
      {"eps NaN on rank 0", {nan, 1e-6}, {16, 16}, VEXA_EPS_INVALID_ARGUMENT},
      {"eps 1e-3 and 1e-10", {1e-3, 1e-10}, {16, 16}, VEXA_EPS_REACHED},
      {"another N", {1e-6, 1e-6}, {16, 24}, VEXA_EPS_REACHED},
  };
  const bool first = rank() == 0;
  const int expected_several = VEXA_EPS_INVALID_ARGUMENT;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int N[2] = {c.N0[first ? 0 : 1], 16};
    vexa_mpi_plan plan;
    const int code = vexa_mpi_plan_init_eps(&plan, 2, N, 10, c.eps[first ? 0 : 1], FFTW_ESTIMATE,
                                            MPI_COMM_WORLD);
    EXPECT_EQ(code, ranks() > 1 ? expected_several : c.alone);
    if (code == VEXA_EPS_REACHED) vexa_mpi_plan_finalize(&plan);
  }
  EXPECT_EQ(counter_.live_blocks(), 0u);

  struct GuruCase {
    const char *what;
    int n0, m;  // on rank 0; the others 32 and 6
  };
  for (const GuruCase &c : {GuruCase{"another n", 36, 6}, GuruCase{"another m", 32, 5}}) {
    SCOPED_TRACE(c.what);
    const int N[2] = {16, 16}, n[2] = {first ? c.n0 : 32, 32};
    vexa_mpi_plan plan;
    std::string reported;
    const std::size_t before = counter_.total_allocations();
    const bool refused = dies(
        [&] {
          vexa_mpi_plan_init_guru(&plan, 2, N, 10, n, first ? c.m : 6, FFTW_ESTIMATE,
                                  MPI_COMM_WORLD);
        },
        &reported);
    EXPECT_EQ(count_over_ranks(refused), ranks() > 1 ? static_cast<double>(ranks()) : 0.0);
    if (refused) {
      EXPECT_NE(reported.find("differ"), std::string::npos) << reported;
      EXPECT_EQ(counter_.total_allocations(), before);
    } else {
      vexa_mpi_plan_finalize(&plan);
    }
  }
}

// A finalized plan's second finalize releases nothing, as the serial plans'.
TEST_F(MpiGrid, FinalizeTwiceIsANoOp) {
  const int N[2] = {16, 16};
  vexa_mpi_plan plan;
  ASSERT_EQ(vexa_mpi_plan_init_eps(&plan, 2, N, 10, 1e-6, FFTW_ESTIMATE, MPI_COMM_WORLD),
            VEXA_EPS_REACHED);
  vexa_mpi_plan_finalize(&plan);
  const std::size_t live = counter_.live_blocks();
  vexa_mpi_plan_finalize(&plan);
  EXPECT_EQ(counter_.live_blocks(), live);
  EXPECT_EQ(counter_.foreign_frees(), 0u);
  EXPECT_EQ(plan.comm, MPI_COMM_NULL);
}

// A node with a coordinate that is not finite has no support, as in the
// serial plans: its forward sample is NaN, and the adjoint is that of the
// other nodes alone. Such a node belongs to the owner of grid row 0.
TEST_F(MpiGrid, NodesThatAreNotFiniteAreSkipped) {
  const double nan = std::nan(""), inf = INFINITY;
  struct Case {
    const char *what;
    double x[2];
  };
  const Case cases[] = {
      {"NaN in dimension 0", {nan, 0.1}},
      {"NaN in dimension 1", {0.2, nan}},
      {"infinite in dimension 0", {-inf, 0.3}},
  };
  const int N[2] = {16, 16}, n[2] = {32, 32};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vexa_mpi_plan layout;
    vexa_mpi_plan_init_guru(&layout, 2, N, 0, n, 6, FFTW_ESTIMATE, MPI_COMM_WORLD);
    const double finite[2] = {0.05, -0.2};
    const bool holds_bad = vexa_mpi_plan_owner(&layout, c.x) == rank();
    const bool holds_good = vexa_mpi_plan_owner(&layout, finite) == rank();
    vexa_mpi_plan_finalize(&layout);

    // Two plans: the finite node alone, and with the other node after it.
    vexa_mpi_plan alone, both;
    vexa_mpi_plan_init_guru(&alone, 2, N, holds_good, n, 6, FFTW_ESTIMATE, MPI_COMM_WORLD);
    vexa_mpi_plan_init_guru(&both, 2, N, holds_good + holds_bad, n, 6, FFTW_ESTIMATE,
                            MPI_COMM_WORLD);
    if (holds_good) std::copy(finite, finite + 2, alone.x);
    if (holds_good) std::copy(finite, finite + 2, both.x);
    if (holds_bad) std::copy(c.x, c.x + 2, both.x + 2 * holds_good);
    vexa_mpi_plan_precompute(&alone);
    vexa_mpi_plan_precompute(&both);
    for (int k = 0; k < both.N_total; ++k) {
      const cd v = value(kCoefficients, k);
      alone.f_hat[k][0] = both.f_hat[k][0] = v.real();
      alone.f_hat[k][1] = both.f_hat[k][1] = v.imag();
    }
    vexa_mpi_plan_trafo(&alone);
    vexa_mpi_plan_trafo(&both);
    if (holds_bad) {
      EXPECT_TRUE(std::isnan(both.f[holds_good][0]) && std::isnan(both.f[holds_good][1]));
    }
    if (holds_good) {
      EXPECT_EQ(both.f[0][0], alone.f[0][0]);
      EXPECT_EQ(both.f[0][1], alone.f[0][1]);
    }
    for (int j = 0; j < both.M_total; ++j) both.f[j][0] = both.f[j][1] = 1.0;
    for (int j = 0; j < alone.M_total; ++j) alone.f[j][0] = alone.f[j][1] = 1.0;
    vexa_mpi_plan_adjoint(&alone);
    vexa_mpi_plan_adjoint(&both);
    for (int k = 0; k < both.N_total; ++k) {
      EXPECT_EQ(both.f_hat[k][0], alone.f_hat[k][0]) << k;
      EXPECT_EQ(both.f_hat[k][1], alone.f_hat[k][1]) << k;
    }
    EXPECT_GT(max_over_ranks(alone.N_total > 0 ? std::abs(alone.f_hat[0][0]) : 0.0), 0.0);
    vexa_mpi_plan_finalize(&both);
    vexa_mpi_plan_finalize(&alone);
  }
}

// The transforms take the nodes as the precomputation saw them: nodes moved
// afterwards (into another rank's slab, outside the torus, to NaN) change
// no sample and no coefficient until the next precomputation, and lead the
// window step nowhere outside the rank's rows (the sanitizer build watches).
TEST_F(MpiGrid, NodesMovedAfterThePrecomputationChangeNothing) {
  const int N[2] = {16, 16}, n[2] = {32, 32};
  const double moved[] = {0.49, -0.49, 7.3, std::nan("")};
  vexa_mpi_plan plan;
  vexa_mpi_plan_init_guru(&plan, 2, N, 4, n, 6, FFTW_ESTIMATE, MPI_COMM_WORLD);
  // Four nodes this rank owns: supports that start in its first slab row.
  const double row = plan.slab_rows > 0 ? plan.slab_start + plan.m + 0.5 : 0.0;
  for (int j = 0; j < 4; ++j) {
    plan.x[2 * j] = wrap_node(row / n[0]);
    plan.x[2 * j + 1] = 0.1 * j - 0.2;
  }
  const bool owns = plan.slab_rows > 0;
  vexa_mpi_plan_precompute(&plan);
  for (int k = 0; k < plan.N_total; ++k) {
    const cd v = value(kCoefficients, k);
    plan.f_hat[k][0] = v.real();
    plan.f_hat[k][1] = v.imag();
  }
  const std::vector<cd> f_hat(reinterpret_cast<cd *>(plan.f_hat),
                              reinterpret_cast<cd *>(plan.f_hat) + plan.N_total);
  vexa_mpi_plan_trafo(&plan);
  const std::vector<cd> before(reinterpret_cast<cd *>(plan.f), reinterpret_cast<cd *>(plan.f) + 4);
  if (owns) {
    EXPECT_NE(before[0], cd(0.0));
  }
  vexa_mpi_plan_adjoint(&plan);
  const std::vector<cd> adjoint_before(reinterpret_cast<cd *>(plan.f_hat),
                                       reinterpret_cast<cd *>(plan.f_hat) + plan.N_total);
  for (int j = 0; j < 4; ++j) plan.x[2 * j] = moved[j];
  std::copy(f_hat.begin(), f_hat.end(), reinterpret_cast<cd *>(plan.f_hat));
  vexa_mpi_plan_trafo(&plan);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(reinterpret_cast<cd *>(plan.f)[j], before[j]) << j;
  }
  vexa_mpi_plan_adjoint(&plan);
  for (int k = 0; k < plan.N_total; ++k) {
    EXPECT_EQ(reinterpret_cast<cd *>(plan.f_hat)[k], adjoint_before[k]) << k;
  }
  vexa_mpi_plan_finalize(&plan);
}

// A node given to a rank that does not own it is reported on every rank.
TEST_F(MpiGrid, CheckReportsMisplacedNodesOnEveryRank) {
  const int N[2] = {16, 16}, n[2] = {32, 32};
  vexa_mpi_plan plan;
  vexa_mpi_plan_init_guru(&plan, 2, N, 1, n, 8, FFTW_ESTIMATE, MPI_COMM_WORLD);
  // A node whose support starts in the slab of the next non-empty rank (of
  // this rank itself on one rank).
  int target = (plan.rank + 1) % plan.ranks;
  while (plan.slab_starts[target + 1] == plan.slab_starts[target])
    target = (target + 1) % plan.ranks;
  plan.x[0] = wrap_node((plan.slab_starts[target] + plan.m + 0.5) / n[0]);
  plan.x[1] = 0.1;
  const char *message = vexa_mpi_plan_check(&plan);
  const bool misplaced = target != plan.rank;
  EXPECT_EQ(max_over_ranks(misplaced ? 1.0 : 0.0) > 0.0, message != nullptr);
  if (message) {
    EXPECT_NE(std::string(message).find("does not own"), std::string::npos) << message;
  }
  // Before the precomputation no node has a support: the sample is 0.
  for (int k = 0; k < plan.N_total; ++k) plan.f_hat[k][0] = plan.f_hat[k][1] = 1.0;
  plan.f[0][0] = plan.f[0][1] = 1.0;
  vexa_mpi_plan_trafo(&plan);
  EXPECT_EQ(plan.f[0][0], 0.0);
  // Unchecked, the misplaced node reads and writes nothing: its sample is 0
  // and the adjoint of its sample is 0 (the sanitizer build watches the
  // indices).
  vexa_mpi_plan_precompute(&plan);
  for (int k = 0; k < plan.N_total; ++k) plan.f_hat[k][0] = plan.f_hat[k][1] = 1.0;
  vexa_mpi_plan_trafo(&plan);
  if (misplaced) {
    EXPECT_EQ(plan.f[0][0], 0.0);
    EXPECT_EQ(plan.f[0][1], 0.0);
  }
  plan.f[0][0] = 1.0;
  plan.f[0][1] = 0.0;
  vexa_mpi_plan_adjoint(&plan);
  double largest = 0.0;
  for (int k = 0; k < plan.N_total; ++k) largest = std::max(largest, std::abs(plan.f_hat[k][0]));
  EXPECT_EQ(max_over_ranks(largest) > 0.0, plan.ranks == 1);
  vexa_mpi_plan_finalize(&plan);
}

}  // namespace
