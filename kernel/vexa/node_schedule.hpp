// How the window step of a plan with threads splits its nodes, so that the
// results are bit for bit the same for every thread count.
//
// Forward: every sample is a sum of its own, computed by the same code
// whichever thread runs it, so any split of the node order will do. The
// order is cut into chunks at multiples of the batch of the staged loops
// (32 steps), so that the batches, and the nodes grouped inside them, are
// those of one thread.
//
// Adjoint: samples are added into shared grid points, and floating-point
// addition is not associative: the order of the additions into every grid
// point must not depend on the threads. The grid is cut into tiles of rows
// of dimension 0 (points, in 1-d); a node belongs to the tile of its first
// support row, and its support reaches L - 1 rows past the tile. A tile's
// nodes are spread in node order straight into the grid. Tiles are coloured
// r mod c, with c - 1 tiles of at least ceil(L / (c - 1)) rows between two
// tiles of one colour, so those never share a row (one row to spare: the
// first support row from the sort key's floor(n x - m) may lie one row
// before the one from floor(n x) - m), and the colours run one after the
// other. Every grid point so receives its additions tile by tile in colour
// order and, inside a tile, in node order, whatever thread runs a tile.
// The geometry depends on the plan only. The colours need not wait for each
// other as a whole: only tiles fewer than c apart can share a row, so a
// tile waits for those of its neighbours that have a lower colour
// (TileTasks), which orders every pair of tiles that share a row as the
// colour order does.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "util/grid_cell.hpp"
#include "util/scratch.hpp"
#include "util/thread_pool.hpp"
#include "vexa.h"
#include "vexa/window_pass.hpp"

namespace vexa::detail::core {

// Steps of the node order by which forward chunks start (the staged batch).
inline constexpr int chunk_alignment = 32;

// Support points (M (2m+2)^d) of the window step below which one more
// thread does not pay for waking it: about half a millisecond of work.
inline constexpr double points_per_thread = 1 << 19;

// Threads worth using for a window step of M nodes with rows of L points in
// Dim dimensions when `threads` are allowed.
inline int threads_for_step(int threads, int M, int L, int Dim) {
  double points = M;
  for (int t = 0; t < Dim; ++t) points *= L;
  const double worth = points / points_per_thread;
  return worth < threads ? std::max(1, static_cast<int>(worth)) : threads;
}

// Threads for the adjoint's tiles. A tile waits for its neighbours of lower
// colour: where one colour holds less work than one thread is worth waking
// for, the threads spend the step waiting for each other's tiles, and the
// tiles run on the caller alone (2-d 64^2, M = 10^4, m = 6, eight colours:
// 1.2 times the time of one thread on eight, when the whole step's work
// decided the count and every colour waited for the one before). Which
// thread runs a tile changes no result.
inline int threads_for_colours(int threads, int M, int L, int Dim, int colours) {
  double points = M;
  for (int t = 0; t < Dim; ++t) points *= L;
  if (points / (colours > 1 ? colours : 1) < points_per_thread) return 1;
  return threads_for_step(threads, M, L, Dim);
}

// Steps of the node order that one block of a node pass over the order
// takes at least.
inline constexpr int nodes_per_block = 8192;

// The forward's chunks of steps [0, M): a few per thread, so that uneven
// chunks even out; chunk c starts at chunk_start(c).
struct ForwardChunks {
  int M;
  int count;
  int start(int c) const {
    if (c >= count) return M;
    const long long at = static_cast<long long>(M) * c / count;
    return static_cast<int>(at / chunk_alignment * chunk_alignment);
  }
};

inline ForwardChunks forward_chunks(int M, int threads) {
  const int batches = (M + chunk_alignment - 1) / chunk_alignment;
  return {M, threads <= 1 ? 1 : std::max(1, std::min(4 * threads, batches))};
}

// The adjoint's tiles along dimension 0 of length n0 for rows of L points:
// count tiles (a multiple of colours), tile r covering first rows
// bound(r) ... bound(r + 1) - 1, bounds multiples of `quantum` (the sort's
// blocks of cells in one dimension).
struct Tiles {
  static constexpr int most = 8 * 64;  // colours times tiles per colour, at most
  int n0;
  int count;
  int colours;
  int quantum;
  int bounds[most + 1];

  Tiles(int n0_, int count_, int colours_, int quantum_)
      : n0(n0_), count(count_), colours(colours_), quantum(quantum_) {
    for (int r = 0; r < count; ++r) {
      const long long at = static_cast<long long>(n0) * r / count;
      bounds[r] = static_cast<int>(at / quantum * quantum);
    }
    bounds[count] = n0;
  }
  int bound(int r) const { return bounds[r < count ? r : count]; }
  // The tile of first support row s (0 <= s < n0): the tile of the bounds
  // before rounding to the quantum, then up past the rounded bounds at or
  // below s (rounding only lowers them).
  int of(int s) const {
    int r = static_cast<int>((static_cast<long long>(s + 1) * count - 1) / n0);
    if (r >= count) r = count - 1;
    while (r + 1 < count && bounds[r + 1] <= s) ++r;
    return r;
  }
};

// Tiles enough for sixteen threads where the grid allows: the fewest
// colours that give `wanted` (32) tiles per colour, else the colours that
// give most; at most `most` (64) tiles per colour. A grid too small for two
// colours is one tile.
inline Tiles adjoint_tiles(int n0, int L, int quantum, int wanted = 32, int most = 64) {
  int best_colours = 1, best_per_colour = 0;
  for (int c = 2; c <= 8; ++c) {
    const int height = (L + c - 2) / (c - 1) + quantum - 1;
    const int per_colour = n0 / (c * height);
    if (per_colour > best_per_colour) {
      best_colours = c;
      best_per_colour = per_colour;
    }
    if (per_colour >= wanted) break;
  }
  if (best_per_colour < 1) return Tiles(n0, 1, 1, quantum);
  const int per_colour = std::min(best_per_colour, most);
  return Tiles(n0, best_colours * per_colour, best_colours, quantum);
}

// The order in which the tasks of one colour take its tiles: tasks claimed
// at the same time get tiles far apart (the threads start at `threads`
// evenly spaced tiles and move on to their neighbours). Tiles that run at
// once next to each other cost up to 1.3 times the time per node (2-d,
// 10^6 nodes, 2 threads: 20.6 against 16.5 ms), from the grid lines the
// threads share at their borders. Which thread runs a tile changes no
// result.
struct SpreadOrder {
  int count;
  int span;  // tiles between the starts of two threads
  SpreadOrder(int tiles, int threads)
      : count(tiles), span(threads > 1 ? (tiles + threads - 1) / threads : tiles) {}
  // The tile of task i: the tiles as rows of `span` tiles, one row per
  // thread start, taken column by column (the first tile of every row, then
  // the second, ...), so that every tile is taken once.
  int tile(int i) const {
    const int starts = (count + span - 1) / span;
    // Columns 0 ... full - 1 have a tile in every row, the others one fewer.
    const int full = count - (starts - 1) * span;
    int row, column;
    if (i < full * starts) {
      column = i / starts;
      row = i % starts;
    } else {
      const int rest = i - full * starts;
      column = full + rest / (starts - 1);
      row = rest % (starts - 1);
    }
    return row * span + column;
  }
};

// The adjoint's tiles as one list of tasks: colour by colour, in each the
// spread order. A tile starts once every tile that may share a row with it
// (fewer than c tiles away, around the periodic wrap) and has a lower colour
// is done; no tile waits for the whole colour before it. Tasks are claimed
// in index order and a tile waits only for tiles of lower colour, which
// come earlier in the list and so are done or running: the earliest tile
// not done waits for nothing, and the list always moves on. One barrier per
// colour left up to 12% of the threads' time idle (3-d 128^3, M = 10^7,
// 5 colours of 27 tiles on 8 threads: 3 3/8 tiles a thread, taken as 4).
class TileTasks {
 public:
  TileTasks(const Tiles &tiles, int threads)
      : tiles_(tiles), per_colour_(tiles.count / tiles.colours), spread_(per_colour_, threads) {
    for (int r = 0; r < tiles.count; ++r) done_[r].store(0, std::memory_order_relaxed);
  }
  int count() const { return tiles_.count; }
  // The tile of task i.
  int tile(int i) const { return i / per_colour_ + spread_.tile(i % per_colour_) * tiles_.colours; }
  // Whether tile r starts after tile s: s is fewer than c tiles away from r
  // either way round the wrap, and of lower colour.
  bool waits_for(int r, int s) const {
    const int c = tiles_.colours, count = tiles_.count;
    const int apart = std::min((r - s + count) % count, (s - r + count) % count);
    return apart > 0 && apart < c && s % c < r % c;
  }
  // Waits (asleep, not spinning) for the tiles r waits for.
  void wait_for_neighbours(int r) const {
    const int c = tiles_.colours, count = tiles_.count;
    for (int k = 1; k < c; ++k)
      for (const int s : {(r + k) % count, ((r - k) % count + count) % count})
        if (waits_for(r, s)) done_[s].wait(0, std::memory_order_acquire);
  }
  void finish(int r) {
    done_[r].store(1, std::memory_order_release);
    done_[r].notify_all();
  }

 private:
  const Tiles &tiles_;
  int per_colour_;
  SpreadOrder spread_;
  std::atomic<int> done_[Tiles::most];
};

// First support row of a node along dimension 0, as the sort key has it.
inline int first_row(double x, int n0, int m) {
  return first_support(x, n0, m);
}

// Where the tiles' nodes are: tile r visits steps begin[r] ... begin[r+1]-1
// of `order` (pairs, as sorted_index). A grid-cell order is cut where the
// tiles change (a binary search per tile); any other order is bucketed by
// tile into memory of the run, stably, so that inside a tile the nodes keep
// their order.
// Steps 0 ... M-1 bucketed by tile (C tiles): begin[r] ... begin[r+1]-1 are
// the places of tile r's steps, in step order. Blocks of steps find their
// tiles (tile_of(k)) and count them at once; each block then hands its steps
// their places (put(k, place)), tile-major and in block order, so the result
// is the same for every thread count. begin holds C + 1 entries.
template <typename TileOf, typename Put>
void bucket_by_tile(int M, int C, int threads, int *begin, TileOf tile_of, Put put) {
  const int blocks = std::max(1, std::min(4 * threads, M / nodes_per_block));
  RunBlock<int> counts(static_cast<std::size_t>(blocks) * C);
  RunBlock<int> tile_of_step(static_cast<std::size_t>(M));
  auto block_start = [&](int b) {
    return static_cast<int>(static_cast<long long>(M) * b / blocks);
  };
  run_tasks(blocks, threads, [&](int b, int) {
    int *count = counts.data() + static_cast<std::size_t>(b) * C;
    std::fill(count, count + C, 0);
    for (int k = block_start(b); k < block_start(b + 1); ++k) {
      const int r = tile_of(k);
      tile_of_step.data()[k] = r;
      ++count[r];
    }
  });
  int at = 0;
  for (int r = 0; r < C; ++r) {
    begin[r] = at;
    for (int b = 0; b < blocks; ++b) {
      int &count = counts.data()[static_cast<std::size_t>(b) * C + r];
      const int size = count;
      count = at;  // the block's next place for tile r
      at += size;
    }
  }
  begin[C] = M;
  run_tasks(blocks, threads, [&](int b, int) {
    int *next = counts.data() + static_cast<std::size_t>(b) * C;
    for (int k = block_start(b); k < block_start(b + 1); ++k)
      put(k, next[tile_of_step.data()[k]]++);
  });
}

template <int Dim>
class TileNodes {
 public:
  TileNodes(const Pass<Dim> &pass, const Tiles &tiles, int threads)
      : begin_(static_cast<std::size_t>(tiles.count) + 1),
        pairs_(pass.banded ? 0 : 2 * static_cast<std::size_t>(pass.p->M_total)) {
    const vexa_plan *p = pass.p;
    const int M = p->M_total, m = p->m, n0 = pass.n[0];
    int *begin = begin_.data();
    auto row_at = [&](int k) {
      const double x = pass.in_order ? pass.in_order[static_cast<std::size_t>(k) * Dim]
                                     : p->x[static_cast<std::size_t>(node_at(pass, k)) * Dim];
      return first_row(x, n0, m);
    };
    if (pass.banded) {
      order_ = pass.order;
      begin[0] = 0;
      for (int r = 1; r <= tiles.count; ++r) {
        // The first step whose tile is r or later.
        int low = begin[r - 1], high = M;
        if (r < tiles.count)
          while (low < high) {
            const int mid = low + (high - low) / 2;
            if (tiles.of(row_at(mid)) < r)
              low = mid + 1;
            else
              high = mid;
          }
        begin[r] = r < tiles.count ? low : M;
      }
      return;
    }
    bucket(pass, tiles, threads, row_at);
  }

  const int *order() const { return order_; }
  int begin(int r) const { return begin_.data()[r]; }

 private:
  // Per block of steps, the count of every tile; then each block writes its
  // nodes at its tiles' places (tile-major, block order), in parallel.
  template <typename RowAt>
  void bucket(const Pass<Dim> &pass, const Tiles &tiles, int threads, RowAt row_at) {
    int *pairs = pairs_.data();
    bucket_by_tile(
        pass.p->M_total, tiles.count, threads, begin_.data(),
        [&](int k) { return tiles.of(row_at(k)); },
        [&](int k, int place) {
          pairs[2 * static_cast<std::size_t>(place)] = 0;
          pairs[2 * static_cast<std::size_t>(place) + 1] = node_at(pass, k);
        });
    order_ = pairs;
  }

  RunBlock<int> begin_;
  RunBlock<int> pairs_;
  const int *order_ = nullptr;
};

}  // namespace vexa::detail::core
