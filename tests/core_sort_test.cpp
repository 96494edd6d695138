// Radix sorts of (key, node) pairs and the grid-cell order of a plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "allocation_counter.hpp"
#include "util/grid_cell.hpp"
#include "vexa.h"
#include "vexa/node_order.hpp"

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
const SortCase kCases[] = {{1000, 8, 512},      {1000, 8, 3},       {5000, 12, 1 << 13},
                           {5000, 17, 1 << 18}, {3000, 17, 40},     {20000, 26, 1 << 27},
                           {600, 20, 1 << 21},  {4000, 9, 1 << 10}, {1, 5, 64},
                           {0, 10, 1}};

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

struct OrderCase {
  int d;
  int n[4];
  int m;
  int coarse_bits;
  int M;
};

// Key widths from none to 24 bits: the bucket pass only (0 and 6 bits),
// one in-bucket pass (13 ... 22), two (24), a generic dimension (d = 4).
const OrderCase kOrderCases[] = {{1, {1}, 0, 0, 5},
                                 {1, {64}, 2, 0, 500},
                                 {1, {1 << 21}, 3, 0, 20000},
                                 {2, {784, 784}, 4, 2, 20000},
                                 {2, {30, 2048}, 7, 3, 5000},
                                 {2, {4096, 4096}, 5, 0, 20000},
                                 {3, {140, 140, 140}, 3, 0, 20000},
                                 {4, {12, 10, 8, 6}, 1, 1, 3000}};

// A coordinate that a sort can get wrong: on a cell boundary or one step to
// either side of it, the ends of the documented range, a value repeated
// many times (stability), NaN and infinities (key 0), and values outside
// the range (reduced modulo n).
double awkward_coordinate(std::mt19937_64 &generator, int n, int m) {
  std::uniform_real_distribution<double> node(-0.5, 0.5);
  const double x = node(generator);
  const double cell = std::floor(x * n) / n;
  switch (generator() % 16) {
    case 0:
      return cell;
    case 1:
      return std::nextafter(cell, -1.0);
    case 2:
      return std::nextafter(cell, 1.0);
    case 3:
      return -0.5;
    case 4:
      return std::nextafter(0.5, 0.0);
    case 5:
      return static_cast<double>(m) / n;
    case 6:
      return 0.125;
    case 7:
      return std::numeric_limits<double>::quiet_NaN();
    case 8:
      return generator() % 2 ? std::numeric_limits<double>::infinity()
                             : -std::numeric_limits<double>::infinity();
    case 9:
      return generator() % 2 ? 3.7 : -1e300;
    default:
      return x;
  }
}

// The plan's order is the stable sort of the nodes by the documented key,
// and the copy holds every node's coordinates (bit for bit, NaN included)
// at its place in that order. Only the fields the sort reads are set.
TEST(CoreSort, PlanOrderIsTheStableOrderOfTheKeysWithTheNodesCopied) {
  vexa::testing::AllocationCounter counter;
  std::mt19937_64 generator(11);
  for (const OrderCase &c : kOrderCases) {
    SCOPED_TRACE(::testing::Message() << "d " << c.d << " n0 " << c.n[0] << " M " << c.M);
    const std::size_t d = static_cast<std::size_t>(c.d);
    std::vector<double> x(d * c.M);
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = awkward_coordinate(generator, c.n[i % d], c.m);
    int n[4];
    std::copy(c.n, c.n + c.d, n);
    std::vector<int> order(2 * static_cast<std::size_t>(c.M), -1);
    vexa_plan p{};
    p.d = c.d;
    p.M_total = c.M;
    p.n = n;
    p.m = c.m;
    p.x = x.data();
    p.sorted_index = order.data();

    Pairs expected;
    const int blocks = ((c.n[c.d - 1] - 1) >> c.coarse_bits) + 1;
    for (int j = 0; j < c.M; ++j) {
      int key = 0;
      for (int t = 0; t < c.d; ++t) {
        const int cell = vexa::detail::first_support(x[j * d + t], c.n[t], c.m);
        key = t + 1 < c.d ? key * c.n[t] + cell : key * blocks + (cell >> c.coarse_bits);
      }
      expected.insert(expected.end(), {key, j});
    }
    expected = stably_sorted(expected);

    std::vector<double> copy(x.size(), 0.0);
    vexa::detail::sort_plan_nodes(&p, c.coarse_bits, copy.data());
    EXPECT_EQ(order, expected);
    bool copied = true;
    for (int k = 0; k < c.M && k < static_cast<int>(order.size() / 2); ++k) {
      const std::size_t j = static_cast<std::size_t>(order[2 * k + 1]);
      if (j >= static_cast<std::size_t>(c.M)) continue;
      copied = copied && std::memcmp(&copy[k * d], &x[j * d], sizeof(double) * d) == 0;
    }
    EXPECT_TRUE(copied);

    std::fill(order.begin(), order.end(), -1);
    vexa::detail::sort_plan_nodes(&p, c.coarse_bits);
    EXPECT_EQ(order, expected);
  }
  EXPECT_EQ(counter.live_blocks(), 0u);
}

}  // namespace
