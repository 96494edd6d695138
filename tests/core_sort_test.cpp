// Radix sorts of (key, node) pairs and the grid-cell order of a plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "allocation_counter.hpp"
#include "vexa.h"

namespace {

using Pairs = std::vector<int>;
using SortRoutine = void (*)(int, int *, int *, int);

Pairs random_pairs(int n, int key_limit, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> key(0, key_limit - 1);
  Pairs pairs(2 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    pairs[2 * i] = key(generator);
    pairs[2 * i + 1] = i;
  }
  return pairs;
}

// The expected result: pairs ordered by key, equal keys in input order.
Pairs stably_sorted(const Pairs &pairs) {
  std::vector<std::pair<int, int>> v;
  for (size_t i = 0; i < pairs.size(); i += 2) v.emplace_back(pairs[i], pairs[i + 1]);
  std::stable_sort(v.begin(), v.end(), [](auto a, auto b) { return a.first < b.first; });
  Pairs out;
  for (auto [k, j] : v) out.insert(out.end(), {k, j});
  return out;
}

struct SortCase {
  int n;
  int r;  // highest key bit
  int key_limit;
};

// r = 8: one LSD pass (through the scratch and back); 9 ... 17 two passes;
// 26: three. Few distinct keys force long runs of equal keys (stability) and,
// for the MSD variant, buckets above 256 pairs (recursion) or not (insertion).
const SortCase kCases[] = {{1000, 8, 512},      {1000, 8, 3},      {5000, 12, 1 << 13},
                           {5000, 17, 1 << 18}, {3000, 17, 40},    {20000, 26, 1 << 27},
                           {600, 20, 1 << 21},  {4000, 9, 1 << 10}, {1, 5, 64}, {0, 10, 1}};

TEST(CoreSort, BothVariantsSortStablyAndEndInKeys) {
  const SortRoutine routines[] = {vexa_sort_node_indices_radix_lsdf,
                                  vexa_sort_node_indices_radix_msdf};
  for (SortRoutine sort : routines) {
    for (const SortCase &c : kCases) {
      Pairs pairs = random_pairs(c.n, c.key_limit, static_cast<unsigned>(c.n + c.r));
      const Pairs expected = stably_sorted(pairs);
      Pairs scratch(pairs.size() + 1);
      sort(c.n, pairs.data(), scratch.data(), c.r);
      EXPECT_EQ(pairs, expected) << "n " << c.n << " r " << c.r;
    }
  }
}

TEST(CoreSort, LsdWithoutKeyBitsLeavesThePairsAlone) {
  Pairs pairs = {3, 0, 1, 1, 2, 2};
  const Pairs before = pairs;
  Pairs scratch(6);
  vexa_sort_node_indices_radix_lsdf(3, pairs.data(), scratch.data(), -1);
  EXPECT_EQ(pairs, before);
}

// Keys are the row-major index of the first support point, wrapped; nodes in
// one cell keep their order.
TEST(CoreSort, PlanOrderUsesTheWrappedFirstSupportPoint) {
  vexa::testing::AllocationCounter counter;
  vexa_plan p;
  int N[2] = {16, 16}, n[2] = {32, 32};
  vexa_init_guru(&p, 2, N, 4, n, 8, PRE_PSI | SORT_NODES | ALLOC_X | ALLOC_F | ALLOC_F_HAT,
                 FFTW_ESTIMATE);
  const double x[8] = {0.1, 0.2, -0.5, -0.5, 0.1, 0.2, 0.0, 0.49};
  std::copy(x, x + 8, p.x);
  vexa_precompute_psi(&p);
  // (-0.5, -0.5): c = (-16 - 8) mod 32 = 8 in both dimensions.
  // (0.1, 0.2): floor(3.2 - 8) = -5 -> 27, floor(6.4 - 8) = -2 -> 30.
  // (0, 0.49): 24, floor(15.68 - 8) = 7.
  const int expected[8] = {8 * 32 + 8, 1, 24 * 32 + 7, 3, 27 * 32 + 30, 0, 27 * 32 + 30, 2};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p.sorted_index[i], expected[i]) << i;
  vexa_finalize(&p);

  // n_total = 1: no key bits, natural order.
  int one[1] = {1}, n1[1] = {1};
  vexa_init_guru(&p, 1, one, 3, n1, 0, PRE_PSI | SORT_NODES | ALLOC_X | ALLOC_F | ALLOC_F_HAT,
                 FFTW_ESTIMATE);
  for (int j = 0; j < 3; ++j) p.x[j] = 0.3 - 0.2 * j;
  vexa_precompute_psi(&p);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(p.sorted_index[2 * j + 1], j);
  vexa_finalize(&p);
  EXPECT_EQ(counter.live_blocks(), 0u);
}

}  // namespace
