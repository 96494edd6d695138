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
#include "vexa/padded_fft.hpp"
#include "vexa/prefetch.hpp"
#include "vexa/slab_ring.hpp"
#include "vexa/staged_loop.hpp"
#include "vexa/transform.hpp"
#include "vexa/window_pass.hpp"
#include "vexa/tolerance_window.hpp"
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
  capacity = w ? w->ring_capacity : 0;
  return w ? w->ring : nullptr;
}

// The node loop of one run: sorted nodes in two and three dimensions go
// through a ring of slabs when there is memory to hold it (staged batches
// for stored rows), all other nodes straight to the grid.
template <int Dim, int LT, bool Adjoint>
void node_loop(const Pass<Dim> &pass, const WindowRows &rows, double *buffer, double *wdup,
               double *scratch) {
  const int L = LT ? LT : pass.L;
  // A tolerance plan's fit, when its rows are evaluated at every run.
  const WindowFit *const *fits =
      rows.strategy() == window_strategy::fitted ? tolerance_window(pass.p)->fit : nullptr;
  if constexpr (Dim >= 2) {
    std::size_t capacity = 0;
    double *storage = pass.order ? ring_storage<Adjoint>(pass.p, capacity) : nullptr;
    if (storage) {
      SlabRing<Dim> ring(pass.g, pass.n, L, storage, capacity);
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
  if (fits && L <= WindowFit::max_length) {
    fitted_node_loop<Dim, LT, Adjoint>(pass, fits, wdup, scratch);
    return;
  }
  int start[Dim];
  const double *w[Dim];
  for (int k = 0; k < pass.p->M_total; ++k) {
    const int j = node_rows<Dim, Adjoint>(pass, rows, k, L, start, w, buffer);
    if (j < 0) continue;
    duplicate_weights(wdup, w[Dim - 1], L);
    node_kernel<Dim, LT, Adjoint>(pass, start, w, wdup, pass.f + 2 * static_cast<std::size_t>(j),
                                  scratch);
  }
}

// The window step on grid g; a run reads the plan and writes only g and f.
// Nodes sorted by a precomputation are visited in the plan's order; the
// strategies that have none sort the nodes of every run into memory of the
// run.
template <int Dim, bool Adjoint>
void window_step(const vexa_plan *p, fftw_complex *g) {
  const window_strategy strategy = strategy_of(p);
  const bool sorted = (p->flags & SORT_NODES) && p->sorted_index;
  const bool sorts_here = sorted && sorts_per_run(strategy);
  RunBlock<int> run_order(sorts_here ? 2 * static_cast<std::size_t>(p->M_total) : 0);
  if (sorts_here) sort_node_order(p, 0, run_order.data(), nullptr);
  Pass<Dim> pass{p, {}, 2 * p->m + 2, reinterpret_cast<double *>(g),
                 reinterpret_cast<double *>(p->f),
                 sorts_here ? run_order.data() : sorted ? p->sorted_index : nullptr};
  for (int t = 0; t < Dim; ++t) pass.n[t] = p->n[t];
  if (strategy == window_strategy::full_products) {
    stored_products_step(p, g, Adjoint, pass.order);
    return;
  }
  const std::size_t L = static_cast<std::size_t>(pass.L);
  // Rows of the current node, the factor tables, the duplicated last row,
  // and the kernel's scratch.
  Scratch<double> scratch(2 * Dim * L + 6 * L);
  double *buffer = scratch.data();
  WindowRows rows(p, Dim, buffer + Dim * L);
  double *wdup = buffer + 2 * Dim * L;
  double *kernel_scratch = wdup + 2 * L;
  // Rows of length 2m+2 for m = 1 ... 8 have compile-time loops.
  with_constant<1, 8>(
      p->m,
      [&](auto m) {
        node_loop<Dim, 2 * decltype(m)::value + 2, Adjoint>(pass, rows, buffer, wdup,
                                                            kernel_scratch);
      },
      [&] { node_loop<Dim, 0, Adjoint>(pass, rows, buffer, wdup, kernel_scratch); });
}

// The FFT of a run: a one-dimensional tolerance plan transforms in place in
// grid_b (run_grids), a two- or three-dimensional one skips the padding's
// lines (the forward g_hat is zero there; the transposed deconvolution reads
// only the kept positions), every other plan runs FFTW's plans between
// grid_a and grid_b.
template <int Dim>
void run_fft(const vexa_plan *p, bool backward) {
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

template <int Dim>
void trafo_fixed(vexa_plan *p) {
  if (!window_fits(p, Dim)) {
    vexa_trafo_direct(p);
    return;
  }
  const RunGrids grids = run_grids(p);
  deconvolve(p, Dim, grids.g_hat, p->f_hat);
  run_fft<Dim>(p, false);
  window_step<Dim, false>(p, grids.g);
}

template <int Dim>
void adjoint_fixed(vexa_plan *p) {
  if (!window_fits(p, Dim)) {
    vexa_adjoint_direct(p);
    return;
  }
  const RunGrids grids = run_grids(p);
  std::memset(grids.g, 0, sizeof(fftw_complex) * static_cast<std::size_t>(p->n_total));
  window_step<Dim, true>(p, grids.g);
  run_fft<Dim>(p, true);
  deconvolve_transposed(p, Dim, grids.g_hat, p->f_hat);
}

}  // namespace
}  // namespace vexa::detail::core

extern "C" {

void vexa_trafo_1d(vexa_plan *plan) { vexa::detail::core::trafo_fixed<1>(plan); }
void vexa_trafo_2d(vexa_plan *plan) { vexa::detail::core::trafo_fixed<2>(plan); }
void vexa_trafo_3d(vexa_plan *plan) { vexa::detail::core::trafo_fixed<3>(plan); }
void vexa_adjoint_1d(vexa_plan *plan) { vexa::detail::core::adjoint_fixed<1>(plan); }
void vexa_adjoint_2d(vexa_plan *plan) { vexa::detail::core::adjoint_fixed<2>(plan); }
void vexa_adjoint_3d(vexa_plan *plan) { vexa::detail::core::adjoint_fixed<3>(plan); }

}  // extern "C"

