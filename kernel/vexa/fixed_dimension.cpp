// The fast transform in one, two and three dimensions.
//
// Same operator as the general code (step D, FFT, window step), but the
// window step runs over whole grid lines of the last dimension: for every
// node the (2m+2)^(d-1) lines of its support are visited with dimension 0
// outermost, and on each line the one or two contiguous runs are summed
// (forward) or updated (adjoint) with vector loads. The weight of a line is
// the product of the rows of the outer dimensions; the row of the last
// dimension weights the points inside the line. Line indices of the outer
// dimensions wrap with one compare per line, never a modulo per point.
//
// The loops are instantiated for the row lengths 2m+2 of m = 1 ... 8, so the
// runs unroll completely; other m take the same code with a runtime length.
//
// This file chooses the path of a run; the pieces live next to it:
//   window_pass.hpp   what a run reads from the plan, the node order
//   grid_lines.hpp    sums and updates along one grid line
//   column_sums.hpp   forward sums column by column, and plane by plane
//   node_kernels.hpp  one node straight on the grid
//   slab_ring.hpp     the band of sorted nodes in a ring of slabs
//   band_loop.hpp     sorted nodes through the ring
//   staged_loop.hpp   sorted nodes with stored rows, in staged batches
//   plane_block.hpp   a block of sorted 3-d nodes, plane by plane
//   pair_scatter.hpp  two sorted neighbours scattered in one pass
//   prefetch.hpp      memory of the nodes ahead
//   node_schedule.hpp a plan with threads: its nodes split so that the
//                     results do not depend on the thread count
//   plan_threads.hpp  the plan's threads and the FFT in pieces they run
#include <cstddef>
#include <cstring>

#include "util/dispatch.hpp"
#include "util/scratch.hpp"
#include "vexa.h"
#include "vexa/band_loop.hpp"
#include "vexa/deconvolution.hpp"
#include "vexa/fitted_rows.hpp"
#include "vexa/grid_lines.hpp"
#include "vexa/node_kernels.hpp"
#include "vexa/node_order.hpp"
#include "vexa/node_rows.hpp"
#include "vexa/node_schedule.hpp"
#include "vexa/padded_fft.hpp"
#include "vexa/plan_threads.hpp"
#include "vexa/prefetch.hpp"
#include "vexa/slab_engine.hpp"
#include "vexa/slab_ring.hpp"
#include "vexa/staged_loop.hpp"
#include "vexa/tolerance_window.hpp"
#include "vexa/transform.hpp"
#include "vexa/window_pass.hpp"
#include "vexa/window_rows.hpp"

namespace vexa::detail::core {
namespace {

// Grid memory free during the window step, for a ring: the adjoint's
// g_hat, which the FFT overwrites afterwards; the forward g_hat, already
// consumed by the FFT, unless the caller asked FFTW to preserve its input.
// In-place plans have none.
template <bool Adjoint>
double *free_grid(const vexa_plan *p) {
  if (p->grid_a == p->grid_b) return nullptr;
  if (!Adjoint && (p->fft_flags & FFTW_PRESERVE_INPUT)) return nullptr;
  return reinterpret_cast<double *>(p->grid_a);
}

// Memory for the ring of a run of sorted nodes and its size in complex
// values: the free grid, or the block a plan whose FFT runs in place keeps
// for it; null: no ring.
template <bool Adjoint>
double *ring_storage(const vexa_plan *p, std::size_t &capacity) {
  capacity = static_cast<std::size_t>(p->n_total);
  if (double *grid = free_grid<Adjoint>(p)) return grid;
  const ToleranceWindow *w = tolerance_window(p);
  capacity = w ? w->fft.ring_capacity : 0;
  return w ? w->fft.ring : nullptr;
}

// The node loop over steps pass.begin ... pass.end - 1: nodes in a grid-cell
// order in two and three dimensions go through a ring of slabs when there is
// memory to hold it (`ring`, of `capacity` complex values; staged batches
// for stored rows), all other nodes straight to the grid. Its scratch is
// its own, so that loops over disjoint steps may run at once.
template <int Dim, int LT, bool Adjoint>
void node_loop(const Pass<Dim> &pass, double *ring_memory, std::size_t capacity) {
  const int L = LT ? LT : pass.L;
  const std::size_t Ls = static_cast<std::size_t>(L);
  // Rows of the current node, the factor tables, the duplicated last row,
  // and the kernel's scratch.
  Scratch<double> storage(2 * Dim * Ls + 6 * Ls);
  double *buffer = storage.data();
  WindowRows rows(pass.p, Dim, buffer + Dim * Ls);
  double *wdup = buffer + 2 * Dim * Ls;
  double *scratch = wdup + 2 * Ls;
  // A tolerance plan's fit, when its rows are evaluated at every run.
  const WindowFit *const *fits =
      rows.strategy() == window_strategy::fitted ? tolerance_window(pass.p)->shape.fit : nullptr;
  if constexpr (Dim >= 2) {
    if (pass.banded && ring_memory) {
      SlabRing<Dim> ring(pass.g, pass.n, L, ring_memory, capacity, pass.block_first);
      if (ring.usable()) {
        double *slab[SlabRing<Dim>::max_slots];
        bool staged = false;
        if constexpr (LT > 0) {
          staged = rows.strategy() == window_strategy::stored_rows || fits;
          if (staged) staged_band_loop<Dim, LT, Adjoint>(pass, ring, slab, wdup, scratch, fits);
        }
        if (!staged) band_loop<Dim, LT, Adjoint>(pass, ring, slab, rows, buffer, wdup, scratch);
        if constexpr (Adjoint) ring.flush();
        return;
      }
    }
  }
  // A block of rows is walked through the ring only (its caller makes sure
  // there is one); the loops below index the whole periodic grid.
  if (pass.block_first >= 0) return;
  if (fits && L <= WindowFit::max_length) {
    fitted_node_loop<Dim, LT, Adjoint>(pass, fits, wdup, scratch);
    return;
  }
  int start[Dim];
  const double *w[Dim];
  for (int k = pass.begin; k < pass.end; ++k) {
    const int j = node_rows<Dim, Adjoint>(pass, rows, k, L, start, w, buffer);
    if (j < 0) continue;
    duplicate_weights(wdup, w[Dim - 1], L);
    node_kernel<Dim, LT, Adjoint>(pass, start, w, wdup, pass.f + 2 * static_cast<std::size_t>(j),
                                  scratch);
  }
}

// Ring memory of every thread of a run with threads: slices of the run's
// ring memory where they fit in it, else a block of the run. A ring is used
// where the serial schedule's memory holds one, whatever the thread count.
template <int Dim>
class RingSlots {
 public:
  RingSlots(const Pass<Dim> &pass, double *memory, std::size_t capacity, int slots)
      : size_(ring_size(pass, memory, capacity)),
        block_(size_ * slots > capacity ? 2 * size_ * slots : 0),
        base_(block_.data() ? block_.data()
              : size_       ? memory
                            : nullptr) {}
  double *slot(int s) const {
    return base_ ? base_ + 2 * size_ * static_cast<std::size_t>(s) : nullptr;
  }
  std::size_t capacity() const { return size_; }

 private:
  // Complex values of one ring, 0 where the run takes none.
  static std::size_t ring_size(const Pass<Dim> &pass, const double *memory, std::size_t capacity) {
    if constexpr (Dim >= 2) {
      if (!pass.banded || !memory) return 0;
      const SlabRing<Dim> probe(nullptr, pass.n, pass.L, nullptr, ~std::size_t{0});
      const std::size_t size = probe.footprint();
      return probe.usable() && size <= capacity ? size : 0;
    }
    return 0;
  }

  std::size_t size_;
  RunBlock<double> block_;
  double *base_;
};

// The threaded schedule (node_schedule.hpp) on up to `threads` threads.
template <int Dim, int LT, bool Adjoint>
void scheduled_loop(const Pass<Dim> &pass, int threads, double *memory, std::size_t capacity) {
  const int M = pass.p->M_total;
  const int used = threads_for_step(threads, M, pass.L, Dim);
  if constexpr (!Adjoint) {
    const ForwardChunks chunks = forward_chunks(M, used);
    const RingSlots<Dim> rings(pass, memory, capacity, used);
    run_tasks(chunks.count, used, [&](int c, int slot) {
      Pass<Dim> part = pass;
      part.begin = chunks.start(c);
      part.end = chunks.start(c + 1);
      node_loop<Dim, LT, Adjoint>(part, rings.slot(slot), rings.capacity());
    });
  } else if (threads_for_step(max_threads, M, pass.L, Dim) == 1) {
    // A step too small for a second thread at any count: the serial
    // schedule, as for a plan given no threads.
    node_loop<Dim, LT, Adjoint>(pass, memory, capacity);
  } else {
    const Tiles tiles =
        adjoint_tiles(pass.n[0], pass.L, Dim == 1 ? 1 << coarse_order_bits(pass.p) : 1);
    const int colour_threads = threads_for_colours(threads, M, pass.L, Dim, tiles.colours);
    const TileNodes<Dim> nodes(pass, tiles, colour_threads);
    Pass<Dim> tiled = pass;
    tiled.order = nodes.order();
    tiled.in_order = nodes.order() == pass.order ? pass.in_order : nullptr;
    const RingSlots<Dim> rings(tiled, memory, capacity, colour_threads);
    TileTasks tasks(tiles, colour_threads);
    run_tasks(tasks.count(), colour_threads, [&](int i, int slot) {
      const int r = tasks.tile(i);
      tasks.wait_for_neighbours(r);
      Pass<Dim> part = tiled;
      part.begin = nodes.begin(r);
      part.end = nodes.begin(r + 1);
      if (part.begin < part.end)
        node_loop<Dim, LT, Adjoint>(part, rings.slot(slot), rings.capacity());
      tasks.finish(r);
    });
  }
}

// Complex values of the ring of one node loop.
template <int Dim>
std::size_t block_ring_size(const Pass<Dim> &pass) {
  if constexpr (Dim >= 2)
    return SlabRing<Dim>(nullptr, pass.n, pass.L, nullptr, ~std::size_t{0}).footprint();
  return 0;
}

// The window step on grid g; a run reads the plan and writes only g and f.
// Nodes sorted by a precomputation are visited in the plan's order; the
// strategies that have none sort the nodes of every run into memory of the
// run.
template <int Dim, bool Adjoint>
void window_step(const vexa_plan *p, fftw_complex *g, int block_first = -1) {
  const window_strategy strategy = strategy_of(p);
  const bool sorted = (p->flags & SORT_NODES) && p->sorted_index;
  const bool sorts_here = sorted && sorts_per_run(strategy);
  RunBlock<int> run_order(sorts_here ? 2 * static_cast<std::size_t>(p->M_total) : 0);
  if (sorts_here) sort_node_order(p, 0, run_order.data(), nullptr, plan_threads(p));
  const int *order = sorts_here ? run_order.data() : sorted ? p->sorted_index : nullptr;
  Pass<Dim> pass{p,
                 {},
                 2 * p->m + 2,
                 reinterpret_cast<double *>(g),
                 reinterpret_cast<double *>(p->f),
                 order,
                 0,
                 p->M_total,
                 order != nullptr,
                 order && order == p->sorted_index ? sorted_nodes(p) : nullptr};
  for (int t = 0; t < Dim; ++t) pass.n[t] = p->n[t];
  pass.block_first = block_first;
  if (strategy == window_strategy::full_products) {
    stored_products_step(p, g, Adjoint, order);
    return;
  }
  std::size_t capacity = 0;
  double *memory = order ? ring_storage<Adjoint>(p, capacity) : nullptr;
  // A block has no free grid: its ring takes memory of the run.
  RunBlock<double> block_ring(block_first >= 0 ? 2 * block_ring_size(pass) : 0);
  if (block_first >= 0) {
    memory = block_ring.data();
    capacity = block_ring_size(pass);
  }
  const int threads = plan_threads(p);
  // Rows of length 2m+2 for m = 1 ... 8 have compile-time loops.
  auto run = [&](auto length) {
    constexpr int LT = decltype(length)::value;
    if (threads > 0)
      scheduled_loop<Dim, LT, Adjoint>(pass, threads, memory, capacity);
    else
      node_loop<Dim, LT, Adjoint>(pass, memory, capacity);
  };
  with_constant<1, 8>(
      p->m, [&](auto m) { run(constant<2 * decltype(m)::value + 2>{}); },
      [&] { run(constant<0>{}); });
}

// The FFT of a run: a one-dimensional tolerance plan transforms in place in
// grid_b (run_grids), a two- or three-dimensional one skips the padding's
// lines (the forward g_hat is zero there; the transposed deconvolution reads
// only the kept positions), every other plan runs FFTW's plans between
// grid_a and grid_b.
// A one-dimensional plan with threads and two grids transforms grid_b into
// grid_a in pieces: the forward's g_hat is grid_b and its g grid_a, the
// adjoint's the other way round.
template <int Dim>
RunGrids grids_of(const vexa_plan *p, bool adjoint) {
  if (Dim == 1 && threaded_line_fft(p, adjoint))
    return adjoint ? RunGrids{p->grid_a, p->grid_b} : RunGrids{p->grid_b, p->grid_a};
  return run_grids(p);
}

template <int Dim>
void run_fft(const vexa_plan *p, bool backward) {
  if (const SplitLineFft *line = Dim == 1 ? threaded_line_fft(p, backward) : nullptr) {
    execute_split_line_fft(*line, threads_for_grid(p, p->n_total));
    return;
  }
  if (const PaddedFft *fft = Dim >= 2 ? threaded_fft(p, backward) : nullptr) {
    execute_padded_fft(*fft, threads_for_grid(p, p->n_total));
    return;
  }
  if (const fftw_plan line = Dim == 1 ? line_fft(p, backward) : nullptr) {
    fftw_execute(line);
    return;
  }
  if (const PaddedFft *fft = Dim >= 2 ? padded_fft(p, backward) : nullptr) {
    execute_padded_fft(*fft);
    return;
  }
  fftw_execute(backward ? p->fft_backward_plan : p->fft_forward_plan);
}

// The adjoint's grid cleared in blocks, one per task.
void clear_grid(fftw_complex *g, int points, int threads) {
  const std::size_t total = static_cast<std::size_t>(points);
  const int blocks = threads <= 1 ? 1 : 4 * threads;
  run_tasks(blocks, threads, [&](int b, int) {
    const std::size_t from = total * b / blocks, to = total * (b + 1) / blocks;
    std::memset(g + from, 0, sizeof(fftw_complex) * (to - from));
  });
}

template <int Dim>
void trafo_fixed(vexa_plan *p) {
  if (!window_fits(p, Dim)) {
    vexa_trafo_direct(p);
    return;
  }
  const RunGrids grids = grids_of<Dim>(p, false);
  deconvolve(p, Dim, grids.g_hat, p->f_hat, threads_for_grid(p, p->n_total));
  run_fft<Dim>(p, false);
  window_step<Dim, false>(p, grids.g);
}

template <int Dim>
void adjoint_fixed(vexa_plan *p) {
  if (!window_fits(p, Dim)) {
    vexa_adjoint_direct(p);
    return;
  }
  const RunGrids grids = grids_of<Dim>(p, true);
  clear_grid(grids.g, p->n_total, threads_for_grid(p, p->n_total));
  window_step<Dim, true>(p, grids.g);
  run_fft<Dim>(p, true);
  deconvolve_transposed(p, Dim, grids.g_hat, p->f_hat, threads_for_grid(p, p->n_total));
}

}  // namespace

void block_window_step(const vexa_plan *p, fftw_complex *block, int first_row, bool adjoint) {
  if (p->d == 2)
    adjoint ? window_step<2, true>(p, block, first_row)
            : window_step<2, false>(p, block, first_row);
  else if (p->d == 3)
    adjoint ? window_step<3, true>(p, block, first_row)
            : window_step<3, false>(p, block, first_row);
}

}  // namespace vexa::detail::core

extern "C" {

void vexa_trafo_1d(vexa_plan *plan) {
  vexa::detail::core::trafo_fixed<1>(plan);
}
void vexa_trafo_2d(vexa_plan *plan) {
  vexa::detail::core::trafo_fixed<2>(plan);
}
void vexa_trafo_3d(vexa_plan *plan) {
  vexa::detail::core::trafo_fixed<3>(plan);
}
void vexa_adjoint_1d(vexa_plan *plan) {
  vexa::detail::core::adjoint_fixed<1>(plan);
}
void vexa_adjoint_2d(vexa_plan *plan) {
  vexa::detail::core::adjoint_fixed<2>(plan);
}
void vexa_adjoint_3d(vexa_plan *plan) {
  vexa::detail::core::adjoint_fixed<3>(plan);
}

}  // extern "C"
