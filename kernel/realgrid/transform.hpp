// The fast real-grid transforms: deconvolution, the type-I transform of the
// grid and the window step, and their transposes in reverse order.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>

#include "realgrid/direct.hpp"
#include "realgrid/fold.hpp"
#include "realgrid/grid.hpp"
#include "realgrid/gridding.hpp"
#include "realgrid/plan.hpp"
#include "realgrid/rows.hpp"
#include "realgrid/threads.hpp"
#include "util/grid_cell.hpp"
#include "util/plan_tables.hpp"
#include "util/scratch.hpp"
#include "util/thread_pool.hpp"
#include "util/window.hpp"
#include "vexa.h"
#include "vexa/node_schedule.hpp"

namespace vexa::detail::realgrid {

// The fast path needs its FFTW plan (null without CREATE_FFT_PLAN or where
// FFTW refused), a window (m >= 0), at least one stored position per
// dimension, a walk that can turn (P >= 1), every frequency on the grid and
// oversampling (for sigma <= 1 the radicand of phi_hat turns negative).
template <class Grid, class Plan>
bool fast_path_fits(const Plan *p) {
  if (!p->r2r_plan || !p->grid_a || p->d < 1 || p->m < 0) return false;
  for (int t = 0; t < p->d; ++t) {
    if (!(p->sigma[t] > 1.0)) return false;
    const int last = Grid::last_position(p->n[t]);
    if (last < 1 || StoredRange<Grid::odd>::last_stored(last) < StoredRange<Grid::odd>::first)
      return false;
    if (frequency_count<Grid>(p, t) > p->n[t]) return false;
  }
  return true;
}

// Factor of frequency index i (frequency i + first) in dimension t: 1/phi_hat
// from the run's rows, times the module's scale.
template <class Grid, Direction Dir>
double deconvolution_factor(const double *row, int i) {
  const int k = i + Grid::first_frequency;
  return row[i] * (Dir == Direction::trafo ? Grid::trafo_scale(k) : Grid::adjoint_scale(k));
}

// Trafo: g_hat at the frequency's grid position = f_hat * prod_t factor_t.
// Adjoint: f_hat = g_hat at that position * prod_t factor_t. Frequency index i
// of a dimension sits at grid position i (the sine grid stores frequency k at
// k - 1). The product over the leading dimensions is carried down the
// recursion; the last dimension is a contiguous run on both sides.
template <class Grid, Direction Dir, class Plan>
void deconvolve_rows(Plan *p, int t, std::size_t coefficient, std::size_t grid_point,
                     double partial, const int *stride, const int *coefficient_stride,
                     const double *const *rows, int begin, int end) {
  const double *row = rows[t];
  if (t == p->d - 1) {
    double *f_hat = p->f_hat + coefficient;
    double *g_hat = p->g_hat + grid_point;
    for (int i = begin; i < end; ++i) {
      const double factor = partial * deconvolution_factor<Grid, Dir>(row, i);
      if constexpr (Dir == Direction::trafo)
        g_hat[i] = f_hat[i] * factor;
      else
        f_hat[i] = g_hat[i] * factor;
    }
    return;
  }
  for (int i = begin; i < end; ++i)
    deconvolve_rows<Grid, Dir>(p, t + 1,
                               coefficient + static_cast<std::size_t>(i) * coefficient_stride[t],
                               grid_point + static_cast<std::size_t>(i) * stride[t],
                               partial * deconvolution_factor<Grid, Dir>(row, i), stride,
                               coefficient_stride, rows, 0, frequency_count<Grid>(p, t + 1));
}

// With threads the frequencies of dimension 0 are split into ranges; every
// value is one product, the same whoever computes it.
template <class Grid, Direction Dir, class Plan>
void deconvolve(Plan *p) {
  const std::size_t dims = static_cast<std::size_t>(p->d);
  Scratch<int, 256> stride(dims), coefficient_stride(dims);
  Scratch<const double *, 256> rows(dims);
  DeconvolutionRows<RealTables<Grid>> factors(p);
  for (int t = 0; t < p->d; ++t) rows[t] = factors[t];
  grid_strides(p, stride.data());
  int s = 1;
  for (int t = p->d - 1; t >= 0; --t) {
    coefficient_stride[t] = s;
    s *= frequency_count<Grid>(p, t);
  }
  const int count = frequency_count<Grid>(p, 0);
  const int threads = plan_threads(p);
  const int workers = threads ? threads_for_points(threads, static_cast<double>(p->N_total)) : 1;
  const int pieces = workers > 1 ? std::min(count, 4 * workers) : 1;
  run_tasks(pieces, workers, [&](int piece, int) {
    const int begin = static_cast<int>(static_cast<long long>(count) * piece / pieces);
    const int end = static_cast<int>(static_cast<long long>(count) * (piece + 1) / pieces);
    deconvolve_rows<Grid, Dir>(p, 0, 0, 0, 1.0, stride.data(), coefficient_stride.data(),
                               rows.data(), begin, end);
  });
}

// Sets the grid to zero, in blocks over the plan's threads.
template <class Plan>
void clear_grid(const Plan *p, double *g) {
  const std::size_t points = static_cast<std::size_t>(p->n_total);
  const int threads = plan_threads(p);
  const int workers = threads ? threads_for_points(threads, static_cast<double>(points)) : 1;
  run_tasks(workers, workers, [&](int piece, int) {
    const std::size_t begin = points * piece / workers, end = points * (piece + 1) / workers;
    std::memset(g + begin, 0, (end - begin) * sizeof(double));
  });
}

// Multiplies every grid value by prod_t e_t, e_t = 1/2 for interior positions
// of dimension t and 1 at its ends. Powers of two scale exactly, so this
// equals weighting each spread contribution. Rows of dimension 0 are
// independent (with threads, ranges of them run at once); inside a row the
// dimensions after 0 are halved one after the other.
template <class Plan>
void halve_interior(Plan *p, double *g) {
  const int n0 = p->n[0];
  const std::size_t row = static_cast<std::size_t>(p->n_total) / static_cast<std::size_t>(n0);
  auto halve_rows = [&](int begin, int end) {
    for (int i0 = begin; i0 < end; ++i0) {
      double *slab = g + static_cast<std::size_t>(i0) * row;
      if (i0 > 0 && i0 + 1 < n0)
        for (std::size_t i = 0; i < row; ++i) slab[i] *= 0.5;
      std::size_t inner = row, outer = 1;
      for (int t = 1; t < p->d; ++t) {
        const std::size_t length = static_cast<std::size_t>(p->n[t]);
        inner /= length;
        for (std::size_t block = 0; block < outer; ++block) {
          double *part = slab + block * length * inner;
          for (std::size_t i = inner; i + inner < length * inner; ++i) part[i] *= 0.5;
        }
        outer *= length;
      }
    }
  };
  const int threads = plan_threads(p);
  const int workers = threads ? threads_for_points(threads, static_cast<double>(p->n_total)) : 1;
  const int pieces = workers > 1 ? std::min(n0, 4 * workers) : 1;
  run_tasks(pieces, workers, [&](int piece, int) {
    halve_rows(static_cast<int>(static_cast<long long>(n0) * piece / pieces),
               static_cast<int>(static_cast<long long>(n0) * (piece + 1) / pieces));
  });
}

// The window step of one node at a time with the rows of one strategy, Rest
// the dimension when it is 1, 2 or 3 (else 0), on the plan's grid g or on
// `grid` (of the same shape). It holds the scratch of one thread.
template <class Grid, Direction Dir, int Rest, class Rows, class Plan>
class NodeStep {
 public:
  NodeStep(Plan *p, const Rows &rows, double *grid = nullptr)
      : p_(p),
        grid_(grid ? grid : p->g),
        rows_(rows),
        width_(2 * p->m + 2),
        stride_(static_cast<std::size_t>(p->d)),
        last_(static_cast<std::size_t>(p->d)),
        L_(static_cast<std::size_t>(p->d)),
        run_(static_cast<std::size_t>(p->d)),
        row_(static_cast<std::size_t>(p->d) * width_),
        merged_(static_cast<std::size_t>(p->d) * width_),
        signs_(static_cast<std::size_t>(width_)),
        accumulator_(static_cast<std::size_t>(width_)),
        positions_(static_cast<std::size_t>(width_)) {
    grid_strides(p, stride_.data());
    for (int t = 0; t < p->d; ++t) {
      last_[t] = Grid::last_position(p->n[t]);
      L_[t] = period<Grid>(p->n[t]);
    }
  }

  // The memory of node j: its coordinates, sample and table row.
  [[gnu::always_inline]] void prefetch(int j) const {
    __builtin_prefetch(p_->x + static_cast<std::size_t>(j) * p_->d);
    __builtin_prefetch(p_->f + j);
    rows_.prefetch(j);
  }

  void operator()(int j) {
    const int d = p_->d;
    for (int t = 0; t < d; ++t) {
      const NodeWindow node = node_window(p_->x[static_cast<std::size_t>(j) * d + t], L_[t], p_->m);
      // A node with a coordinate that is not finite: NaN forward, nothing
      // added to the adjoint.
      if (!node.finite) {
        if constexpr (Dir == Direction::trafo) p_->f[j] = nan_sample;
        return;
      }
      const std::size_t at = static_cast<std::size_t>(t) * width_;
      const double *w = rows_(j, t, node, row_.data() + at);
      run_[t] = fold_row<Grid::odd>(node.u, last_[t], w, width_, merged_.data() + at,
                                    positions_.data(), signs_.data());
    }
    if constexpr (Dir == Direction::trafo)
      p_->f[j] = gather<Rest>(grid_, run_.data(), stride_.data(), d, accumulator_.data());
    else
      scatter<Rest>(grid_, run_.data(), stride_.data(), d, p_->f[j]);
  }

 private:
  Plan *p_;
  double *grid_;
  const Rows &rows_;
  int width_;
  Scratch<int, 256> stride_, last_, L_;
  Scratch<Run, 256> run_;
  Scratch<double> row_, merged_;
  Scratch<double, 256> signs_, accumulator_;
  Scratch<int, 256> positions_;
};

// Support points (M (2m+2)^d) a colour of tiles should have at least: each
// colour wakes the threads once and waits for the last tile, some tens of
// microseconds (2-d 126^2, m = 8, 10^4 nodes: 49 colours took the adjoint
// on 8 threads from 0.86 ms on one to 3.5).
constexpr double points_per_colour = 1 << 17;

// The adjoint's tiles: the core's tiles of rows of dimension 0
// (node_schedule.hpp) and, where those are too few for sixteen threads (a
// short first dimension) and the support points (`support`) are enough for
// the colours that adds, the same cut of dimension 1 within them. Tile
// r = r0 * second.count + r1 has colour (r0 mod c0) * c1 + r1 mod c1: two
// tiles of one colour are at least c0 tiles apart in dimension 0 or, in the
// same rows, c1 tiles apart in dimension 1, so they share no grid point.
struct AdjointTiles {
  core::Tiles first;
  core::Tiles second;

  AdjointTiles(const int *n, int d, int width, double support)
      : first(core::adjoint_tiles(n[0], width, 1)), second(n[d > 1 ? 1 : 0], 1, 1, 1) {
    constexpr int wanted = 32;
    const int per_first = first.count / first.colours;
    if (d > 1 && per_first < wanted) {
      const int rest = (wanted + per_first - 1) / per_first;
      const core::Tiles cut = core::adjoint_tiles(n[1], width, 1, rest, rest);
      if (support >= static_cast<double>(first.colours) * cut.colours * points_per_colour)
        second = cut;
    }
  }
  int count() const { return first.count * second.count; }
  int colours() const { return first.colours * second.colours; }
  int per_colour() const { return count() / colours(); }
  // Tile q (0 <= q < per_colour) of a colour.
  int tile(int colour, int q) const {
    const int per_second = second.count / second.colours;
    const int r0 = colour / second.colours + first.colours * (q / per_second);
    const int r1 = colour % second.colours + second.colours * (q % per_second);
    return r0 * second.count + r1;
  }
};

// The adjoint's nodes by tile: a node belongs to the tile of the lowest
// rows its folded window covers in the dimensions cut, and it covers at most
// 2m+2 rows from there, the rows of a non-periodic grid (the fold keeps
// every run inside it). Tile r visits nodes()[begin(r) ... begin(r+1)-1],
// in node order. Blocks of nodes find their tiles and count them at once;
// each block then writes its nodes at its places (tile-major, block order).
template <class Grid, class Plan>
class TileBuckets {
 public:
  TileBuckets(const Plan *p, const AdjointTiles &tiles, int threads)
      : begin_(static_cast<std::size_t>(tiles.count()) + 1),
        nodes_(static_cast<std::size_t>(p->M_total)) {
    const int d = p->d, m = p->m, width = 2 * m + 2;
    const bool cut_second = tiles.second.count > 1;
    // The lowest folded row of node j in dimension t, -1 for none.
    auto low = [&](int j, int t) {
      const int n = p->n[t];
      const NodeWindow node =
          node_window(p->x[static_cast<std::size_t>(j) * d + t], period<Grid>(n), m);
      return node.finite ? folded_low<Grid::odd>(node.u, Grid::last_position(n), width) : -1;
    };
    int *nodes = nodes_.data();
    core::bucket_by_tile(
        p->M_total, tiles.count(), threads, begin_.data(),
        [&](int j) {
          // A node outside the grid's reach adds nothing; tile 0 keeps it.
          const int low0 = low(j, 0), low1 = cut_second ? low(j, 1) : 0;
          return low0 < 0 || low1 < 0
                     ? 0
                     : tiles.first.of(low0) * tiles.second.count + tiles.second.of(low1);
        },
        [&](int j, int place) { nodes[place] = j; });
  }

  int begin(int r) const { return begin_.data()[r]; }
  int node(int k) const { return nodes_.data()[k]; }

 private:
  RunBlock<int> begin_;
  RunBlock<int> nodes_;
};

// A grid whose tiles are too few for sixteen threads (short dimensions
// against the window width: 63^3 points with m = 8 gives 9 tiles a colour,
// and 4 to 8 threads ran the adjoint at 2.1 times one) is spread instead by
// a fixed number of node chunks, each in node order into a private copy of
// the grid, the copies then summed point by point in chunk order. A bound on
// the copies' points keeps their memory (here 32 MB) near that of the
// plan's own tables, and the window's support points (M (2m+2)^d) must
// outnumber the copies' four times, so that clearing and summing them stays
// a small part of the step.
constexpr int grid_copies = 16;
constexpr double grid_copy_points = 1 << 22;

inline double support_points(int M, int width, int d) {
  double support = M;
  for (int t = 0; t < d; ++t) support *= width;
  return support;
}

inline bool spread_into_copies(const AdjointTiles &tiles, int n_total, double support) {
  const double copy_points = static_cast<double>(grid_copies) * n_total;
  return tiles.per_colour() < 16 && copy_points <= grid_copy_points && support >= 4 * copy_points;
}

// The window step over all nodes. A plan given no threads walks the nodes in
// order on the caller's thread. With threads the forward splits the node
// order into chunks (every sample is a sum of its own), and the adjoint
// spreads tile by tile: tiles of one colour share no grid row and run at
// once, the colours one after the other, and inside a tile the nodes in
// order, so that every grid point receives its additions in an order fixed
// by the plan alone; or, on small grids, by the private copies above, whose
// order is fixed by the plan too.
template <class Grid, Direction Dir, int Rest, class Rows, class Plan>
void window_step_rows(Plan *p, const Rows &rows) {
  using Step = NodeStep<Grid, Dir, Rest, Rows, Plan>;
  const int M = p->M_total, width = 2 * p->m + 2;
  const int threads = plan_threads(p);
  if (threads == 0) {
    Step step(p, rows);
    for (int j = 0; j < M; ++j) step(j);
    return;
  }
  const int workers = core::threads_for_step(threads, M, width, p->d);
  if constexpr (Dir == Direction::trafo) {
    const core::ForwardChunks chunks = core::forward_chunks(M, workers);
    run_tasks(chunks.count, workers, [&](int c, int) {
      Step step(p, rows);
      for (int j = chunks.start(c); j < chunks.start(c + 1); ++j) step(j);
    });
  } else {
    const double support = support_points(M, width, p->d);
    const AdjointTiles tiles(p->n, p->d, width, support);
    if (spread_into_copies(tiles, p->n_total, support)) {
      const std::size_t points = static_cast<std::size_t>(p->n_total);
      RunBlock<double> copies(grid_copies * points);
      run_tasks(grid_copies, workers, [&](int c, int) {
        double *grid = copies.data() + c * points;
        std::memset(grid, 0, points * sizeof(double));
        Step step(p, rows, grid);
        const int end = static_cast<int>(static_cast<long long>(M) * (c + 1) / grid_copies);
        for (int j = static_cast<int>(static_cast<long long>(M) * c / grid_copies); j < end; ++j)
          step(j);
      });
      const int pieces = 4 * workers;
      run_tasks(pieces, workers, [&](int piece, int) {
        const std::size_t end = points * (piece + 1) / pieces;
        for (std::size_t i = points * piece / pieces; i < end; ++i) {
          double sum = copies.data()[i];
          for (int c = 1; c < grid_copies; ++c) sum += copies.data()[c * points + i];
          p->g[i] = sum;
        }
      });
      return;
    }
    const TileBuckets<Grid, Plan> buckets(p, tiles, workers);
    const int per_colour = tiles.per_colour();
    const core::SpreadOrder order(per_colour, workers);
    for (int colour = 0; colour < tiles.colours(); ++colour)
      run_tasks(per_colour, workers, [&](int i, int) {
        const int r = tiles.tile(colour, order.tile(i));
        // A tile's nodes lie anywhere in the node arrays: their memory is
        // requested a few nodes ahead (the grid rows are the tile's).
        Step step(p, rows);
        const int end = buckets.begin(r + 1);
        for (int k = buckets.begin(r); k < end; ++k) {
          if (k + core::prefetch_distance < end)
            step.prefetch(buckets.node(k + core::prefetch_distance));
          step(buckets.node(k));
        }
      });
  }
}

template <class Grid, Direction Dir, class Rows, class Plan>
void window_step_dimension(Plan *p, const Rows &rows) {
  switch (p->d) {
    case 1:
      window_step_rows<Grid, Dir, 1>(p, rows);
      break;
    case 2:
      window_step_rows<Grid, Dir, 2>(p, rows);
      break;
    case 3:
      window_step_rows<Grid, Dir, 3>(p, rows);
      break;
    default:
      window_step_rows<Grid, Dir, 0>(p, rows);
  }
}

// PRE_FULL_PSI: node j owns the next psi_node_count[j] products and indices.
// A node without entries (the table not filled yet) gets a NaN sample.
template <Direction Dir, class Plan>
void window_step_full(Plan *p) {
  std::size_t e = 0;
  for (int j = 0; j < p->M_total; ++j) {
    const std::size_t end = e + static_cast<std::size_t>(p->psi_node_count[j]);
    if (!finite_node(p->x + static_cast<std::size_t>(j) * p->d, p->d)) {
      if constexpr (Dir == Direction::trafo) p->f[j] = nan_sample;
      e = end;
      continue;
    }
    if constexpr (Dir == Direction::trafo) {
      if (end == e) {
        p->f[j] = nan_sample;
        continue;
      }
      double sum = 0.0;
      for (; e < end; ++e) sum += p->psi[e] * p->g[p->psi_grid_index[e]];
      p->f[j] = sum;
    } else {
      const double value = p->f[j];
      for (; e < end; ++e) p->g[p->psi_grid_index[e]] += p->psi[e] * value;
    }
  }
}

// Rows by the first strategy the flags name, in the order PRE_FULL_PSI,
// PRE_PSI, PRE_FG_PSI, FG_PSI, PRE_LIN_PSI, and the formula when none is set.
template <class Grid, Direction Dir, class Plan>
void window_step(Plan *p) {
  const unsigned int flags = p->flags;
  const int width = 2 * p->m + 2;
  if (flags & PRE_FULL_PSI) {
    window_step_full<Dir>(p);
  } else if (flags & PRE_PSI) {
    window_step_dimension<Grid, Dir>(p, StoredRows{p->psi, p->d, width});
  } else if (flags & (PRE_FG_PSI | FG_PSI)) {
    Scratch<double> exp_table(static_cast<std::size_t>(p->d) * width);
    for (int t = 0; t < p->d; ++t)
      window_factor_table(exp_table.data() + static_cast<std::size_t>(t) * width, width, p->b[t]);
    const FactorisedRows rows{
        (flags & PRE_FG_PSI) ? p->psi : nullptr, exp_table.data(), p->m, width, p->d, p->b};
    window_step_dimension<Grid, Dir>(p, rows);
  } else if (flags & PRE_LIN_PSI) {
    window_step_dimension<Grid, Dir>(p, InterpolatedRows{p->psi, p->K, p->m, width});
  } else {
    window_step_dimension<Grid, Dir>(p, EvaluatedRows{p->m, width, p->b});
  }
}

template <class Grid>
void trafo(typename Grid::plan_type *p) {
  if (!fast_path_fits<Grid>(p)) {
    direct<Grid, Direction::trafo>(p);
    return;
  }
  p->g_hat = p->grid_a;
  p->g = p->grid_b;
  clear_grid(p, p->g_hat);
  deconvolve<Grid, Direction::trafo>(p);
  execute_type_one(p);
  window_step<Grid, Direction::trafo>(p);
}

template <class Grid>
void adjoint(typename Grid::plan_type *p) {
  if (!fast_path_fits<Grid>(p)) {
    direct<Grid, Direction::adjoint>(p);
    return;
  }
  p->g_hat = p->grid_b;
  p->g = p->grid_a;
  clear_grid(p, p->g);
  window_step<Grid, Direction::adjoint>(p);
  if constexpr (Grid::spread_halves_interior) halve_interior(p, p->g);
  execute_type_one(p);
  deconvolve<Grid, Direction::adjoint>(p);
}

}  // namespace vexa::detail::realgrid
