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
#include <cstddef>
#include <cstring>

#include "util/complex.hpp"
#include "vexa.h"
#include "vexa/deconvolution.hpp"
#include "vexa/grid_lines.hpp"
#include "vexa/node_order.hpp"
#include "vexa/support_walk.hpp"
#include "vexa/window_rows.hpp"

namespace {

using namespace vexa::detail;

// Everything the node loop needs from the plan, read once per run.
template <int Dim>
struct Pass {
  const vexa_plan *p;
  int n[Dim];
  int L;
  double *g;  // grid of the window step, interleaved
  double *f;  // samples, interleaved
  const int *order;  // sorted pairs, or null for natural order
};

// Weighted sum (forward) or scatter (adjoint) of one node over its support.
// start[t] is the wrapped first support index, w[t] the rows, wdup the last
// row duplicated.
template <int Dim, int LT, bool Adjoint>
inline void node_kernel(const Pass<Dim> &pass, const int *start, const double *const *w,
                        const double *wdup, double *sample) {
  const int L = LT ? LT : pass.L;
  const int n_last = pass.n[Dim - 1];
  double *g = pass.g;
  if constexpr (Dim == 1) {
    if (Adjoint) {
      line_add<LT>(g, start[0], n_last, L, w[0], wdup, sample[0], sample[1]);
    } else {
      const lane4 s = line_sum<LT>(g, start[0], n_last, L, w[0], wdup);
      sample[0] = lane_re(s);
      sample[1] = lane_im(s);
    }
  } else {
    // Line offsets (in complex values) of the outer dimensions, wrapped.
    lane4 acc = splat4(0.0);
    const std::size_t line_length = static_cast<std::size_t>(n_last);
    int r0 = start[0];
    for (int i0 = 0; i0 < L; ++i0, r0 = (r0 + 1 == pass.n[0] ? 0 : r0 + 1)) {
      if constexpr (Dim == 2) {
        double *line = g + 2 * line_length * static_cast<std::size_t>(r0);
        if (Adjoint) {
          line_add<LT>(line, start[1], n_last, L, w[1], wdup, sample[0] * w[0][i0],
                       sample[1] * w[0][i0]);
        } else {
          acc += splat4(w[0][i0]) * line_sum<LT>(line, start[1], n_last, L, w[1], wdup);
        }
      } else {
        const std::size_t plane = static_cast<std::size_t>(r0) * pass.n[1];
        int r1 = start[1];
        for (int i1 = 0; i1 < L; ++i1, r1 = (r1 + 1 == pass.n[1] ? 0 : r1 + 1)) {
          double *line = g + 2 * line_length * (plane + static_cast<std::size_t>(r1));
          const double weight = w[0][i0] * w[1][i1];
          if (Adjoint) {
            line_add<LT>(line, start[2], n_last, L, w[2], wdup, sample[0] * weight,
                         sample[1] * weight);
          } else {
            acc += splat4(weight) * line_sum<LT>(line, start[2], n_last, L, w[2], wdup);
          }
        }
      }
    }
    if (!Adjoint) {
      sample[0] = lane_re(acc);
      sample[1] = lane_im(acc);
    }
  }
}

template <int Dim, int LT, bool Adjoint>
void node_loop(const Pass<Dim> &pass, const WindowRows &rows, double *buffer, double *wdup) {
  const int L = LT ? LT : pass.L;
  const int M = pass.p->M_total;
  int u[Dim], start[Dim];
  const double *w[Dim];
  for (int k = 0; k < M; ++k) {
    const int j = pass.order ? pass.order[2 * k + 1] : k;
    rows.node(j, u, w, buffer);
    for (int t = 0; t < Dim; ++t) start[t] = wrap_start(u[t], pass.n[t]);
    duplicate_weights(wdup, w[Dim - 1], L);
    node_kernel<Dim, LT, Adjoint>(pass, start, w, wdup, pass.f + 2 * static_cast<std::size_t>(j));
  }
}

// PRE_FULL_PSI: node j owns L^d consecutive stored products and grid indices.
template <int Dim, bool Adjoint>
void stored_products_loop(const Pass<Dim> &pass) {
  const vexa_plan *p = pass.p;
  std::size_t per_node = 1;
  for (int t = 0; t < Dim; ++t) per_node *= static_cast<std::size_t>(pass.L);
  for (int k = 0; k < p->M_total; ++k) {
    const int j = pass.order ? pass.order[2 * k + 1] : k;
    const double *psi = p->psi + per_node * static_cast<std::size_t>(j);
    const int *index = p->psi_grid_index + per_node * static_cast<std::size_t>(j);
    const int count = p->psi_node_count[j];
    double *sample = pass.f + 2 * static_cast<std::size_t>(j);
    if (Adjoint) {
      const double vr = sample[0], vi = sample[1];
      for (int e = 0; e < count; ++e) {
        pass.g[2 * static_cast<std::size_t>(index[e])] += vr * psi[e];
        pass.g[2 * static_cast<std::size_t>(index[e]) + 1] += vi * psi[e];
      }
    } else {
      double re = 0.0, im = 0.0;
      for (int e = 0; e < count; ++e) {
        re += psi[e] * pass.g[2 * static_cast<std::size_t>(index[e])];
        im += psi[e] * pass.g[2 * static_cast<std::size_t>(index[e]) + 1];
      }
      sample[0] = re;
      sample[1] = im;
    }
  }
}

template <int Dim, bool Adjoint>
void window_step(vexa_plan *p) {
  const window_strategy strategy = strategy_of(p->flags);
  if ((p->flags & SORT_NODES) && sorts_per_run(strategy)) sort_plan_nodes(p);
  Pass<Dim> pass{p, {}, 2 * p->m + 2, reinterpret_cast<double *>(p->g),
                 reinterpret_cast<double *>(p->f),
                 (p->flags & SORT_NODES) ? p->sorted_index : nullptr};
  for (int t = 0; t < Dim; ++t) pass.n[t] = p->n[t];
  if (strategy == window_strategy::full_products) {
    stored_products_loop<Dim, Adjoint>(pass);
    return;
  }
  const std::size_t L = static_cast<std::size_t>(pass.L);
  // Rows of the current node, the factor tables, the duplicated last row.
  Scratch<double> scratch(2 * Dim * L + 2 * L);
  double *buffer = scratch.data();
  WindowRows rows(p, Dim, buffer + Dim * L);
  double *wdup = buffer + 2 * Dim * L;
  switch (p->m) {
    case 1: return node_loop<Dim, 4, Adjoint>(pass, rows, buffer, wdup);
    case 2: return node_loop<Dim, 6, Adjoint>(pass, rows, buffer, wdup);
    case 3: return node_loop<Dim, 8, Adjoint>(pass, rows, buffer, wdup);
    case 4: return node_loop<Dim, 10, Adjoint>(pass, rows, buffer, wdup);
    case 5: return node_loop<Dim, 12, Adjoint>(pass, rows, buffer, wdup);
    case 6: return node_loop<Dim, 14, Adjoint>(pass, rows, buffer, wdup);
    case 7: return node_loop<Dim, 16, Adjoint>(pass, rows, buffer, wdup);
    case 8: return node_loop<Dim, 18, Adjoint>(pass, rows, buffer, wdup);
    default: return node_loop<Dim, 0, Adjoint>(pass, rows, buffer, wdup);
  }
}

template <int Dim>
void trafo_fixed(vexa_plan *p) {
  if (!window_fits(p, Dim)) {
    vexa_trafo_direct(p);
    return;
  }
  p->g_hat = p->grid_a;
  p->g = p->grid_b;
  deconvolve(p, Dim, p->g_hat, p->f_hat);
  fftw_execute(p->fft_forward_plan);
  window_step<Dim, false>(p);
}

template <int Dim>
void adjoint_fixed(vexa_plan *p) {
  if (!window_fits(p, Dim)) {
    vexa_adjoint_direct(p);
    return;
  }
  p->g_hat = p->grid_a;
  p->g = p->grid_b;
  std::memset(p->g, 0, sizeof(fftw_complex) * static_cast<std::size_t>(p->n_total));
  window_step<Dim, true>(p);
  fftw_execute(p->fft_backward_plan);
  deconvolve_transposed(p, Dim, p->g_hat, p->f_hat);
}

}  // namespace

extern "C" {

void vexa_trafo_1d(vexa_plan *plan) { trafo_fixed<1>(plan); }
void vexa_trafo_2d(vexa_plan *plan) { trafo_fixed<2>(plan); }
void vexa_trafo_3d(vexa_plan *plan) { trafo_fixed<3>(plan); }
void vexa_adjoint_1d(vexa_plan *plan) { adjoint_fixed<1>(plan); }
void vexa_adjoint_2d(vexa_plan *plan) { adjoint_fixed<2>(plan); }
void vexa_adjoint_3d(vexa_plan *plan) { adjoint_fixed<3>(plan); }

}  // extern "C"
