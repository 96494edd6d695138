// The tolerance plans' semicircle window: its transform by quadrature, and
// plans of vexa_init_eps that carry it (rows from the fit at every run, or
// the PRE_PSI table) reach their error, in every dimension path, with the
// adjoint the conjugate transpose of the forward; nodes that are not finite
// touch nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "allocation_counter.hpp"
#include "plan_errors.hpp"
#include "reference.hpp"
#include "util/semicircle.hpp"
#include "vexa.h"

namespace {

using vexa::detail::SemicircleTransform;
using vexa::testing::LeakCheckedTest;

constexpr unsigned kNoTable =
    PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;

// The transform straight from its definition over z: composite Simpson on
// [0, 1] after z = 1 - s^2 (dz = 2 s ds), which leaves a smooth integrand.
long double transform_by_simpson(long double h, long double beta, long double w) {
  const int intervals = 20000;
  auto integrand = [&](long double s) {
    const long double z = 1.0L - s * s;
    return 2.0L * s * std::exp(beta * (std::sqrt(1.0L - z * z) - 1.0L)) * std::cos(w * h * z);
  };
  long double sum = integrand(0.0L) + integrand(1.0L);
  for (int i = 1; i < intervals; ++i)
    sum += (i % 2 ? 4.0L : 2.0L) * integrand(static_cast<long double>(i) / intervals);
  return 2.0L * h * sum / (3.0L * intervals);
}

TEST(SemicircleTransform, QuadratureAndFastRowsMatchTheIntegral) {
  struct Case {
    int m;
    double sigma;
  };
  for (const Case c : {Case{1, 1.25}, Case{3, 2.0}, Case{6, 1.5}, Case{8, 2.0}}) {
    SCOPED_TRACE(testing::Message() << "m=" << c.m << " sigma=" << c.sigma);
    const double h = c.m + 1.0, beta = vexa::detail::semicircle_shape(c.m, c.sigma);
    const SemicircleTransform transform(h, beta);
    // Over the band |w| <= pi / sigma, where the deconvolution needs it
    // (beyond, the transform falls towards the window's error and both sums
    // cancel).
    for (double w : {0.0, 0.3, 1.0, 3.14159 / c.sigma}) {
      const long double exact = transform_by_simpson(h, beta, w);
      EXPECT_NEAR(transform.at(w) / static_cast<double>(exact), 1.0, 1e-13) << w;
    }
    // The angle-addition rows against the quadrature at every frequency of
    // an odd-sized box, crossing several blocks of the tables.
    const int n = 2 * static_cast<int>(c.sigma * 200), first = -200, count = 399;
    std::vector<double> row(count);
    transform.reciprocal_row(row.data(), first, count, n);
    double worst = 0.0;
    for (int i = 0; i < count; ++i) {
      const double direct = 1.0 / transform.at(2.0 * 3.141592653589793 * (first + i) / n);
      worst = std::fmax(worst, std::fabs(row[i] / direct - 1.0));
    }
    EXPECT_LT(worst, 1e-13);
  }
}

class TolerancePlans : public LeakCheckedTest {};

TEST_F(TolerancePlans, ReachTheirErrorInEveryPathWithTheAdjointTransposed) {
  struct Case {
    int d;
    int N[4];
    int M;
    unsigned flags;
    const char *what;
  };
  const Case cases[] = {
      {1, {96, 0, 0, 0}, 300, kNoTable, "1-d, rows from the fit"},
      {1, {96, 0, 0, 0}, 300, kNoTable | PRE_PSI, "1-d, PRE_PSI"},
      {2, {20, 14, 0, 0}, 300, kNoTable, "2-d, natural order"},
      {2, {20, 14, 0, 0}, 300, kNoTable | SORT_NODES, "2-d, sorted (ring of slabs)"},
      {2, {20, 14, 0, 0}, 300, (kNoTable | SORT_NODES) & ~OUT_OF_PLACE_FFT, "2-d, in place"},
      {3, {10, 12, 8, 0}, 200, kNoTable | SORT_NODES, "3-d, sorted"},
      {3, {10, 12, 8, 0}, 200, kNoTable | SORT_NODES | PRE_PSI, "3-d, PRE_PSI"},
      {4, {6, 4, 6, 4}, 100, kNoTable, "4-d, general path"},
  };
  for (const Case &c : cases) {
    for (double eps : {1e-4, 1e-9, 1e-12}) {
      SCOPED_TRACE(testing::Message() << c.what << " eps=" << eps);
      vexa_plan p;
      ASSERT_EQ(vexa_init_eps(&p, c.d, c.N, c.M, eps, c.flags, FFTW_ESTIMATE), VEXA_EPS_REACHED);
      EXPECT_NE(p.window, nullptr);
      const vexa::testing::PlanErrors e = vexa::testing::random_data_errors(p, 17u);
      EXPECT_LE(e.forward, eps);
      EXPECT_LE(e.adjoint, eps);
      EXPECT_LT(e.transpose, 1e-13);
      vexa_finalize(&p);
      EXPECT_EQ(p.window, nullptr);
    }
  }
}

TEST_F(TolerancePlans, FlagsThatTabulateTheKaiserBesselWindowKeepIt) {
  const int N[2] = {16, 16};
  // The factorised rows reach no eps with the Kaiser-Bessel window: refused.
  for (unsigned table : {FG_PSI, PRE_FG_PSI, PRE_LIN_PSI, PRE_FULL_PSI}) {
    SCOPED_TRACE(table);
    vexa_plan p;
    const bool factorised = table == FG_PSI || table == PRE_FG_PSI;
    ASSERT_EQ(vexa_init_eps(&p, 2, N, 50, 1e-6, kNoTable | table, FFTW_ESTIMATE),
              factorised ? VEXA_EPS_INVALID_ARGUMENT : VEXA_EPS_REACHED);
    if (factorised) continue;
    EXPECT_EQ(p.window, nullptr);
    vexa_finalize(&p);
  }
}

TEST_F(TolerancePlans, NodesThatAreNotFiniteTouchNothing) {
  // Forward: NaN samples for the bad nodes, the others as without them;
  // adjoint: the bad nodes add nothing.
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()};
  for (int d = 1; d <= 3; ++d) {
    SCOPED_TRACE(d);
    const int N[3] = {16, 12, 10}, M = 64;
    vexa_plan p, q;
    const unsigned flags = kNoTable | (d > 1 ? SORT_NODES : 0u);
    ASSERT_EQ(vexa_init_eps(&p, d, N, M, 1e-10, flags, FFTW_ESTIMATE), VEXA_EPS_REACHED);
    ASSERT_EQ(vexa_init_eps(&q, d, N, M, 1e-10, flags, FFTW_ESTIMATE), VEXA_EPS_REACHED);
    vexa::testing::fill_uniform(p.x, static_cast<size_t>(d) * M, -0.5, 0.5, 3u);
    vexa::testing::fill_uniform(&p.f_hat[0][0], 2 * static_cast<size_t>(p.N_total), -1, 1, 4u);
    for (int i = 0; i < d * M; ++i) q.x[i] = p.x[i];
    for (int k = 0; k < p.N_total; ++k)
      q.f_hat[k][0] = p.f_hat[k][0], q.f_hat[k][1] = p.f_hat[k][1];
    p.x[5 * d + d - 1] = bad[0];
    p.x[40 * d] = bad[1];
    vexa_precompute_one_psi(&p);
    vexa_precompute_one_psi(&q);
    vexa_trafo(&p);
    vexa_trafo(&q);
    for (int j = 0; j < M; ++j) {
      if (j == 5 || j == 40) {
        EXPECT_TRUE(std::isnan(p.f[j][0]) && std::isnan(p.f[j][1])) << j;
      } else {
        EXPECT_DOUBLE_EQ(p.f[j][0], q.f[j][0]) << j;
        EXPECT_DOUBLE_EQ(p.f[j][1], q.f[j][1]) << j;
      }
    }
    // The adjoint of q without the two nodes' samples equals p's with them.
    vexa::testing::fill_uniform(&p.f[0][0], 2 * static_cast<size_t>(M), -1, 1, 5u);
    for (int j = 0; j < M; ++j) q.f[j][0] = p.f[j][0], q.f[j][1] = p.f[j][1];
    q.f[5][0] = q.f[5][1] = q.f[40][0] = q.f[40][1] = 0.0;
    vexa_adjoint(&p);
    vexa_adjoint(&q);
    for (int k = 0; k < p.N_total; ++k) {
      EXPECT_NEAR(p.f_hat[k][0], q.f_hat[k][0], 1e-12);
      EXPECT_NEAR(p.f_hat[k][1], q.f_hat[k][1], 1e-12);
    }
    vexa_finalize(&p);
    vexa_finalize(&q);
  }
}

}  // namespace
