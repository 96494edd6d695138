// Plans with threads: every thread count gives the same bits, forward and
// adjoint, and those are the sums the plan computes without threads up to
// rounding (bit for bit for the 1-d forward on short lines: there only the
// window step is split, and each sample is its own sum; the adjoint's
// additions into a grid point are ordered tile by tile, and the FFT runs in
// pieces of its passes in 2-d and 3-d and of its four steps on long lines). The sizes are large
// enough for the window steps to split their work over the threads asked for.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "util/thread_pool.hpp"
#include "vexa.h"
#include "vexa/node_schedule.hpp"
#include "vexa/plan_threads.hpp"
#include "vexa/split_line_fft.hpp"

namespace {

constexpr unsigned kOwned = ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
constexpr int kThreadCounts[] = {1, 2, 3, 7, 16};

enum class Init { tolerance, guru };

struct ThreadCase {
  const char *name;
  Init init;
  int d;
  int N[3];
  int M;
  unsigned flags;  // beyond kOwned | PRE_PHI_HUT
  double eps;      // tolerance plans; guru plans take m = 4 on twice the grid
};

const ThreadCase kCases[] = {
    {"tolerance_1d_sorted", Init::tolerance, 1, {256}, 300000, SORT_NODES, 1e-9},
    {"tolerance_1d_unsorted", Init::tolerance, 1, {256}, 300000, 0, 1e-9},
    {"tolerance_1d_long_line", Init::tolerance, 1, {40000}, 200000, SORT_NODES, 1e-9},
    {"psi_1d_long_line", Init::guru, 1, {32768}, 200000, PRE_PSI, 0},
    {"tolerance_2d_sorted", Init::tolerance, 2, {32, 48}, 60000, SORT_NODES, 1e-7},
    {"tolerance_2d_unsorted", Init::tolerance, 2, {32, 48}, 60000, 0, 1e-7},
    {"tolerance_3d_sorted", Init::tolerance, 3, {16, 16, 24}, 9000, SORT_NODES, 1e-6},
    {"tolerance_3d_unsorted", Init::tolerance, 3, {16, 16, 24}, 9000, 0, 1e-6},
    {"tolerance_2d_table", Init::tolerance, 2, {32, 32}, 60000, PRE_PSI | SORT_NODES, 1e-7},
    {"psi_1d_unsorted", Init::guru, 1, {128}, 300000, PRE_PSI, 0},
    {"psi_2d_sorted", Init::guru, 2, {32, 32}, 60000, PRE_PSI | SORT_NODES, 0},
    {"psi_2d_unsorted", Init::guru, 2, {32, 32}, 60000, PRE_PSI, 0},
    {"psi_3d_sorted", Init::guru, 3, {16, 16, 16}, 9000, PRE_PSI | SORT_NODES, 0},
    {"psi_3d_unsorted", Init::guru, 3, {16, 16, 16}, 9000, PRE_PSI, 0},
    {"full_psi_2d_sorted", Init::guru, 2, {16, 16}, 20000, PRE_FULL_PSI | SORT_NODES, 0},
    {"full_psi_3d", Init::guru, 3, {8, 8, 8}, 3000, PRE_FULL_PSI, 0},
    {"no_table_1d_sorted", Init::guru, 1, {128}, 300000, SORT_NODES, 0},
    {"no_table_2d_sorted", Init::guru, 2, {32, 32}, 60000, SORT_NODES, 0},
    {"no_table_3d_unsorted", Init::guru, 3, {16, 16, 16}, 9000, 0, 0},
    // A wide window on a coarse grid with few nodes: more than one thread's
    // worth of work in the step, less than one in each of its eight colours.
    {"tolerance_2d_wide_few", Init::tolerance, 2, {64, 64}, 10000, 0, 4e-13},
};

void open_plan(vexa_plan &p, const ThreadCase &c) {
  const unsigned flags = kOwned | PRE_PHI_HUT | c.flags;
  if (c.init == Init::tolerance) {
    ASSERT_EQ(vexa_init_eps(&p, c.d, c.N, c.M, c.eps, flags, FFTW_ESTIMATE), VEXA_EPS_REACHED);
    return;
  }
  int n[3];
  for (int t = 0; t < c.d; ++t) n[t] = 2 * c.N[t];
  vexa_init_guru(&p, c.d, c.N, c.M, n, 4, flags, FFTW_ESTIMATE);
}

void fill(vexa_plan &p, unsigned seed) {
  vexa::testing::fill_uniform(p.x, static_cast<std::size_t>(p.d) * p.M_total, -0.5, 0.5, seed);
  vexa::testing::fill_uniform(&p.f_hat[0][0], 2 * static_cast<std::size_t>(p.N_total), -1.0, 1.0,
                              seed + 1);
  vexa::testing::fill_uniform(&p.f[0][0], 2 * static_cast<std::size_t>(p.M_total), -1.0, 1.0,
                              seed + 2);
}

struct Results {
  std::vector<double> forward;
  std::vector<double> adjoint;
};

// One forward and one adjoint run from the same inputs.
Results run(vexa_plan &p, const std::vector<double> &f_hat, const std::vector<double> &f) {
  Results r;
  std::memcpy(p.f_hat, f_hat.data(), sizeof(double) * f_hat.size());
  vexa_trafo(&p);
  r.forward.assign(&p.f[0][0], &p.f[0][0] + 2 * static_cast<std::size_t>(p.M_total));
  std::memcpy(p.f, f.data(), sizeof(double) * f.size());
  vexa_adjoint(&p);
  r.adjoint.assign(&p.f_hat[0][0], &p.f_hat[0][0] + 2 * static_cast<std::size_t>(p.N_total));
  return r;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

double relative_difference(const std::vector<double> &a, const std::vector<double> &b) {
  double diff = 0.0, norm = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff += (a[i] - b[i]) * (a[i] - b[i]);
    norm += b[i] * b[i];
  }
  return std::sqrt(diff / norm);
}

class CoreThreads : public vexa::testing::LeakCheckedTest,
                    public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(CoreThreads, EveryThreadCountGivesTheSameBits) {
  const ThreadCase &c = GetParam();
  vexa_plan p;
  open_plan(p, c);
  fill(p, 17);
  vexa_precompute_one_psi(&p);
  const std::vector<double> f_hat(&p.f_hat[0][0], &p.f_hat[0][0] + 2 * std::size_t(p.N_total));
  const std::vector<double> f(&p.f[0][0], &p.f[0][0] + 2 * std::size_t(p.M_total));

  const Results serial = run(p, f_hat, f);
  std::vector<Results> threaded;
  bool split_line = false;
  for (int T : kThreadCounts) {
    vexa_set_threads(&p, T);
    EXPECT_EQ(vexa_get_threads(&p), T);
    split_line = vexa::detail::core::threaded_line_fft(&p, false) != nullptr;
    threaded.push_back(run(p, f_hat, f));
  }
  if (std::string(c.name).find("long_line") != std::string::npos) {
    EXPECT_TRUE(split_line) << "a long line's FFT runs in pieces";
  }
  // A second run of the most threads: the same bits again.
  threaded.push_back(run(p, f_hat, f));
  vexa_set_threads(&p, 0);
  EXPECT_EQ(vexa_get_threads(&p), 1);
  EXPECT_EQ(p.threads, nullptr);
  EXPECT_TRUE(same_bits(run(p, f_hat, f).adjoint, serial.adjoint))
      << "a plan whose threads were taken back runs the serial schedule";

  for (std::size_t i = 0; i < threaded.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "run " << i);
    EXPECT_TRUE(same_bits(threaded[i].forward, threaded[0].forward));
    EXPECT_TRUE(same_bits(threaded[i].adjoint, threaded[0].adjoint));
    // In one dimension, on a line too short for the FFT in pieces, the
    // threads change only the window step's split, and the forward's
    // samples are those of one thread.
    if (c.d == 1 && !split_line) {
      EXPECT_TRUE(same_bits(threaded[i].forward, serial.forward));
    }
  }
  EXPECT_LT(relative_difference(threaded[0].forward, serial.forward), 1e-13);
  EXPECT_LT(relative_difference(threaded[0].adjoint, serial.adjoint), 1e-13);
  vexa_finalize(&p);
}

INSTANTIATE_TEST_SUITE_P(Plans, CoreThreads, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The precomputation's sort on threads: the same order as on one thread
// (node indices and keys), for keys of one bucket pass and of more.
TEST(CoreThreadsSort, ThreadedSortGivesTheOrderOfOneThread) {
  vexa::testing::AllocationCounter counter;
  struct SortCase {
    int d;
    int N[3];
    int M;
    unsigned table;
  };
  const SortCase cases[] = {{1, {1 << 16}, 400000, 0},
                            {2, {256, 256}, 300000, 0},
                            {2, {64, 64}, 300000, PRE_PSI},
                            {3, {32, 32, 32}, 300000, 0}};
  for (const SortCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << "d " << c.d << " table " << c.table);
    vexa_plan p;
    ASSERT_EQ(vexa_init_eps(&p, c.d, c.N, c.M, 1e-6, kOwned | PRE_PHI_HUT | SORT_NODES | c.table,
                            FFTW_ESTIMATE),
              VEXA_EPS_REACHED);
    fill(p, 23);
    vexa_precompute_one_psi(&p);
    const std::vector<int> one(p.sorted_index, p.sorted_index + 2 * std::size_t(p.M_total));
    for (int T : {2, 7, 16}) {
      vexa_set_threads(&p, T);
      std::memset(p.sorted_index, 0, sizeof(int) * one.size());
      vexa_precompute_one_psi(&p);
      EXPECT_EQ(std::memcmp(p.sorted_index, one.data(), sizeof(int) * one.size()), 0) << T;
    }
    vexa_finalize(&p);
  }
  EXPECT_EQ(counter.live_blocks(), 0u);
}

// Threaded results equal the exact sums to the plan's accuracy: a split that
// lost or doubled nodes would agree with itself but not with these.
TEST(CoreThreadsAccuracy, ThreadedSumsMatchTheExactSums) {
  vexa::testing::AllocationCounter counter;
  const int N[2] = {16, 16};
  vexa_plan p;
  ASSERT_EQ(vexa_init_eps(&p, 2, N, 15000, 1e-8, kOwned | PRE_PHI_HUT | SORT_NODES, FFTW_ESTIMATE),
            VEXA_EPS_REACHED);
  fill(p, 5);
  vexa_precompute_one_psi(&p);
  vexa_set_threads(&p, 7);
  const std::vector<double> f_hat(&p.f_hat[0][0], &p.f_hat[0][0] + 2 * std::size_t(p.N_total));
  const std::vector<double> f(&p.f[0][0], &p.f[0][0] + 2 * std::size_t(p.M_total));
  const Results r = run(p, f_hat, f);
  const auto forward = vexa::testing::reference_trafo(2, N, p.M_total, p.x, f_hat.data());
  const auto adjoint = vexa::testing::reference_adjoint(2, N, p.M_total, p.x, f.data());
  EXPECT_LT(vexa::testing::relative_l2_error(r.forward.data(), forward), 1e-7);
  EXPECT_LT(vexa::testing::relative_l2_error(r.adjoint.data(), adjoint), 1e-7);
  vexa_finalize(&p);
  EXPECT_EQ(counter.live_blocks(), 0u);
}

// Nodes a caller should not pass (NaN, infinite, far outside the torus) in a
// threaded plan: the same bits for every thread count, NaN samples for the
// non-finite nodes; nodes moved after the precomputation stay inside the
// plan's arrays whatever the count (the sums are then wrong, as documented).
TEST(CoreThreadsMisuse, OddNodesStayInsideAndKeepTheBits) {
  vexa::testing::AllocationCounter counter;
  for (int d : {1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << "d " << d);
    const int N[3] = {16, 16, 8};
    const int M = d == 1 ? 200000 : d == 2 ? 40000 : 6000;
    vexa_plan p;
    ASSERT_EQ(vexa_init_eps(&p, d, N, M, 1e-6, kOwned | PRE_PHI_HUT | SORT_NODES, FFTW_ESTIMATE),
              VEXA_EPS_REACHED);
    fill(p, 11);
    // Beyond 2^53 / n a coordinate's n x - m rounds to n x: such nodes must
    // still be scheduled by the point their support starts at, or two tiles
    // run at once would add into the same rows.
    const double odd[] = {NAN,   INFINITY, -INFINITY, 3.75, -1e9,   0.5,  -0.5,
                          1e300, 1e17,     -3e20,     7e52, -1e200, 5e18, 2.5e30};
    constexpr int odd_count = sizeof odd / sizeof odd[0];
    for (int i = 0; i < 4 * odd_count; ++i)
      p.x[static_cast<std::size_t>(i * 997 % M) * d + i % d] = odd[i % odd_count];
    vexa_precompute_one_psi(&p);
    const std::vector<double> f_hat(&p.f_hat[0][0], &p.f_hat[0][0] + 2 * std::size_t(p.N_total));
    const std::vector<double> f(&p.f[0][0], &p.f[0][0] + 2 * std::size_t(p.M_total));
    vexa_set_threads(&p, 1);
    const Results one = run(p, f_hat, f);
    EXPECT_TRUE(std::isnan(one.forward[0]));
    for (int T : {2, 7, 16}) {
      vexa_set_threads(&p, T);
      const Results r = run(p, f_hat, f);
      EXPECT_TRUE(same_bits(r.forward, one.forward)) << T;
      EXPECT_TRUE(same_bits(r.adjoint, one.adjoint)) << T;
    }
    // Nodes moved after the precomputation: no order matches them.
    for (std::size_t i = 0; i < static_cast<std::size_t>(d) * M; ++i) p.x[i] = -p.x[i] * 0.7;
    for (int T : {1, 16}) {
      vexa_set_threads(&p, T);
      run(p, f_hat, f);
    }
    vexa_finalize(&p);
  }
  EXPECT_EQ(counter.live_blocks(), 0u);
}

// The schedule's geometry: tiles of one colour never share a grid row (for
// every row length and grid that the colouring accepts), the forward chunks
// start on batch boundaries, and the spread order takes every tile of a
// colour once.
TEST(CoreThreadsSchedule, TilesOfOneColourShareNoRow) {
  for (int n0 : {8, 17, 64, 100, 128, 250, 512, 1000, 4096, 1 << 20})
    for (int L : {4, 6, 10, 16, 18, 34})
      for (int quantum : {1, 4}) {
        const auto tiles = vexa::detail::core::adjoint_tiles(n0, L, quantum);
        SCOPED_TRACE(::testing::Message() << n0 << " " << L << " " << quantum);
        ASSERT_EQ(tiles.count % tiles.colours, 0);
        EXPECT_EQ(tiles.bound(0), 0);
        EXPECT_EQ(tiles.bound(tiles.count), n0);
        if (tiles.count == 1) continue;
        for (int r = 0; r < tiles.count; ++r) {
          // Rows a tile's nodes reach (one before its first for the key's
          // rounding), against the first row of the next tile of its colour.
          const int next = r + tiles.colours;
          const int reach_end = tiles.bound(r + 1) + L - 1;
          const int next_start =
              next < tiles.count ? tiles.bound(next) : n0 + tiles.bound(next - tiles.count);
          EXPECT_LE(reach_end, next_start - 1) << r;
          EXPECT_EQ(tiles.bound(r) % quantum, 0);
          for (int row = tiles.bound(r); row < tiles.bound(r + 1); ++row)
            if (tiles.of(row) != r) {
              ADD_FAILURE() << "row " << row << " in tile " << tiles.of(row) << ", not " << r;
              break;
            }
        }
      }
}

// Grid rows that the nodes of tile r reach, as the colouring counts them:
// one before its first (the key's rounding) to L - 1 past its last, wrapped.
std::vector<int> rows_reached(const vexa::detail::core::Tiles &tiles, int r, int L) {
  std::vector<int> rows;
  for (int row = tiles.bound(r) - 1; row <= tiles.bound(r + 1) + L - 2; ++row)
    rows.push_back((row % tiles.n0 + tiles.n0) % tiles.n0);
  return rows;
}

// The tile tasks without a barrier per colour: every task list is a
// permutation of the tiles; a tile waits for every tile of lower colour
// that shares a row with it, for none of higher colour, and only for tiles
// earlier in the list (so that the list cannot stall).
TEST(CoreThreadsSchedule, TileTasksOrderEveryTilePairThatSharesARow) {
  using vexa::detail::core::TileTasks;
  for (int n0 : {8, 17, 64, 100, 250, 512, 1000})
    for (int L : {4, 6, 10, 16, 34})
      for (int quantum : {1, 4})
        for (int threads : {1, 3, 8}) {
          const auto tiles = vexa::detail::core::adjoint_tiles(n0, L, quantum);
          SCOPED_TRACE(::testing::Message() << n0 << " " << L << " " << quantum << " " << threads);
          const TileTasks tasks(tiles, threads);
          ASSERT_EQ(tasks.count(), tiles.count);
          std::vector<int> task_of(tiles.count, -1);
          for (int i = 0; i < tasks.count(); ++i) {
            const int r = tasks.tile(i);
            ASSERT_GE(r, 0);
            ASSERT_LT(r, tiles.count);
            ASSERT_EQ(task_of[r], -1) << "tile " << r << " twice";
            task_of[r] = i;
          }
          std::vector<std::vector<char>> reached(tiles.count, std::vector<char>(n0, 0));
          for (int r = 0; r < tiles.count; ++r)
            for (const int row : rows_reached(tiles, r, L)) reached[r][row] = 1;
          for (int r = 0; r < tiles.count; ++r)
            for (int s = 0; s < tiles.count; ++s) {
              if (r == s) continue;
              bool share = false;
              for (int row = 0; row < n0 && !share; ++row)
                share = reached[r][row] && reached[s][row];
              const int cr = r % tiles.colours, cs = s % tiles.colours;
              if (share) {
                ASSERT_NE(cr, cs) << r << " and " << s << " share a row";
                if (cs < cr) {
                  EXPECT_TRUE(tasks.waits_for(r, s)) << r << " after " << s;
                }
              }
              if (tasks.waits_for(r, s)) {
                EXPECT_LT(cs, cr) << r << " waits for " << s;
                EXPECT_LT(task_of[s], task_of[r]) << r << " waits for a later task " << s;
              }
            }
        }
}

// Run on threads, the tasks add to every row they reach in colour order:
// each row's log of colours never goes down.
TEST(CoreThreadsSchedule, TileTasksOnThreadsKeepTheColourOrderOfEveryRow) {
  using vexa::detail::core::TileTasks;
  for (const auto &grid : {std::pair{1000, 8}, std::pair{250, 14}, std::pair{128, 4}})
    for (int threads : {2, 7, 16}) {
      // Plain names, not structured bindings, since the task below captures L.
      const int n0 = grid.first, L = grid.second;
      const auto tiles = vexa::detail::core::adjoint_tiles(n0, L, 1);
      SCOPED_TRACE(::testing::Message() << n0 << " " << L << " " << threads);
      ASSERT_GT(tiles.colours, 1);
      std::vector<std::vector<int>> log(n0);
      std::mutex guard;
      for (int run = 0; run < 20; ++run) {
        TileTasks tasks(tiles, threads);
        vexa::detail::run_tasks(tasks.count(), threads, [&](int i, int) {
          const int r = tasks.tile(i);
          tasks.wait_for_neighbours(r);
          for (const int row : rows_reached(tiles, r, L)) {
            std::lock_guard<std::mutex> lock(guard);
            log[row].push_back(r % tiles.colours);
          }
          tasks.finish(r);
        });
        for (int row = 0; row < n0; ++row) {
          for (std::size_t k = 1; k < log[row].size(); ++k)
            ASSERT_LE(log[row][k - 1], log[row][k]) << "row " << row << " run " << run;
          log[row].clear();
        }
      }
    }
}

TEST(CoreThreadsSchedule, ColoursWithLittleWorkRunOnTheCaller) {
  using vexa::detail::core::points_per_thread;
  using vexa::detail::core::threads_for_colours;
  using vexa::detail::core::threads_for_step;
  for (int d : {1, 2, 3})
    for (int L : {4, 8, 14})
      for (int M : {100, 10000, 60000, 1000000})
        for (int colours : {1, 3, 5, 8})
          for (int threads : {1, 2, 7, 16}) {
            SCOPED_TRACE(::testing::Message()
                         << d << " " << L << " " << M << " " << colours << " " << threads);
            const double points = M * std::pow(static_cast<double>(L), d);
            const int used = threads_for_colours(threads, M, L, d, colours);
            EXPECT_GE(used, 1);
            EXPECT_LE(used, threads);
            if (points / colours < points_per_thread)
              EXPECT_EQ(used, 1);
            else
              EXPECT_EQ(used, threads_for_step(threads, M, L, d));
          }
  // The case the rule is for: a step worth three threads in eight colours.
  EXPECT_GT(threads_for_step(8, 10000, 14, 2), 1);
  EXPECT_EQ(threads_for_colours(8, 10000, 14, 2, 8), 1);
}

TEST(CoreThreadsSchedule, ChunksAndSpreadOrderCoverEverything) {
  for (int M : {1, 31, 32, 1000, 100000})
    for (int threads : {1, 2, 3, 7, 16}) {
      const auto chunks = vexa::detail::core::forward_chunks(M, threads);
      EXPECT_EQ(chunks.start(0), 0);
      EXPECT_EQ(chunks.start(chunks.count), M);
      for (int c = 0; c < chunks.count; ++c) {
        EXPECT_LE(chunks.start(c), chunks.start(c + 1));
        EXPECT_EQ(chunks.start(c) % vexa::detail::core::chunk_alignment, 0);
      }
    }
  for (int count = 1; count < 130; ++count)
    for (int threads = 1; threads <= 17; ++threads) {
      const vexa::detail::core::SpreadOrder spread(count, threads);
      std::vector<int> taken(count, 0);
      for (int i = 0; i < count; ++i) {
        const int tile = spread.tile(i);
        ASSERT_GE(tile, 0);
        ASSERT_LT(tile, count);
        ++taken[tile];
      }
      for (int t = 0; t < count; ++t) EXPECT_EQ(taken[t], 1) << count << " " << threads << " " << t;
    }
}

// The pool: every index once, on at most the threads asked for; a child
// after fork runs threaded tasks with a pool of its own.
TEST(ThreadPool, RunsEveryIndexOnceOnTheSlotsAsked) {
  for (int threads : {1, 2, 5, 16}) {
    std::vector<int> seen(1000, 0), slot_of(1000, -1);
    vexa::detail::run_tasks(1000, threads, [&](int i, int slot) {
      ++seen[i];
      slot_of[i] = slot;
    });
    for (int i = 0; i < 1000; ++i) {
      EXPECT_EQ(seen[i], 1) << i;
      EXPECT_GE(slot_of[i], 0);
      EXPECT_LT(slot_of[i], threads);
    }
  }
  EXPECT_LT(vexa::detail::pool_workers(), vexa::detail::available_cores());
}

TEST(ThreadPool, NestedCallsComplete) {
  std::vector<int> sums(8, 0);
  vexa::detail::run_tasks(8, 4, [&](int i, int) {
    int local[16] = {};
    vexa::detail::run_tasks(16, 4, [&](int k, int) { local[k] = k + i; });
    for (int v : local) sums[i] += v;
  });
  for (int i = 0; i < 8; ++i) EXPECT_EQ(sums[i], 120 + 16 * i);
}

TEST(ThreadPool, ChildAfterForkRunsThreadedPlans) {
  // Workers exist in the parent before the fork.
  vexa::detail::run_tasks(64, 4, [](int, int) {});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int ok = vexa::detail::pool_workers() == 0;
    std::vector<int> seen(256, 0);
    vexa::detail::run_tasks(256, 4, [&](int i, int) { ++seen[i]; });
    for (int v : seen) ok = ok && v == 1;
    const int N[2] = {16, 16};
    vexa_plan p;
    ok = ok && vexa_init_eps(&p, 2, N, 40000, 1e-6, kOwned | PRE_PHI_HUT | SORT_NODES,
                             FFTW_ESTIMATE) == VEXA_EPS_REACHED;
    fill(p, 3);
    vexa_precompute_one_psi(&p);
    vexa_set_threads(&p, 4);
    vexa_adjoint(&p);
    ok = ok && std::isfinite(p.f_hat[0][0]);
    vexa_finalize(&p);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The line FFT in pieces against FFTW's plan of the whole line: lengths whose
// factors are equal, unequal, with a large power of two (columns 2^k apart)
// and with a block of columns left over at the end of a piece; the same bits
// on every thread count.
TEST(CoreThreadsLineFft, PiecesGiveTheWholeLinesTransform) {
  vexa::testing::AllocationCounter counter;
  for (int n : {65536, 48000, 497664, 2 * 3 * 3 * 17 * 19 * 23, 3 << 20})
    for (int sign : {FFTW_FORWARD, FFTW_BACKWARD}) {
      SCOPED_TRACE(::testing::Message() << n << " " << sign);
      const std::size_t count = static_cast<std::size_t>(n);
      fftw_complex *in = static_cast<fftw_complex *>(vexa_malloc(sizeof(fftw_complex) * count));
      fftw_complex *out = static_cast<fftw_complex *>(vexa_malloc(sizeof(fftw_complex) * count));
      std::vector<double> input(2 * count), whole(2 * count);
      vexa::testing::fill_uniform(input.data(), input.size(), -1.0, 1.0, 3);
      fftw_plan plan = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex *>(input.data()),
                                        reinterpret_cast<fftw_complex *>(whole.data()), sign,
                                        FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
      fftw_execute(plan);
      fftw_destroy_plan(plan);
      vexa::detail::core::SplitLineFft split;
      ASSERT_TRUE(vexa::detail::core::make_split_line_fft(split, n, in, out, sign, FFTW_ESTIMATE));
      std::vector<double> first;
      for (int T : {1, 2, 7}) {
        std::memcpy(in, input.data(), sizeof(fftw_complex) * count);
        vexa::detail::core::execute_split_line_fft(split, T);
        const std::vector<double> result(&out[0][0], &out[0][0] + 2 * count);
        if (first.empty()) first = result;
        EXPECT_TRUE(same_bits(result, first)) << T << " threads";
      }
      EXPECT_LT(relative_difference(first, whole), 1e-14);
      vexa::detail::core::destroy_split_line_fft(split);
      vexa_free(in);
      vexa_free(out);
    }
  EXPECT_EQ(counter.live_blocks(), 0u);
}

}  // namespace
