// The cost model of the parameter choice: its constants are coarse, so the
// choice must not hinge on any one of them. With every constant in turn
// halved and doubled, the plan chosen under the library's constants is
// priced, under the changed ones, within 10% of the plan the choice would
// make with them.
#include "vexa/cost_model.hpp"

#include <gtest/gtest.h>

#include "vexa.h"
#include "vexa/choose_parameters.hpp"

namespace {

using vexa::detail::core::ChoiceRequest;
using vexa::detail::core::CostConstants;
using vexa::detail::core::default_costs;

constexpr unsigned kNoTable =
    PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
constexpr unsigned kTable = kNoTable | PRE_PSI;

struct Constant {
  const char *name;
  double CostConstants::*member;
};

const Constant kConstants[] = {
    {"node_1d", &CostConstants::node_1d},
    {"node_2d", &CostConstants::node_2d},
    {"node_3d", &CostConstants::node_3d},
    {"term", &CostConstants::term},
    {"fit_value", &CostConstants::fit_value},
    {"table_value", &CostConstants::table_value},
    {"fft", &CostConstants::fft},
    {"cache_growth", &CostConstants::cache_growth},
    {"cache_bytes", &CostConstants::cache_bytes},
    {"stride_penalty", &CostConstants::stride_penalty},
    {"direct", &CostConstants::direct},
};

struct Request {
  const char *what;
  int d;
  int N[3];
  int M;
  double eps;
  unsigned flags;
  bool semicircle;
  int length_offset;
  bool spreading_grid;
};

// The reference workloads of the benchmarks, small problems where the
// direct sums compete, the cosine and sine grids (length offsets) and a
// spreading stage, with and without a window table.
const Request kRequests[] = {
    {"1-d 2^20", 1, {1 << 20}, 1 << 21, 3e-7, kNoTable, true, 0, false},
    {"1-d 2^20", 1, {1 << 20}, 1 << 21, 4e-13, kNoTable, true, 0, false},
    {"1-d 2^20 table", 1, {1 << 20}, 1 << 21, 3e-7, kTable, true, 0, false},
    {"1-d 2^20 table", 1, {1 << 20}, 1 << 21, 4e-13, kTable, true, 0, false},
    {"2-d 512^2", 2, {512, 512}, 1000000, 3e-7, kNoTable | SORT_NODES, true, 0, false},
    {"2-d 512^2", 2, {512, 512}, 1000000, 4e-13, kNoTable | SORT_NODES, true, 0, false},
    {"2-d 512^2 table", 2, {512, 512}, 1000000, 4e-13, kTable | SORT_NODES, true, 0, false},
    {"3-d 64^3", 3, {64, 64, 64}, 1000000, 3e-7, kNoTable | SORT_NODES, true, 0, false},
    {"3-d 64^3", 3, {64, 64, 64}, 1000000, 4e-13, kNoTable | SORT_NODES, true, 0, false},
    {"3-d 64^3 table", 3, {64, 64, 64}, 1000000, 3e-7, kTable | SORT_NODES, true, 0, false},
    {"1-d small", 1, {128}, 300, 1e-10, kNoTable, true, 0, false},
    {"2-d unequal", 2, {20, 16}, 300, 1e-6, kNoTable, true, 0, false},
    {"3-d few nodes", 3, {12, 16, 10}, 20, 1e-9, kTable, false, 0, false},
    {"2-d Kaiser-Bessel", 2, {256, 128}, 50000, 1e-8, kTable, false, 0, false},
    {"1-d cosine grid", 1, {4096}, 10000, 1e-9, kTable, false, 1, false},
    {"2-d sine grid", 2, {96, 64}, 20000, 1e-7, kTable, false, -1, false},
    {"2-d spreading stage", 2, {64, 64}, 20000, 1e-8, kTable, false, 0, true},
};

ChoiceRequest request_of(const Request &q) {
  ChoiceRequest r{q.d, q.N, q.M, q.eps, q.flags};
  r.semicircle = q.semicircle;
  r.length_offset = q.length_offset;
  r.spreading_grid = q.spreading_grid;
  return r;
}

TEST(CostModel, ChoiceStaysWithinTenPercentOfTheBestWhenAnyConstantIsHalvedOrDoubled) {
  for (const Request &q : kRequests) {
    const ChoiceRequest r = request_of(q);
    int m = 0, n[3] = {};
    ASSERT_EQ(choose(r, &m, n), VEXA_EPS_REACHED) << q.what;
    for (const Constant &c : kConstants)
      for (double factor : {0.5, 2.0}) {
        CostConstants scaled = default_costs;
        scaled.*c.member *= factor;
        int best_m = 0, best_n[3] = {};
        ASSERT_EQ(choose(r, &best_m, best_n, scaled), VEXA_EPS_REACHED);
        const double chosen = predicted_seconds(r, m, n, scaled);
        const double best = predicted_seconds(r, best_m, best_n, scaled);
        EXPECT_GT(best, 0.0);
        EXPECT_LE(chosen, 1.1 * best)
            << q.what << " eps " << q.eps << ", " << c.name << " x " << factor << ": m " << m
            << " n " << n[0] << " against m " << best_m << " n " << best_n[0];
      }
  }
}

// The price is what the choice minimises: the chosen plan is priced no
// higher than its neighbours that reach the same error (one length up or
// down in every dimension with the same cut-off), and a larger cut-off on
// the same grid costs more.
TEST(CostModel, ChosenPlanIsPricedNoHigherThanItsNeighbours) {
  for (const Request &q : kRequests) {
    const ChoiceRequest r = request_of(q);
    int m = 0, n[3] = {};
    ASSERT_EQ(choose(r, &m, n), VEXA_EPS_REACHED) << q.what;
    const double chosen = predicted_seconds(r, m, n, default_costs);
    EXPECT_LT(chosen, predicted_seconds(r, m + 1, n, default_costs)) << q.what;
    int up[3];
    for (int t = 0; t < q.d; ++t)
      up[t] = vexa_next_fft_length(n[t] - q.length_offset + 2) + q.length_offset;
    EXPECT_LE(chosen, predicted_seconds(r, m, up, default_costs)) << q.what;
  }
}

}  // namespace
