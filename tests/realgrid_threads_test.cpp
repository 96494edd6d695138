// Cosine and sine plans given threads: every thread count gives the same
// bits, forward and adjoint, for every dimension, window strategy, in-place
// and out-of-place grid, node order, plan kind and way of splitting the
// adjoint (tiles of one or two dimensions, private grid copies); the result agrees with
// the plan given no threads to rounding, and a plan given its caller's
// thread back computes exactly what it did before it had threads. Sizes
// large enough for the window step, the type-I transform and the
// deconvolution to split over several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "realgrid/transform.hpp"
#include "reference.hpp"
#include "vexa.h"
#include "vexa.hpp"

namespace {

using vexa::testing::fill_uniform;

constexpr int kThreadCounts[] = {1, 2, 3, 7, 16};
constexpr unsigned kOwned = ALLOC_X | ALLOC_F_HAT | ALLOC_F | CREATE_FFT_PLAN;

struct Cosine {
  using Plan = melv_plan;
  static constexpr const char *name = "cosine";
  // n - 1 = 2N: the period of the grid is four times the bandwidth.
  static int length(int N) { return 2 * N + 1; }
  static int init_eps(Plan *p, int d, const int *N, int M, double eps, unsigned flags) {
    return melv_init_eps(p, d, N, M, eps, flags, FFTW_ESTIMATE);
  }
  static void init_guru(Plan *p, int d, const int *N, int M, const int *n, int m, unsigned f) {
    melv_init_guru(p, d, N, M, n, m, f, FFTW_ESTIMATE);
  }
  static void precompute(Plan *p) { melv_precompute_one_psi(p); }
  static void trafo(Plan *p) { melv_trafo(p); }
  static void adjoint(Plan *p) { melv_adjoint(p); }
  static void set_threads(Plan *p, int T) { melv_set_threads(p, T); }
  static int get_threads(const Plan *p) { return melv_get_threads(p); }
  static void finalize(Plan *p) { melv_finalize(p); }
};

struct Sine {
  using Plan = dorn_plan;
  static constexpr const char *name = "sine";
  static int length(int N) { return 2 * N - 1; }
  static int init_eps(Plan *p, int d, const int *N, int M, double eps, unsigned flags) {
    return dorn_init_eps(p, d, N, M, eps, flags, FFTW_ESTIMATE);
  }
  static void init_guru(Plan *p, int d, const int *N, int M, const int *n, int m, unsigned f) {
    dorn_init_guru(p, d, N, M, n, m, f, FFTW_ESTIMATE);
  }
  static void precompute(Plan *p) { dorn_precompute_one_psi(p); }
  static void trafo(Plan *p) { dorn_trafo(p); }
  static void adjoint(Plan *p) { dorn_adjoint(p); }
  static void set_threads(Plan *p, int T) { dorn_set_threads(p, T); }
  static int get_threads(const Plan *p) { return dorn_get_threads(p); }
  static void finalize(Plan *p) { dorn_finalize(p); }
};

// eps > 0: the tolerance init with these flags; else the guru init with
// cut-off m and the grid lengths of the family.
struct Case {
  const char *name;
  int d;
  int N[3];
  int M;
  double eps;
  int m;
  unsigned flags;
  bool sorted;  // nodes ascending in their first coordinate
};

const Case kCases[] = {
    {"d1_tolerance_psi",
     1,
     {4096},
     200000,
     1e-9,
     0,
     PRE_PHI_HUT | PRE_PSI | OUT_OF_PLACE_FFT,
     false},
    {"d1_guru_formula_in_place_sorted", 1, {2048}, 150000, 0.0, 6, 0U, true},
    {"d2_tolerance_psi",
     2,
     {128, 96},
     20000,
     1e-9,
     0,
     PRE_PHI_HUT | PRE_PSI | OUT_OF_PLACE_FFT,
     false},
    {"d2_guru_lin_psi_in_place_sorted", 2, {128, 128}, 20000, 0.0, 5, PRE_LIN_PSI, true},
    {"d2_guru_fg_psi", 2, {64, 160}, 20000, 0.0, 6, PRE_FG_PSI | OUT_OF_PLACE_FFT, false},
    {"d2_guru_full_psi", 2, {64, 64}, 5000, 0.0, 4, PRE_FULL_PSI | OUT_OF_PLACE_FFT, false},
    {"d3_tolerance_psi",
     3,
     {24, 20, 28},
     4000,
     1e-6,
     0,
     PRE_PHI_HUT | PRE_PSI | OUT_OF_PLACE_FFT,
     false},
    {"d3_guru_formula_in_place_sorted", 3, {24, 24, 24}, 4000, 0.0, 4, PRE_PHI_HUT, true},
    // Grids too short for enough tiles, with nodes enough to spread into
    // private copies of the grid.
    {"d2_guru_psi_small_grid", 2, {32, 32}, 20000, 0.0, 6, PRE_PSI | OUT_OF_PLACE_FFT, false},
    {"d3_guru_psi_small_grid", 3, {16, 16, 16}, 3000, 0.0, 6, PRE_PSI | OUT_OF_PLACE_FFT, false},
};

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// Relative l2 distance over the entries finite in both; entries finite in
// one only count as a mismatch (infinite distance).
double distance(const std::vector<double> &a, const std::vector<double> &b) {
  double diff = 0.0, norm = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isfinite(a[i]) != std::isfinite(b[i])) return INFINITY;
    if (!std::isfinite(a[i])) continue;
    diff += (a[i] - b[i]) * (a[i] - b[i]);
    norm += b[i] * b[i];
  }
  return std::sqrt(diff / norm);
}

template <class Family>
void check_thread_counts(const Case &c) {
  using Plan = typename Family::Plan;
  SCOPED_TRACE(std::string(Family::name) + " " + c.name);
  Plan p;
  if (c.eps > 0.0) {
    ASSERT_EQ(Family::init_eps(&p, c.d, c.N, c.M, c.eps, kOwned | c.flags), VEXA_EPS_REACHED);
  } else {
    int n[3];
    for (int t = 0; t < c.d; ++t) n[t] = Family::length(c.N[t]);
    Family::init_guru(&p, c.d, c.N, c.M, n, c.m, kOwned | c.flags);
  }
  const std::size_t nodes = static_cast<std::size_t>(c.M);
  fill_uniform(p.x, nodes * c.d, 0.0, 0.5, 11);
  if (c.sorted) {
    std::vector<double> first(nodes);
    for (std::size_t j = 0; j < nodes; ++j) first[j] = p.x[j * c.d];
    std::sort(first.begin(), first.end());
    for (std::size_t j = 0; j < nodes; ++j) p.x[j * c.d] = first[j];
  }
  // A coordinate that is not finite and one outside [0, 1/2) (folded by the
  // periodic extension) take the same path on every thread.
  p.x[5 * c.d] = NAN;
  p.x[9 * c.d + c.d - 1] = 3.7;
  Family::precompute(&p);
  std::vector<double> coefficients(static_cast<std::size_t>(p.N_total));
  fill_uniform(coefficients.data(), coefficients.size(), -1.0, 1.0, 12);
  std::vector<double> samples(nodes);
  fill_uniform(samples.data(), samples.size(), -1.0, 1.0, 13);
  auto run = [&] {
    std::copy(coefficients.begin(), coefficients.end(), p.f_hat);
    Family::trafo(&p);
    std::vector<double> out(p.f, p.f + nodes);
    std::copy(samples.begin(), samples.end(), p.f);
    Family::adjoint(&p);
    out.insert(out.end(), p.f_hat, p.f_hat + p.N_total);
    return out;
  };

  EXPECT_EQ(Family::get_threads(&p), 1);
  const std::vector<double> serial = run();
  EXPECT_TRUE(std::isnan(serial[5]));
  std::vector<std::vector<double>> threaded;
  for (int T : kThreadCounts) {
    Family::set_threads(&p, T);
    EXPECT_EQ(Family::get_threads(&p), T);
    threaded.push_back(run());
  }
  for (std::size_t i = 0; i < threaded.size(); ++i)
    EXPECT_TRUE(same_bits(threaded[i], threaded[0])) << "threads " << kThreadCounts[i];
  EXPECT_LT(distance(threaded[0], serial), 1e-13)
      << "threaded and serial runs compute the same sums";
  // Back on its caller's thread the plan runs the serial schedule again.
  Family::set_threads(&p, 0);
  EXPECT_EQ(Family::get_threads(&p), 1);
  EXPECT_TRUE(same_bits(run(), serial));
  Family::finalize(&p);
}

class RealGridThreads : public vexa::testing::LeakCheckedTest,
                        public ::testing::WithParamInterface<Case> {};

TEST_P(RealGridThreads, CosineGivesTheSameBitsOnEveryThreadCount) {
  check_thread_counts<Cosine>(GetParam());
}

TEST_P(RealGridThreads, SineGivesTheSameBitsOnEveryThreadCount) {
  check_thread_counts<Sine>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, RealGridThreads, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The adjoint's tiles: every tile is one task of one colour, and two tiles
// of one colour share no grid point, with the rows a node of the tile
// covers (from its first row in each dimension cut, 2m+2 rows on) taken as
// the tile's reach.
TEST(RealGridThreadsTiles, TilesOfOneColourShareNoGridPoint) {
  using vexa::detail::realgrid::AdjointTiles;
  for (int d : {1, 2, 3})
    for (int n0 : {5, 33, 63, 129, 257, 1000, 8193})
      for (int n1 : {7, 63, 321})
        for (int width : {4, 14, 18}) {
          const int n[3] = {n0, n1, 9};
          const AdjointTiles tiles(n, d, width, 1e12);
          SCOPED_TRACE(::testing::Message() << d << " " << n0 << " " << n1 << " " << width);
          ASSERT_EQ(tiles.count() % tiles.colours(), 0);
          if (d == 1) {
            EXPECT_EQ(tiles.second.count, 1);
          }
          std::vector<int> taken(static_cast<std::size_t>(tiles.count()), 0);
          for (int colour = 0; colour < tiles.colours(); ++colour) {
            // Reach of every tile of the colour: [lo, hi) in dimensions 0 and 1.
            std::vector<std::array<int, 4>> reach;
            for (int q = 0; q < tiles.per_colour(); ++q) {
              const int r = tiles.tile(colour, q);
              ASSERT_GE(r, 0);
              ASSERT_LT(r, tiles.count());
              ++taken[static_cast<std::size_t>(r)];
              const int r0 = r / tiles.second.count, r1 = r % tiles.second.count;
              const bool cut = tiles.second.count > 1;
              reach.push_back({tiles.first.bound(r0), tiles.first.bound(r0 + 1) - 1 + width,
                               cut ? tiles.second.bound(r1) : 0,
                               cut ? tiles.second.bound(r1 + 1) - 1 + width : 1});
            }
            for (std::size_t a = 0; a < reach.size(); ++a)
              for (std::size_t b = a + 1; b < reach.size(); ++b) {
                const bool apart0 = reach[a][1] <= reach[b][0] || reach[b][1] <= reach[a][0];
                const bool apart1 = reach[a][3] <= reach[b][2] || reach[b][3] <= reach[a][2];
                EXPECT_TRUE(apart0 || apart1) << "colour " << colour;
              }
          }
          for (int count : taken) EXPECT_EQ(count, 1);
        }
}

// The accessors accept a null plan, finalize releases the threads of a plan
// that still has them, and a plan without nodes has an adjoint of zeros.
TEST(RealGridThreadsApi, NullPlansAndFinalizeWithThreads) {
  EXPECT_EQ(melv_get_threads(nullptr), 1);
  EXPECT_EQ(dorn_get_threads(nullptr), 1);
  melv_set_threads(nullptr, 4);
  dorn_set_threads(nullptr, 4);
  vexa::testing::AllocationCounter counter;
  {
    melv_plan p;
    const int N[2] = {160, 160};
    melv_init_2d(&p, N[0], N[1], 100);
    melv_set_threads(&p, 3);
    melv_set_threads(&p, 5);  // a second count reuses the record
    EXPECT_EQ(melv_get_threads(&p), 5);
    melv_finalize(&p);
    EXPECT_EQ(p.threads, nullptr);
    melv_finalize(&p);
    // A plan without nodes runs its threaded steps on nothing.
    for (int d = 1; d <= 3; ++d) {
      const int sizes[3] = {300, 300, 40};
      dorn_plan q;
      dorn_init(&q, d, sizes, 0);
      dorn_set_threads(&q, 4);
      dorn_precompute_one_psi(&q);
      for (int i = 0; i < q.N_total; ++i) q.f_hat[i] = 1.0;
      dorn_adjoint(&q);
      for (int i = 0; i < q.N_total; ++i) ASSERT_EQ(q.f_hat[i], 0.0) << d;
      dorn_trafo(&q);
      dorn_finalize(&q);
    }
  }
  EXPECT_EQ(counter.live_blocks(), 0U);
}

// The C++ owners give their record the threads: the owner's results are
// those of the C plan with the same count.
TEST(RealGridThreadsApi, OwnersSetTheThreadsOfTheirRecord) {
  const int N = 4096, M = 200000;
  std::vector<double> x(M), coefficients(N);
  fill_uniform(x.data(), x.size(), 0.0, 0.5, 31);
  fill_uniform(coefficients.data(), coefficients.size(), -1.0, 1.0, 32);
  auto forward = [&](auto &plan) {
    std::copy(x.begin(), x.end(), plan.x().begin());
    plan.precompute();
    std::copy(coefficients.begin(), coefficients.end(), plan.f_hat().begin());
    plan.trafo();
    return std::vector<double>(plan.f().begin(), plan.f().end());
  };
  vexa::CosinePlan serial({N}, M);
  vexa::CosinePlan threaded({N}, M);
  EXPECT_EQ(threaded.threads(), 1);
  threaded.set_threads(7);
  EXPECT_EQ(threaded.threads(), 7);
  const std::vector<double> seven = forward(threaded);
  threaded.set_threads(2);
  EXPECT_TRUE(same_bits(forward(threaded), seven));
  EXPECT_LT(distance(seven, forward(serial)), 1e-13);
  vexa::SinePlan sine({N}, M);
  sine.set_threads(3);
  EXPECT_EQ(sine.threads(), 3);
}

}  // namespace
