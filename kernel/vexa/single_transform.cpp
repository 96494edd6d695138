// vexaf_trafo / vexaf_adjoint: the fast transform of a single-precision
// plan, the same operator as the double plan's
//   forward  f = B F D f_hat,   adjoint  f_hat = D^T F^H B^T f,
// with the shared steps instantiated for float: D (deconvolution.hpp), F
// (in pieces, single_passes.hpp, or FFTW's float plans in place on g) and
// B, the window step over every support point (support_walk.hpp), its rows
// from the window's fit in double rounded once to float. A long line's FFT
// leaves its result in a second grid, which B (forward) or D^T (adjoint)
// then reads.
//
// Threads: the forward splits the nodes into chunks (every sample is a sum
// of its own); the adjoint always visits its nodes tile by tile in the
// colours of node_schedule.hpp, also on one thread, so that every grid point
// receives its additions in the same order whatever the thread count.
#include <cstddef>
#include <cstring>

#include "util/dispatch.hpp"
#include "util/grid_cell.hpp"
#include "util/memory.hpp"
#include "util/scratch.hpp"
#include "util/thread_pool.hpp"
#include "util/window_fit.hpp"
#include "vexa.h"
#include "vexa/deconvolution.hpp"
#include "vexa/fitted_rows.hpp"
#include "vexa/line_step.hpp"
#include "vexa/node_schedule.hpp"
#include "vexa/plan_threads.hpp"
#include "vexa/single_passes.hpp"
#include "vexa/support_walk.hpp"
#include "vexa/tolerance_window.hpp"

namespace vexa::detail::core {
namespace {

// Float rows of one node from the window's fits, for nodes of type Coord.
template <typename Coord>
class FloatRows {
 public:
  FloatRows(const vexaf_plan *p, const Coord *x, float *rows)
      : p_(p),
        x_(x),
        rows_(rows),
        fit_(static_cast<const ToleranceWindow *>(p->window)->shape.fit) {}

  bool operator()(int j, int *first, const float **rows) const {
    const int d = p_->d, m = p_->m, L = 2 * m + 2;
    double wide[WindowFit::max_length];
    for (int t = 0; t < d; ++t) {
      const double x = static_cast<double>(x_[static_cast<std::size_t>(j) * d + t]);
      GridCell cell;
      if (!grid_cell(x, p_->n[t], m, cell)) [[unlikely]] {
        for (int s = 0; s < d; ++s) first[s] = 0;
        return false;
      }
      first[t] = cell.start;
      fit_[t]->row(wide, cell_fraction(x, p_->n[t], m, cell));
      float *row = rows_ + static_cast<std::size_t>(t) * L;
      for (int i = 0; i < L; ++i) row[i] = static_cast<float>(wide[i]);
      rows[t] = row;
    }
    return true;
  }

 private:
  const vexaf_plan *p_;
  const Coord *x_;
  float *rows_;
  const WindowFit *const *fit_;
};

// The fast path needs a window that fits inside every dimension and both
// FFTW plans; otherwise the exact sums.
bool fast_path(const vexaf_plan *p) {
  if (p->d < 1 || p->m < 0 || 2 * p->m + 2 > WindowFit::max_length || !p->window ||
      !p->fft_forward_plan || !p->fft_backward_plan)
    return false;
  for (int t = 0; t < p->d; ++t)
    if (p->m >= p->N[t] || 2 * p->m + 2 >= p->n[t]) return false;
  return true;
}

// Steps begin ... end - 1 of `order` (pairs, as a sorted_index; null:
// natural order) along the lines of grid g, on memory of their own: per batch of
// nodes the cells, then the rows from the fits four nodes at a time in
// double (fitted_rows.hpp), rounded once to float, then the line kernels.
template <int Dim, int LT, bool Adjoint, typename Coord>
void line_range(const vexaf_plan *p, float *g, const Coord *x, const int *order, int begin,
                int end) {
  const int L = LT ? LT : 2 * p->m + 2, m = p->m;
  const WindowFit *const *fits = static_cast<const ToleranceWindow *>(p->window)->shape.fit;
  const std::size_t block = static_cast<std::size_t>(Dim) * L;
  double wide[fitted_batch * Dim * WindowFit::max_length];
  float rows[fitted_batch * Dim * WindowFit::max_length];
  float scratch[2 * WindowFit::max_length];
  double fraction[fitted_batch * Dim];
  int starts[fitted_batch][Dim];
  int nodes[fitted_batch];
  bool finite[fitted_batch];
  int n[Dim];
  for (int t = 0; t < Dim; ++t) n[t] = p->n[t];
  float *f = reinterpret_cast<float *>(p->f);
  for (int k0 = begin; k0 < end; k0 += fitted_batch) {
    const int count = end - k0 < fitted_batch ? end - k0 : fitted_batch;
    for (int b = 0; b < count; ++b) {
      const int j = order ? order[2 * (k0 + b) + 1] : k0 + b;
      // In a sorted order the coordinates and samples lie all over their
      // arrays: those of the next batch are requested now.
      if (order && k0 + b + fitted_batch < end) {
        const std::size_t ahead = static_cast<std::size_t>(order[2 * (k0 + b + fitted_batch) + 1]);
        __builtin_prefetch(x + ahead * Dim);
        __builtin_prefetch(f + 2 * ahead, Adjoint ? 0 : 1);
      }
      nodes[b] = j;
      finite[b] = true;
      for (int t = 0; t < Dim; ++t) {
        const double xt = static_cast<double>(x[static_cast<std::size_t>(j) * Dim + t]);
        GridCell cell;
        const bool ok = grid_cell(xt, n[t], m, cell);
        finite[b] = finite[b] && ok;
        starts[b][t] = ok ? cell.start : 0;
        fraction[b * Dim + t] = ok ? cell_fraction(xt, n[t], m, cell) : 0.0;
      }
    }
    fitted_batch_rows<Dim>(fits, fraction, count, L, wide);
    for (std::size_t i = 0; i < static_cast<std::size_t>(count) * block; ++i)
      rows[i] = static_cast<float>(wide[i]);
    for (int b = 0; b < count; ++b) {
      float *sample = f + 2 * static_cast<std::size_t>(nodes[b]);
      if (!finite[b]) [[unlikely]] {
        if (!Adjoint) sample[0] = sample[1] = static_cast<float>(nan_sample);
        continue;
      }
      const float *w[Dim];
      for (int t = 0; t < Dim; ++t) w[t] = rows + b * block + static_cast<std::size_t>(t) * L;
      line_node<Dim, LT, Adjoint>(g, n, L, starts[b], w, sample, scratch);
    }
  }
}

// The window step of steps begin ... end - 1 on grid g: along its lines in one to
// three dimensions (row lengths 2m+2 of m = 1 ... 8 at compile time),
// point by point beyond.
template <bool Adjoint, typename Coord>
void step_range(const vexaf_plan *p, float *g, const Coord *x, const int *order, int begin,
                int end) {
  const int L = 2 * p->m + 2;
  if (p->d <= 3) {
    auto lines = [&](auto length) {
      constexpr int LT = decltype(length)::value;
      switch (p->d) {
        case 1:
          return line_range<1, LT, Adjoint>(p, g, x, order, begin, end);
        case 2:
          return line_range<2, LT, Adjoint>(p, g, x, order, begin, end);
        default:
          return line_range<3, LT, Adjoint>(p, g, x, order, begin, end);
      }
    };
    with_constant<1, 8>(
        p->m, [&](auto m) { lines(constant<2 * decltype(m)::value + 2>{}); },
        [&] { lines(constant<0>{}); });
    return;
  }
  Scratch<float> rows(static_cast<std::size_t>(p->d) * L);
  const FloatRows<Coord> rows_of(p, x, rows.data());
  support_step<Adjoint>(
      p->d, L, p->n, begin, end, [&](int k) { return order ? order[2 * k + 1] : k; },
      [&](int j, int *first, const float **row_pointers) {
        return rows_of(j, first, row_pointers);
      },
      g, reinterpret_cast<float *>(p->f));
}

int step_threads(const vexaf_plan *p) {
  return p->threads > 0 ? threads_for_step(p->threads, p->M_total, 2 * p->m + 2, p->d) : 1;
}

template <typename Coord>
void forward_step(const vexaf_plan *p, float *g, const Coord *x) {
  const int used = step_threads(p);
  const ForwardChunks chunks = forward_chunks(p->M_total, used);
  run_tasks(chunks.count, used, [&](int c, int) {
    step_range<false>(p, g, x, p->sorted_index, chunks.start(c), chunks.start(c + 1));
  });
}

// Tile r of the adjoint holds steps begin[r] ... begin[r+1] - 1 of the
// node order. Sorted nodes (SORT_NODES) are in tile order already: their
// keys give the first support row, and the tiles are cut by a binary search
// per tile. Nodes in their natural order are bucketed by tile, stably, into
// memory of the run.
template <typename Coord>
void adjoint_step(const vexaf_plan *p, const Coord *x) {
  const int M = p->M_total, d = p->d, L = 2 * p->m + 2;
  const Tiles tiles = adjoint_tiles(p->n[0], L, 1);
  RunBlock<int> begin(static_cast<std::size_t>(tiles.count) + 1);
  RunBlock<int> pairs(p->sorted_index ? 0 : 2 * static_cast<std::size_t>(M));
  const int *order = p->sorted_index;
  if (order) {
    const int row_keys = p->n_total / p->n[0];
    auto tile_at = [&](int k) { return tiles.of(order[2 * k] / row_keys); };
    begin.data()[0] = 0;
    for (int r = 1; r <= tiles.count; ++r) {
      int low = begin.data()[r - 1], high = M;
      if (r < tiles.count)
        while (low < high) {
          const int mid = low + (high - low) / 2;
          if (tile_at(mid) < r)
            low = mid + 1;
          else
            high = mid;
        }
      begin.data()[r] = r < tiles.count ? low : M;
    }
  } else {
    RunBlock<int> tile_of(static_cast<std::size_t>(M));
    std::memset(begin.data(), 0, sizeof(int) * (static_cast<std::size_t>(tiles.count) + 1));
    for (int j = 0; j < M; ++j) {
      const int r = tiles.of(
          first_row(static_cast<double>(x[static_cast<std::size_t>(j) * d]), p->n[0], p->m));
      tile_of.data()[j] = r;
      ++begin.data()[r + 1];
    }
    for (int r = 0; r < tiles.count; ++r) begin.data()[r + 1] += begin.data()[r];
    Scratch<int> next(static_cast<std::size_t>(tiles.count));
    std::memcpy(next.data(), begin.data(), sizeof(int) * static_cast<std::size_t>(tiles.count));
    for (int j = 0; j < M; ++j) {
      const int place = next.data()[tile_of.data()[j]]++;
      pairs.data()[2 * static_cast<std::size_t>(place)] = 0;
      pairs.data()[2 * static_cast<std::size_t>(place) + 1] = j;
    }
    order = pairs.data();
  }
  const int used = step_threads(p);
  const int per_colour = tiles.count / tiles.colours;
  const SpreadOrder spread(per_colour, used);
  for (int colour = 0; colour < tiles.colours; ++colour)
    run_tasks(per_colour, used, [&](int i, int) {
      const int r = colour + spread.tile(i) * tiles.colours;
      step_range<true>(p, reinterpret_cast<float *>(p->g), x, order, begin.data()[r],
                       begin.data()[r + 1]);
    });
}

template <typename Step>
void with_nodes(const vexaf_plan *p, Step step) {
  if (p->flags & VEXAF_DOUBLE_NODES)
    step(p->x_double);
  else
    step(p->x);
}

int grid_threads(const vexaf_plan *p) {
  return p->threads > 1 && p->n_total >= (1 << 16) ? p->threads : 1;
}

}  // namespace
}  // namespace vexa::detail::core

extern "C" {

void vexaf_trafo(vexaf_plan *plan) {
  using namespace vexa::detail::core;
  if (!fast_path(plan)) {
    vexaf_trafo_direct(plan);
    return;
  }
  float *g = reinterpret_cast<float *>(plan->g);
  vexa::detail::deconvolve_box(plan->d, plan->N, plan->n, plan->deconv_factors, g,
                               reinterpret_cast<const float *>(plan->f_hat), grid_threads(plan));
  float *grid = reinterpret_cast<float *>(run_single_fft(plan, false, grid_threads(plan)));
  with_nodes(plan, [&](const auto *x) { forward_step(plan, grid, x); });
}

void vexaf_adjoint(vexaf_plan *plan) {
  using namespace vexa::detail::core;
  if (!fast_path(plan)) {
    vexaf_adjoint_direct(plan);
    return;
  }
  std::memset(plan->g, 0, sizeof(fftwf_complex) * static_cast<std::size_t>(plan->n_total));
  with_nodes(plan, [&](const auto *x) { adjoint_step(plan, x); });
  const fftwf_complex *grid = run_single_fft(plan, true, grid_threads(plan));
  vexa::detail::deconvolve_box_transposed(
      plan->d, plan->N, plan->n, plan->deconv_factors, reinterpret_cast<const float *>(grid),
      reinterpret_cast<float *>(plan->f_hat), grid_threads(plan));
}

}  // extern "C"
