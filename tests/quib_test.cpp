// Arbitrary-frequency transform: the init defaults and the binding of the
// inner plan, the exact sums against an independent reference, the fast
// transform against the exact sums for every window strategy, adjointness,
// what the routines do to x and f, and release of every block.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "util/plan_operation.hpp"
#include "vexa.h"

namespace {

using vexa::testing::LeakCheckedTest;
using cplx = std::complex<double>;

constexpr unsigned kAllocAll = ALLOC_X | ALLOC_F_HAT | ALLOC_F | ALLOC_V;

cplx *values(fftw_complex *p) {
  return reinterpret_cast<cplx *>(p);
}

double relative_error(const std::vector<cplx> &got, const std::vector<cplx> &want) {
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    num += std::norm(got[i] - want[i]);
    den += std::norm(want[i]);
  }
  return std::sqrt(num / den);
}

std::vector<cplx> copy_of(const fftw_complex *p, int count) {
  const cplx *c = reinterpret_cast<const cplx *>(p);
  return std::vector<cplx>(c, c + count);
}

// The documented default: ceil(1.5 N), made even.
int default_N1(int N) {
  const int value = static_cast<int>(std::ceil(1.5 * N));
  return value % 2 ? value + 1 : value;
}

// Random nodes and frequencies in [-1/2, 1/2)^d, random coefficients and
// samples, from fixed seeds.
void fill_random(quib_plan *p, unsigned seed) {
  const std::size_t d = static_cast<std::size_t>(p->d);
  vexa::testing::fill_uniform(p->x, d * p->M_total, -0.5, 0.5, seed);
  vexa::testing::fill_uniform(p->v, d * p->N_total, -0.5, 0.5, seed + 1);
  vexa::testing::fill_uniform(&p->f_hat[0][0], 2u * p->N_total, -1.0, 1.0, seed + 2);
  vexa::testing::fill_uniform(&p->f[0][0], 2u * p->M_total, -1.0, 1.0, seed + 3);
}

struct Problem {
  int d;
  int N[3];
  int N_total;
  int M;
};

constexpr Problem kProblems[] = {
    {1, {40, 0, 0}, 60, 50},
    {2, {12, 10, 0}, 90, 70},
    {3, {8, 6, 8}, 120, 80},
};

void init_problem(quib_plan *p, const Problem &problem, int m, unsigned flags) {
  int N1[3];
  for (int t = 0; t < problem.d; ++t) N1[t] = default_N1(problem.N[t]);
  quib_init_guru(p, problem.d, problem.N_total, problem.M, problem.N, N1, m, flags);
}

class Quib : public LeakCheckedTest {};

TEST_F(Quib, Init1dDefaultsAndInnerPlan) {
  quib_plan p;
  quib_init_1d(&p, 16, 7);
  EXPECT_EQ(p.d, 1);
  EXPECT_EQ(p.N_total, 16);
  EXPECT_EQ(p.M_total, 7);
  EXPECT_EQ(p.N[0], 16);
  EXPECT_EQ(p.N1[0], 24);
  EXPECT_EQ(p.n, p.N1);
  EXPECT_DOUBLE_EQ(p.sigma[0], 1.5);
  EXPECT_DOUBLE_EQ(p.a[0], 5.0 / 3.0);
  EXPECT_EQ(p.aN1[0], 40);
  EXPECT_EQ(p.aN1_total, 40);
  EXPECT_DOUBLE_EQ(p.b[0], 4.0 * M_PI / 3.0);
  EXPECT_EQ(p.m, 8);
  EXPECT_EQ(p.flags, 2513u);
  EXPECT_EQ(p.flags, PRE_PHI_HUT | PRE_PSI | kAllocAll);
  EXPECT_EQ(p.trafo_op, (&vexa::detail::plan_operation<quib_plan, quib_trafo>));
  EXPECT_EQ(p.adjoint_op, (&vexa::detail::plan_operation<quib_plan, quib_adjoint>));

  // The inner plan: 5777, to which the core's init adds SORT_NODES because
  // BLOCKWISE_ADJOINT is set.
  const vexa_plan *inner = p.inner_plan;
  EXPECT_EQ(inner->flags, 5777u | SORT_NODES);
  EXPECT_EQ(inner->d, 1);
  EXPECT_EQ(inner->N[0], 40);
  EXPECT_EQ(inner->n[0], 60);
  EXPECT_EQ(inner->m, 8);
  EXPECT_EQ(inner->M_total, 7);
  EXPECT_EQ(inner->fft_flags, 65u);
  EXPECT_EQ(inner->x, p.x);
  EXPECT_EQ(inner->f, p.f);
  EXPECT_EQ(p.F, inner->f_hat);
  quib_finalize(&p);
}

TEST_F(Quib, SimpleInitSpreadingGridAndInnerFlags) {
  // N1 = ceil(1.5 N) made even: 16 -> 24, 15 -> 24, 10 -> 16.
  quib_plan p;
  const int N[3] = {16, 15, 10};
  quib_init(&p, 3, 5, 4, N);
  EXPECT_EQ(p.N1[0], 24);
  EXPECT_EQ(p.N1[1], 24);
  EXPECT_EQ(p.N1[2], 16);
  EXPECT_EQ(p.aN1_total, p.aN1[0] * p.aN1[1] * p.aN1[2]);
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(p.aN1[t] % 2, 0);
    EXPECT_EQ(p.inner_plan->N[t], p.aN1[t]);
    EXPECT_EQ(p.inner_plan->n[t] % 2, 0);
    EXPECT_GE(p.inner_plan->n[t], p.sigma[t] * p.aN1[t]);
  }
  quib_finalize(&p);

  // The plan's psi bits reach the inner plan; PRE_LIN_PSI sets K = 1024 (m+1).
  const int N1[1] = {24};
  const int N16[1] = {16};
  quib_init_guru(&p, 1, 4, 3, N16, N1, 2, PRE_LIN_PSI | kAllocAll);
  EXPECT_EQ(p.K, 3 * 1024);
  EXPECT_EQ(p.inner_plan->flags, 5761u | PRE_LIN_PSI | SORT_NODES);
  quib_finalize(&p);
  quib_init_guru(&p, 1, 4, 3, N16, N1, 2, PRE_FULL_PSI | ALLOC_F | ALLOC_F_HAT);
  EXPECT_EQ(p.inner_plan->flags, 5761u | PRE_FULL_PSI | SORT_NODES);
  EXPECT_EQ(p.x, nullptr);
  EXPECT_EQ(p.v, nullptr);
  quib_finalize(&p);
}

TEST_F(Quib, DirectSumsMatchIndependentReference) {
  // All v = 0 and f_hat = 1: N_total at every node.
  quib_plan p;
  const int N[2] = {6, 4};
  quib_init(&p, 2, 9, 5, N);
  fill_random(&p, 11);
  for (int i = 0; i < 2 * p.N_total; ++i) p.v[i] = 0.0;
  for (int k = 0; k < p.N_total; ++k) values(p.f_hat)[k] = 1.0;
  quib_trafo_direct(&p);
  for (int j = 0; j < p.M_total; ++j) EXPECT_NEAR(std::abs(values(p.f)[j] - 9.0), 0.0, 1e-13);
  quib_finalize(&p);

  // Frequencies v = k/N on the centred grid turn the sums into the core's
  // trigonometric sums, which the long-double reference evaluates.
  quib_init(&p, 2, 24, 13, N);
  fill_random(&p, 12);
  int index = 0;
  for (int k0 = -3; k0 < 3; ++k0)
    for (int k1 = -2; k1 < 2; ++k1, ++index) {
      p.v[2 * index] = k0 / 6.0;
      p.v[2 * index + 1] = k1 / 4.0;
    }
  quib_trafo_direct(&p);
  const auto forward = vexa::testing::reference_trafo(2, N, 13, p.x, &p.f_hat[0][0]);
  EXPECT_LT(vexa::testing::relative_l2_error(&p.f[0][0], forward), 1e-14);
  quib_adjoint_direct(&p);
  const auto adjoint = vexa::testing::reference_adjoint(2, N, 13, p.x, &p.f[0][0]);
  EXPECT_LT(vexa::testing::relative_l2_error(&p.f_hat[0][0], adjoint), 1e-14);
  quib_finalize(&p);
}

struct Strategy {
  const char *name;
  unsigned flags;
  int m;
  double bound;  // relative l2 error of the fast trafo against the direct one
};

// Every window strategy of the spreading step, with and without the
// deconvolution table. PRE_LIN_PSI stays at m = 4 because its inner plan's
// table has vexa_m2K(m) entries per dimension.
constexpr Strategy kStrategies[] = {
    {"defaults", PRE_PHI_HUT | PRE_PSI, 8, 1e-11},
    {"formula", 0, 8, 1e-11},
    {"full_psi", PRE_PHI_HUT | PRE_FULL_PSI, 6, 1e-8},
    {"lin_psi", PRE_PHI_HUT | PRE_LIN_PSI, 4, 5e-6},
};

TEST_F(Quib, FastMatchesDirectForEveryStrategyAndDimension) {
  for (const Problem &problem : kProblems) {
    for (const Strategy &s : kStrategies) {
      SCOPED_TRACE(::testing::Message() << "d = " << problem.d << ", " << s.name);
      quib_plan p;
      init_problem(&p, problem, s.m, s.flags | kAllocAll);
      fill_random(&p, 20 + problem.d);
      quib_precompute_one_psi(&p);
      quib_trafo_direct(&p);
      const auto exact = copy_of(p.f, p.M_total);
      quib_trafo(&p);
      EXPECT_LT(relative_error(copy_of(p.f, p.M_total), exact), s.bound);

      quib_adjoint_direct(&p);
      const auto exact_adjoint = copy_of(p.f_hat, p.N_total);
      quib_adjoint(&p);
      EXPECT_LT(relative_error(copy_of(p.f_hat, p.N_total), exact_adjoint), s.bound);
      quib_finalize(&p);
    }
  }
}

TEST_F(Quib, ErrorFallsAsTheCutOffGrows) {
  // Roughly e^{-2 pi m sqrt(1 - 1/sigma)} per unit of m for sigma = 1.5, on
  // the spreading side and in the inner plan alike.
  struct Row {
    int m;
    double bound;
  };
  constexpr Row rows[] = {{2, 5e-3}, {4, 5e-6}, {6, 5e-9}, {8, 5e-12}};
  for (const Problem &problem : kProblems) {
    double previous = 1.0;
    for (const Row &row : rows) {
      SCOPED_TRACE(::testing::Message() << "d = " << problem.d << ", m = " << row.m);
      quib_plan p;
      init_problem(&p, problem, row.m, PRE_PHI_HUT | PRE_PSI | kAllocAll);
      fill_random(&p, 40 + problem.d);
      quib_precompute_one_psi(&p);
      quib_trafo_direct(&p);
      const auto exact = copy_of(p.f, p.M_total);
      quib_trafo(&p);
      const double error = relative_error(copy_of(p.f, p.M_total), exact);
      EXPECT_LT(error, row.bound);
      EXPECT_LT(error, previous / 10.0);
      previous = error;
      quib_finalize(&p);
    }
  }
}

TEST_F(Quib, FastAdjointIsTheAdjointOfTheFastTrafo) {
  // <A f_hat, g> = <f_hat, A^H g>, with A^H run on a copy of g since the
  // adjoint scales its input in place.
  for (const Problem &problem : kProblems) {
    for (const Strategy &s : kStrategies) {
      SCOPED_TRACE(::testing::Message() << "d = " << problem.d << ", " << s.name);
      quib_plan p;
      init_problem(&p, problem, s.m, s.flags | kAllocAll);
      fill_random(&p, 60 + problem.d);
      quib_precompute_one_psi(&p);
      const auto u = copy_of(p.f_hat, p.N_total);
      const auto g = copy_of(p.f, p.M_total);
      quib_trafo(&p);
      cplx left = 0.0;
      for (int j = 0; j < p.M_total; ++j) left += values(p.f)[j] * std::conj(g[j]);
      std::memcpy(p.f, g.data(), g.size() * sizeof(cplx));
      quib_adjoint(&p);
      cplx right = 0.0;
      for (int k = 0; k < p.N_total; ++k) right += u[k] * std::conj(values(p.f_hat)[k]);
      EXPECT_LT(std::abs(left - right), 1e-13 * std::abs(left));
      quib_finalize(&p);
    }
  }
}

TEST_F(Quib, AdjointLeavesTheSamplesScaledByTheNodeFactors) {
  for (unsigned phi_hut : {0u, unsigned{PRE_PHI_HUT}}) {
    quib_plan p;
    init_problem(&p, kProblems[1], 6, phi_hut | PRE_PSI | kAllocAll);
    fill_random(&p, 70);
    quib_precompute_one_psi(&p);
    const auto before = copy_of(p.f, p.M_total);
    quib_adjoint(&p);
    for (int j = 0; j < p.M_total; ++j) {
      double factor = 1.0;
      for (int t = 0; t < 2; ++t) {
        const double w = 2.0 * M_PI * p.N[t] * p.x[2 * j + t] / p.N1[t];
        factor /= vexa_bessel_i0(p.m * std::sqrt(p.b[t] * p.b[t] - w * w));
      }
      // The Bessel function's argument is near 25, so a few units in the
      // last place of it become some 1e-14 in the factor.
      if (phi_hut) {
        EXPECT_NEAR(p.deconv_factors[j], factor, 1e-13 * factor);
        EXPECT_EQ(values(p.f)[j], before[j] * p.deconv_factors[j]);
      } else {
        EXPECT_LT(std::abs(values(p.f)[j] - before[j] * factor),
                  1e-13 * std::abs(before[j] * factor));
      }
    }
    quib_finalize(&p);
  }
}

// Number of units in the last place between a and b.
long ulps_apart(double a, double b) {
  long long ia, ib;
  std::memcpy(&ia, &a, sizeof a);
  std::memcpy(&ib, &b, sizeof b);
  if ((ia < 0) != (ib < 0)) return a == b ? 0 : 1L << 40;
  return static_cast<long>(ia > ib ? ia - ib : ib - ia);
}

TEST_F(Quib, NodesSurviveEveryRoutineToTheLastBit) {
  struct Case {
    const char *name;
    unsigned flags;
    void (*routine)(quib_plan *);
    bool bitwise;  // otherwise: within one unit in the last place
  };
  const Case cases[] = {
      {"phi_hut", PRE_PHI_HUT, quib_precompute_phi_hut, true},
      {"lin_psi", PRE_LIN_PSI, quib_precompute_lin_psi, true},
      {"psi", PRE_PSI, quib_precompute_psi, false},
      {"full_psi", PRE_FULL_PSI, quib_precompute_full_psi, false},
      {"trafo", PRE_PSI, quib_trafo, false},
      {"adjoint", PRE_PSI, quib_adjoint, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    quib_plan p;
    init_problem(&p, kProblems[2], 3, c.flags | kAllocAll);
    fill_random(&p, 80);
    if (c.flags & PRE_PSI) quib_precompute_psi(&p);
    const std::vector<double> x(p.x, p.x + 3 * p.M_total);
    c.routine(&p);
    long worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, ulps_apart(x[i], p.x[i]));
    EXPECT_LE(worst, c.bitwise ? 0 : 1);
    quib_finalize(&p);
  }
}

TEST_F(Quib, WindowPositionsOfIntegerGridFrequencies) {
  // N1 = 24, m = 2: v = -3/24 has N1 v = -3 exactly, so its window runs
  // from -3 - m - 1 = -6 to -3 + m = -1; position l is stored at
  // (l + 3 aN1/2) mod aN1 with aN1 = 28.
  quib_plan p;
  const int N[1] = {16}, N1[1] = {24};
  quib_init_guru(&p, 1, 2, 3, N, N1, 2, PRE_FULL_PSI | kAllocAll);
  ASSERT_EQ(p.aN1[0], 28);
  p.v[0] = -3.0 / 24.0;
  p.v[1] = 3.0 / 24.0;  // non-negative: from 3 - m = 1 to 3 + m + 1 = 6
  vexa::testing::fill_uniform(p.x, 3, -0.5, 0.5, 90);
  quib_precompute_full_psi(&p);
  EXPECT_EQ(p.psi_freq_count[0], 6);
  EXPECT_EQ(p.psi_freq_count[1], 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p.psi_grid_index[i], (-6 + i + 42) % 28);
    EXPECT_EQ(p.psi_grid_index[6 + i], (1 + i + 42) % 28);
  }
  quib_finalize(&p);

  // With PRE_LIN_PSI the window ends of these frequencies sit exactly at
  // the table's last entry; the result still matches the exact sum (and
  // nothing past the table is read, which the sanitizer build checks).
  quib_init_guru(&p, 1, 2, 3, N, N1, 4, PRE_PHI_HUT | PRE_LIN_PSI | kAllocAll);
  fill_random(&p, 91);
  p.v[0] = -3.0 / 24.0;
  p.v[1] = 3.0 / 24.0;
  quib_precompute_one_psi(&p);
  quib_trafo_direct(&p);
  const auto exact = copy_of(p.f, p.M_total);
  quib_trafo(&p);
  EXPECT_LT(relative_error(copy_of(p.f, p.M_total), exact), 5e-6);
  quib_finalize(&p);
}

}  // namespace
