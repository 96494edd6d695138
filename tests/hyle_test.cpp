// Sparse-grid transform: the documented coefficient layout, the fast sums
// against the exact ones and against the full-grid core transform, the
// adjoint, the copy into a full plan, the refusing init and leak-free
// finalize of plans built by hyle_init_guru.
#include "hyle/hyle.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "vexa.h"

namespace {

using vexa::testing::LeakCheckedTest;
using cplx = std::complex<double>;
using Frequency = std::array<int, 3>;

cplx *as_cplx(fftw_complex *p) {
  return reinterpret_cast<cplx *>(p);
}

// Frequency of every position of f_hat, decoded from sparse_to_full.
std::vector<Frequency> frequencies(const hyle_plan &plan) {
  const int d = plan.d;
  const int side = 1 << (plan.J + 2);
  std::vector<Frequency> out;
  for (int p = 0; p < plan.N_total; ++p) {
    int index = plan.sparse_to_full[p];
    Frequency k{0, 0, 0};
    for (int t = d - 1; t >= 0; --t) {
      k[t] = index % side - side / 2;
      index /= side;
    }
    out.push_back(k);
  }
  return out;
}

// Seeded nodes in [-0.5, 0.5), the first one on the corner -0.5, and
// coefficients; the permuted node copies follow the nodes.
void fill_data(hyle_plan &plan, unsigned seed) {
  const std::size_t coordinates = static_cast<std::size_t>(plan.d) * plan.M_total;
  vexa::testing::fill_uniform(plan.block_plan->x, coordinates, -0.5, 0.5, seed);
  for (int t = 0; t < plan.d && plan.M_total > 0; ++t) plan.block_plan->x[t] = -0.5;
  vexa::testing::fill_uniform(reinterpret_cast<double *>(plan.f_hat), 2 * plan.N_total, -1, 1,
                              seed + 1);
  vexa::testing::fill_uniform(reinterpret_cast<double *>(plan.f), 2 * plan.M_total, -1, 1,
                              seed + 2);
  vexa::detail::hyle::fill_node_copies(&plan);
}

double relative_error(const cplx *values, const cplx *reference, int count) {
  double num = 0.0, den = 0.0;
  for (int i = 0; i < count; ++i) {
    num += std::norm(values[i] - reference[i]);
    den += std::norm(reference[i]);
  }
  return std::sqrt(num / den);
}

class HyleLayout : public LeakCheckedTest {};

TEST_F(HyleLayout, TwoDimensionalLowLevelsFollowTheDocumentedOrder) {
  struct Case {
    int J;
    std::vector<Frequency> expected;
  };
  const Case cases[] = {
      {0,
       {{0, 1},
        {1, 0},
        {0, -2},
        {-2, 0},  // blocks of level 0
        {-1, -1},
        {-1, 0},
        {0, -1},
        {0, 0}}},  // center
      {1,
       {// level 0 (h = 1): rings [2, 4) and [-4, -2), spread {0}
        {0, 2},
        {0, 3},
        {2, 0},
        {3, 0},
        {0, -4},
        {0, -3},
        {-4, 0},
        {-3, 0},
        // level 1 (h = 0): rings {1} and {-2}, spread [-1, 1), ring dimension first
        {-1, 1},
        {0, 1},
        {1, -1},
        {1, 0},
        {-1, -2},
        {0, -2},
        {-2, -1},
        {-2, 0},
        // center [-1, 1)^2
        {-1, -1},
        {-1, 0},
        {0, -1},
        {0, 0}}},
  };
  for (const Case &c : cases) {
    hyle_plan plan;
    hyle_init_guru(&plan, 2, c.J, 3, 4, 2, HYLE_DIRECT_INDEX);
    ASSERT_EQ(plan.N_total, static_cast<int>(c.expected.size())) << "J = " << c.J;
    EXPECT_EQ(frequencies(plan), c.expected) << "J = " << c.J;
    hyle_finalize(&plan);
  }
}

TEST_F(HyleLayout, SizesAndCenterPlacement) {
  struct Case {
    int d, J, N_total;
  };
  // d = 2: 4 (R+1) 2^J + (2^(J-R+1))^2; d = 3: 6 2^J (2^(R+1) - 1) + (2^(J-R+1))^3.
  const Case cases[] = {{2, 2, 48}, {2, 5, 576}, {3, 0, 14}, {3, 1, 44}, {3, 2, 136}, {3, 3, 400}};
  for (const Case &c : cases) {
    hyle_plan plan;
    hyle_init_guru(&plan, c.d, c.J, 2, 4, 2, HYLE_DIRECT_INDEX);
    EXPECT_EQ(plan.N_total, c.N_total) << "d = " << c.d << ", J = " << c.J;
    const std::vector<Frequency> k = frequencies(plan);
    EXPECT_EQ(std::set<Frequency>(k.begin(), k.end()).size(), k.size()) << "overlapping blocks";

    // The center [-2^(J-R), 2^(J-R))^d closes f_hat in row-major order.
    const int R = (c.J + 1) / 2;
    const int side = 1 << (c.J - R + 1);
    const int count = c.d == 2 ? side * side : side * side * side;
    int p = c.N_total - count;
    for (int a = 0; a < side; ++a)
      for (int b = 0; b < side; ++b)
        for (int e = 0; e < (c.d == 2 ? 1 : side); ++e, ++p) {
          const Frequency want = c.d == 2 ? Frequency{a - side / 2, b - side / 2, 0}
                                          : Frequency{a - side / 2, b - side / 2, e - side / 2};
          ASSERT_EQ(k[p], want) << "center position " << p;
        }
    hyle_finalize(&plan);
  }
}

TEST_F(HyleLayout, ThreeDimensionalBlocksOrderTheirDimensionsByExtent) {
  // J = 3: level 1 (h = 2 > l) puts the ring dimension last, level 2
  // (h = 1 < l) puts it first; the other dimensions keep their order.
  // fastest / second fastest natural dimension of every block of the level.
  struct Case {
    int l, slot, fastest, second;
  };
  const Case cases[] = {{1, 0, 0, 2}, {1, 1, 1, 2}, {1, 2, 2, 1}, {1, 3, 0, 2},
                        {1, 4, 1, 2}, {1, 5, 2, 1}, {2, 0, 2, 1}, {2, 1, 2, 0},
                        {2, 2, 1, 0}, {2, 3, 2, 1}, {2, 4, 2, 0}, {2, 5, 1, 0}};
  const int J = 3;
  hyle_plan plan;
  hyle_init_guru(&plan, 3, J, 2, 4, 2, HYLE_DIRECT_INDEX);
  const std::vector<Frequency> k = frequencies(plan);
  for (const Case &c : cases) {
    const int h = J - c.l;
    const int ring = c.slot % 3;
    const int shift = (c.slot < 3 ? 3 : -3) << (h - 1);
    const int offset = (6 << J) * ((1 << c.l) - 1) + (c.slot << (J + c.l));
    const int last_extent = 1 << std::max(h, c.l);
    SCOPED_TRACE("l = " + std::to_string(c.l) + ", slot = " + std::to_string(c.slot));

    Frequency first{};
    for (int t = 0; t < 3; ++t) first[t] = t == ring ? shift - (1 << (h - 1)) : -(1 << (c.l - 1));
    EXPECT_EQ(k[offset], first);
    Frequency step = first;
    ++step[c.fastest];
    EXPECT_EQ(k[offset + 1], step);
    step = first;
    ++step[c.second];
    EXPECT_EQ(k[offset + last_extent], step);
  }
  hyle_finalize(&plan);
}

// Fast against exact sums, full-grid core transform, adjoint identity.
struct TransformCase {
  int d, J, m, oversampling;
  bool compare_full;  // the full grid has side 2^(J+2)
};

class HyleTransform : public LeakCheckedTest,
                      public ::testing::WithParamInterface<TransformCase> {};

TEST_P(HyleTransform, FastMatchesExactFullGridAndAdjoint) {
  const TransformCase c = GetParam();
  const int M = c.d == 2 ? 48 : 32;
  hyle_plan plan;
  hyle_init_guru(&plan, c.d, c.J, M, c.m, c.oversampling, HYLE_DIRECT_INDEX);
  fill_data(plan, 11u * c.J + c.d);
  const int N = plan.N_total;
  const std::vector<cplx> f_hat(as_cplx(plan.f_hat), as_cplx(plan.f_hat) + N);
  const std::vector<cplx> f(as_cplx(plan.f), as_cplx(plan.f) + M);

  // The forward transform through the header, writing to a swapped-in f.
  fftw_complex *own_f = plan.f;
  plan.f = static_cast<fftw_complex *>(vexa_malloc(sizeof(fftw_complex) * M));
  plan.trafo_op(&plan);
  const std::vector<cplx> fast_f(as_cplx(plan.f), as_cplx(plan.f) + M);
  vexa_free(plan.f);
  plan.f = own_f;
  hyle_trafo_direct(&plan);
  const std::vector<cplx> exact_f(as_cplx(plan.f), as_cplx(plan.f) + M);
  EXPECT_LT(relative_error(fast_f.data(), exact_f.data(), M), 1e-9);

  std::copy(f.begin(), f.end(), as_cplx(plan.f));
  plan.adjoint_op(&plan);
  const std::vector<cplx> fast_hat(as_cplx(plan.f_hat), as_cplx(plan.f_hat) + N);
  hyle_adjoint_direct(&plan);
  EXPECT_LT(relative_error(fast_hat.data(), as_cplx(plan.f_hat), N), 1e-9);
  for (int j = 0; j < M; ++j) ASSERT_EQ(as_cplx(plan.f)[j], f[j]) << "adjoint changed f";

  // <A f_hat, f> = <f_hat, A^H f> for the fast operators as implemented,
  // relative to ||A f_hat|| ||f||, the scale of either side.
  cplx left = 0.0, right = 0.0;
  double norm_af = 0.0, norm_f = 0.0;
  for (int j = 0; j < M; ++j) left += fast_f[j] * std::conj(f[j]);
  for (int p = 0; p < N; ++p) right += f_hat[p] * std::conj(fast_hat[p]);
  for (int j = 0; j < M; ++j) norm_af += std::norm(fast_f[j]);
  for (int j = 0; j < M; ++j) norm_f += std::norm(f[j]);
  EXPECT_LT(std::abs(left - right) / std::sqrt(norm_af * norm_f), 1e-13);

  if (c.compare_full) {
    std::copy(f_hat.begin(), f_hat.end(), as_cplx(plan.f_hat));
    const int side = 1 << (c.J + 2);
    int sizes[3] = {side, side, side};
    int lengths[3] = {2 * side, 2 * side, 2 * side};
    vexa_plan full;
    vexa_init_guru(
        &full, c.d, sizes, M, lengths, 8,
        PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN,
        FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    hyle_cp(&plan, &full);
    vexa_trafo(&full);
    EXPECT_LT(relative_error(as_cplx(full.f), exact_f.data(), M), 1e-9);
    vexa_finalize(&full);
  }
  hyle_finalize(&plan);
}

// With m = 6 and oversampling 2 a block (extents ascending) is evaluated by
// the core transform when its shortest extent exceeds 6, by a short path when
// a longer one does, else exactly; the center likewise.
//   d = 2, J = 3: short and exact blocks, exact center.
//   d = 2, J = 5, 6: short and core blocks, core center.
//   d = 3, J = 4: one-dimensional short path, exact blocks, core center.
//   d = 3, J = 5: two-dimensional short path (extents 4, 8, 8).
//   d = 3, J = 6: core blocks (8, 8, 8).
INSTANTIATE_TEST_SUITE_P(
    Paths, HyleTransform,
    ::testing::Values(TransformCase{2, 0, 6, 2, true}, TransformCase{2, 3, 6, 2, true},
                      TransformCase{2, 5, 6, 2, true}, TransformCase{2, 6, 6, 2, true},
                      TransformCase{3, 1, 6, 2, true}, TransformCase{3, 4, 6, 2, true},
                      TransformCase{3, 5, 6, 2, false}, TransformCase{3, 6, 6, 2, false}));

class HyleNodes : public LeakCheckedTest {};

TEST_F(HyleNodes, NewNodesNeedNoPrecompute) {
  // The inner plans keep nothing that depends on the previous nodes.
  for (int d : {2, 3}) {
    const int M = 24;
    hyle_plan plan;
    hyle_init_guru(&plan, d, d == 2 ? 6 : 5, M, 6, 2, HYLE_DIRECT_INDEX);
    for (unsigned seed : {1u, 2u}) {
      fill_data(plan, seed);
      hyle_trafo(&plan);
      const std::vector<cplx> fast(as_cplx(plan.f), as_cplx(plan.f) + M);
      hyle_trafo_direct(&plan);
      EXPECT_LT(relative_error(fast.data(), as_cplx(plan.f), M), 1e-9) << "d = " << d;
    }
    hyle_finalize(&plan);
  }
}

TEST_F(HyleNodes, RandomDataFillsNodesCoefficientsAndCopies) {
  struct Case {
    int d;
    std::vector<std::pair<double * hyle_plan::*, std::array<int, 3>>> copies;
  };
  const Case cases[] = {
      {2, {{&hyle_plan::x_yx, {1, 0, 0}}}},
      {3,
       {{&hyle_plan::x_yxz, {1, 0, 2}},
        {&hyle_plan::x_zxy, {2, 0, 1}},
        {&hyle_plan::x_yzx, {1, 2, 0}},
        {&hyle_plan::x_xzy, {0, 2, 1}}}},
  };
  for (const Case &c : cases) {
    const int M = 9;
    hyle_plan plan;
    hyle_init_guru(&plan, c.d, 2, M, 4, 2, 0);
    vexa_srand48(5);
    hyle_init_random_nodes_coeffs(&plan);
    const double *x = plan.block_plan->x;
    for (int i = 0; i < c.d * M; ++i) ASSERT_TRUE(x[i] >= -0.5 && x[i] <= 0.5);
    for (int p = 0; p < plan.N_total; ++p) {
      const cplx v = as_cplx(plan.f_hat)[p];
      ASSERT_TRUE(v.real() >= 0 && v.real() <= 1 && v.imag() >= 0 && v.imag() <= 1);
    }
    // The draws differ, so the copies below are permutations of distinct values.
    EXPECT_NE(x[0], x[1]);
    for (const auto &[member, order] : c.copies)
      for (int j = 0; j < M; ++j)
        for (int q = 0; q < c.d; ++q)
          ASSERT_EQ((plan.*member)[j * c.d + q], x[j * c.d + order[q]]) << "d = " << c.d;
    hyle_finalize(&plan);
  }
}

class HyleCopy : public LeakCheckedTest {};

TEST_F(HyleCopy, FullGridHoldsTheCrossAndZeroElsewhere) {
  // Without HYLE_DIRECT_INDEX the index table is built per call; the copy
  // and the exact sums must not depend on it.
  for (unsigned flags : {HYLE_DIRECT_INDEX, 0u}) {
    hyle_plan plan;
    hyle_init_guru(&plan, 3, 2, 5, 4, 2, flags);
    ASSERT_EQ(plan.sparse_to_full == nullptr, flags == 0u);
    fill_data(plan, 5);
    const int side = 16;
    vexa_plan full;
    vexa_init_3d(&full, side, side, side, 5);
    for (int k = 0; k < full.N_total; ++k) full.f_hat[k][0] = full.f_hat[k][1] = 7.0;
    hyle_cp(&plan, &full);

    std::vector<int> position_of(full.N_total, -1);
    hyle_plan indexed;
    hyle_init_guru(&indexed, 3, 2, 1, 4, 2, HYLE_DIRECT_INDEX);
    for (int p = 0; p < plan.N_total; ++p) position_of[indexed.sparse_to_full[p]] = p;
    hyle_finalize(&indexed);

    for (int k = 0; k < full.N_total; ++k) {
      const cplx want = position_of[k] < 0 ? cplx(0.0) : as_cplx(plan.f_hat)[position_of[k]];
      ASSERT_EQ(as_cplx(full.f_hat)[k], want) << "full index " << k;
    }
    for (int i = 0; i < 3 * 5; ++i) ASSERT_EQ(full.x[i], plan.block_plan->x[i]);

    hyle_trafo_direct(&plan);
    vexa_trafo_direct(&full);
    EXPECT_LT(relative_error(as_cplx(plan.f), as_cplx(full.f), 5), 1e-13);
    vexa_finalize(&full);
    hyle_finalize(&plan);
  }
}

TEST(HyleInit, RefusesTheKaiserBesselWindowWithoutSideEffects) {
  vexa::testing::AllocationCounter counter;
  hyle_plan plan;
  std::memset(&plan, 0x5a, sizeof plan);
  hyle_plan before;
  std::memcpy(&before, &plan, sizeof plan);
  ::testing::internal::CaptureStderr();
  hyle_init(&plan, 2, 4, 100, 6, HYLE_DIRECT_INDEX);
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(message, "\nError in kernel/hyle_init: require GAUSSIAN window function\n");
  EXPECT_EQ(counter.total_allocations(), 0u);
  EXPECT_EQ(std::memcmp(&plan, &before, sizeof plan), 0);
}

}  // namespace
