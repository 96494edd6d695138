// The Kaiser-Bessel window, its transform, and the window tables that the
// precompute routines store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "allocation_counter.hpp"
#include "util/window.hpp"
#include "vexa.h"

namespace {

using vexa::testing::LeakCheckedTest;

// Each expected value comes from one branch of the formula in z = m² - (n x)²: hyperbolic sine for
// z > 0, the limit b/pi at z = 0, and sine for z < 0.
TEST(CoreWindow, DocumentedValues) {
  // n is a power of two, so m / 64.0 = 0.125 is exact and n x gives back 8 without rounding; the z
  // = 0 check relies on this.
  const int m = 8, n = 64;
  const double b = 1.5 * M_PI;
  using vexa::detail::window_phi;
  EXPECT_DOUBLE_EQ(window_phi(0.0, n, m, b), std::sinh(b * m) / (m * M_PI));
  EXPECT_DOUBLE_EQ(window_phi(m / 64.0, n, m, b), b / M_PI);  // z = 0 exactly
  // One grid step past the cut-off z = 64 - 81 = -17, so the root of -z is sqrt(2m + 1) =
  // sqrt(17).
  const double r = std::sqrt(2.0 * m + 1);
  EXPECT_NEAR(window_phi(-(m + 1) / 64.0, n, m, b), std::sin(b * r) / (M_PI * r), 1e-15);
  // Continuous across z = 0 (the branches are one analytic function).
  EXPECT_NEAR(window_phi((m - 1e-9) / 64.0, n, m, b), b / M_PI, 1e-7);
  EXPECT_NEAR(window_phi((m + 1e-9) / 64.0, n, m, b), b / M_PI, 1e-7);
  // At frequency 0 the transform reduces to I0(m b), here 8 * 1.5 pi = 12 pi.
  EXPECT_EQ(vexa::detail::window_phi_hat(0, 32, 8, b), vexa_bessel_i0(12 * M_PI));
  EXPECT_STREQ(vexa_get_window_name(), "kaiserbessel");
}

TEST(CoreWindow, FactorTableIsTheGaussianPowers) {
  double E[18];
  const double b = 1.5 * M_PI;
  vexa::detail::window_factor_table(E, 18, b);
  // The ratio is compared, not the difference: at i = 17 the power is about exp(-61), which an
  // absolute tolerance would accept even if it were zero.
  for (int i = 0; i < 18; ++i) EXPECT_NEAR(E[i] / std::exp(-i * i / b), 1.0, 1e-13) << i;
}

class CorePrecompute : public LeakCheckedTest {};

TEST_F(CorePrecompute, StoredRowsAreWindowValuesAtTheSupportPoints) {
  vexa_plan p;
  int N[2] = {16, 8};
  vexa_init(&p, 2, N, 3);
  const double x[6] = {-0.5, 0.3, 0.123, -0.25, 0.49, 0.0};
  std::memcpy(p.x, x, sizeof x);
  vexa_precompute_one_psi(&p);
  // A row has 2m + 2 entries, 18 for the cut-off 8 used below; rows follow each other by node,
  // then by dimension.
  const int L = 18;
  for (int j = 0; j < 3; ++j)
    for (int t = 0; t < 2; ++t) {
      // First support point, m cells below the cell of the node. Entry 8 is therefore the grid
      // point at or just below the node, near the peak, and it scales the tolerance.
      const int u = static_cast<int>(std::floor(p.n[t] * x[2 * j + t])) - 8;
      for (int i = 0; i < L; ++i)
        EXPECT_NEAR(
            p.psi[(j * 2 + t) * L + i],
            vexa::detail::window_phi(x[2 * j + t] - double(u + i) / p.n[t], p.n[t], 8, p.b[t]),
            1e-12 * p.psi[(j * 2 + t) * L + 8]);
    }
  vexa_finalize(&p);
}

TEST_F(CorePrecompute, FullProductsOfANodeAtTheCornerStartAtTheWrappedCell) {
  vexa_plan p;
  int N[2] = {8, 16}, n[2] = {16, 32};
  vexa_init_guru(&p, 2, N, 2, n, 2, PRE_FULL_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT, 0);
  p.x[0] = p.x[1] = -0.5;
  p.x[2] = 0.1;
  p.x[3] = 0.0;
  vexa_precompute_full_psi(&p);
  // With m = 2 a row has 6 entries, so a node in two dimensions has 6 * 6 = 36 products.
  EXPECT_EQ(p.psi_node_count[0], 36);
  EXPECT_EQ(p.psi_node_count[1], 36);
  // u = -n/2 - 2 wraps to n/2 - 2.
  EXPECT_EQ(p.psi_grid_index[0], 6 * 32 + 14);
  // Last dimension fastest.
  EXPECT_EQ(p.psi_grid_index[1], 6 * 32 + 15);
  // Six entries exhaust the last dimension, then the first one steps from grid row 6 to row 7.
  EXPECT_EQ(p.psi_grid_index[6], 7 * 32 + 14);
  // Node (0.1, 0): u = (-1, -2); its line support wraps from 30 to 3.
  EXPECT_EQ(p.psi_grid_index[36], 15 * 32 + 30);
  EXPECT_EQ(p.psi_grid_index[38], 15 * 32 + 0);
  EXPECT_EQ(p.psi_grid_index[41], 15 * 32 + 3);
  // Products of the two rows.
  const double w0 = vexa::detail::window_from_distance(2.0, 2, p.b[0]);
  // The corner node lies on a grid point in both dimensions, so the first entry of either row is
  // exactly m = 2 cells away.
  const double w1 = vexa::detail::window_from_distance(2.0, 2, p.b[1]);
  EXPECT_DOUBLE_EQ(p.psi[0], w0 * w1);
  vexa_finalize(&p);
}

TEST_F(CorePrecompute, InterpolationTableHoldsTheWindowAtItsKnots) {
  vexa_plan p;
  int N[1] = {16}, n[1] = {32};
  // The table spans distances 0 to m + 2 = 5 with 64 intervals per grid cell, so index j stands
  // for distance j / 64.
  const int m = 3, K = 5 * 64;
  vexa_init_lin(&p, 1, N, 4, n, m, K, PRE_LIN_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT, 0);
  vexa_precompute_one_psi(&p);
  for (int j = 0; j <= K; j += 64)  // whole grid distances 0 ... m+2
    EXPECT_DOUBLE_EQ(p.psi[j], vexa::detail::window_from_distance(j / 64.0, m, p.b[0]));
  // A node at a knot gets the window exactly from the table.
  double row[8], exact[8];
  // The offset 0.25 is 16 table steps, so the distances 3.25 - i all fall on knots and linear
  // interpolation adds no error of its own.
  vexa::detail::window_row_interpolated(row, p.psi, 3.0 + 0.25, K, m, 8);
  for (int i = 0; i < 8; ++i) exact[i] = vexa::detail::window_from_distance(3.25 - i, m, p.b[0]);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(row[i], exact[i], 1e-12 * exact[3]) << i;
  vexa_finalize(&p);
}

TEST_F(CorePrecompute, WithoutWindowFlagsNothingIsComputedOrSorted) {
  vexa_plan p;
  int N[2] = {8, 8}, n[2] = {16, 16};
  vexa_init_guru(&p, 2, N, 2, n, 2, SORT_NODES | ALLOC_X | ALLOC_F | ALLOC_F_HAT, 0);
  p.x[0] = p.x[1] = 0.2;
  p.x[2] = p.x[3] = -0.2;
  // With two nodes, 7 cannot be a node number, so a sort that ran would be bound to change these
  // entries.
  const int sentinel[4] = {7, 7, 7, 7};
  std::memcpy(p.sorted_index, sentinel, sizeof sentinel);
  vexa_precompute_one_psi(&p);
  EXPECT_EQ(std::memcmp(p.sorted_index, sentinel, sizeof sentinel), 0);
  EXPECT_EQ(p.psi, nullptr);
  vexa_finalize(&p);
}

}  // namespace
