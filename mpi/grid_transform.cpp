// Precompute, trafo and adjoint of the distributed-grid plan: the core's
// three steps (deconvolution D, FFT, window step B) on slabs. D and B are
// local to a rank: its coefficient rows land on its own grid rows, and its
// nodes' supports start in its slab and run into the ghost rows after it;
// the FFT is FFTW's distributed transform.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ghost_rows.hpp"
#include "util/grid_cell.hpp"
#include "util/complex.hpp"
#include "util/memory.hpp"
#include "util/window.hpp"
#include "vexa/grid_lines.hpp"
#include "vexa/tolerance_window.hpp"
#include "vexa_mpi.h"

namespace {

using vexa::detail::as_complex;
using vexa::detail::complex;
using namespace vexa::detail::mpi;

inline int wrap(int i, int n) {
  const int r = i % n;
  return r < 0 ? r + n : r;
}

// Grid rows of dimension 0 as this rank sees them: its slab, then its ghosts.
struct Rows {
  complex *slab, *ghost;
  const int *ghost_position;
  int slab_rows;
  std::size_t length;
  complex *operator[](int r) const {
    return r < slab_rows ? slab + static_cast<std::size_t>(r) * length
                         : ghost + static_cast<std::size_t>(ghost_position[r - slab_rows]) * length;
  }
};

Rows rows_of(vexa_mpi_plan *p) {
  return {as_complex(p->grid), as_complex(p->ghost), ghost_positions(p), p->slab_rows,
          row_length(p)};
}

// Calls visit(coefficient index, grid offset within the slab, factor) for
// every coefficient of this rank; the factor is prod_t 1/phi_hat_t(k_t).
template <typename Visit>
void for_each_coefficient(const vexa_mpi_plan *p, Visit visit) {
  const int N0 = p->N[0], N1 = p->N[1], N2 = p->d == 3 ? p->N[2] : 1;
  const int n1 = p->n[1], n2 = p->d == 3 ? p->n[2] : 1;
  const double *c0 = p->deconv_factors, *c1 = c0 + N0, *c2 = c1 + N1;
  std::size_t k = 0;
  for (int r = 0; r < p->coefficient_rows; ++r) {
    const int i0 = (p->coefficient_start + r) % N0;
    const int row = wrap(i0 - N0 / 2, p->n[0]) - p->slab_start;
    for (int i1 = 0; i1 < N1; ++i1) {
      const std::size_t line = (static_cast<std::size_t>(row) * n1 + wrap(i1 - N1 / 2, n1)) *
                               static_cast<std::size_t>(n2);
      const double c01 = c0[i0] * c1[i1];
      if (p->d == 2) {
        visit(k++, line, c01);
        continue;
      }
      for (int i2 = 0; i2 < N2; ++i2) visit(k++, line + wrap(i2 - N2 / 2, n2), c01 * c2[i2]);
    }
  }
}

// One node's support: window rows w[t] and first indices (dimension 0 as a
// row of Rows, the others wrapped into [0, n_t)).
struct Support {
  const double *w[3];
  int first[3];
};

Support support_of(const vexa_mpi_plan *p, int j) {
  const std::size_t L = static_cast<std::size_t>(2 * p->m + 2);
  Support s;
  for (int t = 0; t < p->d; ++t) {
    const std::size_t e = static_cast<std::size_t>(j) * p->d + t;
    s.w[t] = p->psi + e * L;
    s.first[t] =
        t == 0 ? wrap(p->psi_start[e], p->n[0]) - p->slab_start : wrap(p->psi_start[e], p->n[t]);
  }
  return s;
}

// Whether node j's support starts in this rank's slab; a node given to the
// wrong rank (see vexa_mpi_plan_check) is left out: sample 0, no share in
// the adjoint.
// Before vexa_mpi_plan_precompute no node has a support.
bool owned(const vexa_mpi_plan *p, int j) {
  if (p->psi == nullptr) return false;
  const int row = support_of(p, j).first[0];
  return row >= 0 && row < p->slab_rows;
}

// A node with a coordinate that is not finite has no support: its forward
// sample is NaN, and it adds nothing to the adjoint.
bool finite_node(const vexa_mpi_plan *p, int j) {
  return vexa::detail::finite_node(p->x + static_cast<std::size_t>(j) * p->d, p->d);
}

// The last dimension's lines are walked with the core's line kernels (a
// support that passes the end of a line is split there); they take the
// weights of that dimension duplicated for the interleaved (re, im) layout.
using vexa::detail::core::duplicate_weights;
using vexa::detail::lane4;
using vexa::detail::lane_im;
using vexa::detail::lane_re;

constexpr int max_support = 64;

inline const double *line_of(const complex *row, std::size_t offset) {
  return reinterpret_cast<const double *>(row + offset);
}

inline double *line_of(complex *row, std::size_t offset) {
  return reinterpret_cast<double *>(row + offset);
}

// f_j = sum over the support of the window products times the grid values.
complex interpolate(const vexa_mpi_plan *p, const Rows &rows, int j) {
  const int L = 2 * p->m + 2, d = p->d, last = p->n[d - 1];
  const Support s = support_of(p, j);
  double wdup[2 * max_support];
  duplicate_weights(wdup, s.w[d - 1], L);
  complex sum = 0.0;
  for (int i0 = 0; i0 < L; ++i0) {
    const complex *row = rows[s.first[0] + i0];
    lane4 plane;
    if (d == 2) {
      plane = vexa::detail::core::line_sum<0>(line_of(row, 0), s.first[1], last, L, s.w[1], wdup);
    } else {
      const int n1 = p->n[1];
      plane = vexa::detail::splat4(0.0);
      for (int i1 = 0, g1 = s.first[1]; i1 < L; ++i1, g1 = g1 + 1 == n1 ? 0 : g1 + 1)
        plane += vexa::detail::splat4(s.w[1][i1]) *
                 vexa::detail::core::line_sum<0>(line_of(row, static_cast<std::size_t>(g1) * last),
                                           s.first[2], last, L, s.w[2], wdup);
    }
    sum += s.w[0][i0] * complex(lane_re(plane), lane_im(plane));
  }
  return sum;
}

// The transpose: the support's grid values += window products times v.
void spread(const vexa_mpi_plan *p, const Rows &rows, int j, complex v) {
  const int L = 2 * p->m + 2, d = p->d, last = p->n[d - 1];
  const Support s = support_of(p, j);
  double wdup[2 * max_support];
  duplicate_weights(wdup, s.w[d - 1], L);
  for (int i0 = 0; i0 < L; ++i0) {
    complex *row = rows[s.first[0] + i0];
    const complex v0 = s.w[0][i0] * v;
    if (d == 2) {
      vexa::detail::core::line_add<0>(line_of(row, 0), s.first[1], last, L, s.w[1], wdup, v0.real(),
                                v0.imag());
      continue;
    }
    const int n1 = p->n[1];
    for (int i1 = 0, g1 = s.first[1]; i1 < L; ++i1, g1 = g1 + 1 == n1 ? 0 : g1 + 1) {
      const complex v1 = s.w[1][i1] * v0;
      vexa::detail::core::line_add<0>(line_of(row, static_cast<std::size_t>(g1) * last), s.first[2], last,
                                L, s.w[2], wdup, v1.real(), v1.imag());
    }
  }
}

void clear(fftw_complex *a, std::size_t count) {
  std::memset(a, 0, count * sizeof(fftw_complex));
}

}  // namespace

extern "C" {

void vexa_mpi_plan_precompute(vexa_mpi_plan *p) {
  const std::size_t L = static_cast<std::size_t>(2 * p->m + 2);
  const std::size_t M = static_cast<std::size_t>(p->M_total), entries = M * p->d;
  vexa_free(p->psi);
  vexa_free(p->psi_start);
  vexa_free(p->node_order);
  p->psi = vexa::detail::allocate<double>(entries * L);
  p->psi_start = vexa::detail::allocate<int>(entries);
  const auto *window = static_cast<const vexa::detail::core::ToleranceWindow *>(p->window);
  for (std::size_t e = 0; e < entries; ++e) {
    const int t = static_cast<int>(e % p->d);
    // A coordinate outside [-0.5, 0.5) is reduced periodically, as by the
    // serial plans; one that is not finite has a cell that indexes nothing
    // out of range, and the transforms skip its node.
    vexa::detail::GridCell cell;
    const bool finite = vexa::detail::grid_cell(p->x[e], p->n[t], p->m, cell);
    p->psi_start[e] = cell.start;
    if (!window)
      vexa::detail::window_row(p->psi + e * L, finite ? cell.nx : 0.0,
                               finite ? cell.first : -p->m,
                               static_cast<int>(L), p->m, p->b[t]);
  }
  // The tolerance plans' rows come from their window's fit, as in the
  // serial plan, which reduces the coordinates the same way.
  if (window)
    vexa::detail::core::fitted_table_rows(p->x, p->M_total, p->d, p->n, p->m, window->shape.fit,
                                          p->psi);
  // Nodes visited by the grid cell their support starts in (row, then the
  // second dimension), so that neighbouring nodes share grid lines in cache.
  std::uint64_t *keys = vexa::detail::allocate<std::uint64_t>(M);
  for (std::size_t j = 0; j < M; ++j) {
    const Support s = support_of(p, static_cast<int>(j));
    const std::uint64_t cell = static_cast<std::uint64_t>(s.first[0]) * p->n[1] + s.first[1];
    keys[j] = cell << 32 | j;
  }
  std::sort(keys, keys + M);
  p->node_order = vexa::detail::allocate<int>(M);
  for (std::size_t j = 0; j < M; ++j) p->node_order[j] = static_cast<int>(keys[j] & 0xffffffffu);
  vexa_free(keys);
}

void vexa_mpi_plan_trafo(vexa_mpi_plan *p) {
  if (2 * p->m + 2 > max_support) return;  // refused by vexa_mpi_plan_check
  const Rows rows = rows_of(p);
  clear(p->grid, static_cast<std::size_t>(p->slab_rows) * rows.length);
  const complex *f_hat = as_complex(p->f_hat);
  for_each_coefficient(
      p, [&](std::size_t k, std::size_t g, double c) { rows.slab[g] = c * f_hat[k]; });
  fftw_execute(p->fft_forward_plan);
  fill_ghost_rows(p);
  complex *f = as_complex(p->f);
  for (int visit = 0; visit < p->M_total; ++visit) {
    const int j = p->node_order ? p->node_order[visit] : visit;
    if (!finite_node(p, j))
      f[j] = complex(vexa::detail::nan_sample, vexa::detail::nan_sample);
    else
      f[j] = owned(p, j) ? interpolate(p, rows, j) : complex(0.0);
  }
}

void vexa_mpi_plan_adjoint(vexa_mpi_plan *p) {
  if (2 * p->m + 2 > max_support) return;  // refused by vexa_mpi_plan_check
  const Rows rows = rows_of(p);
  clear(p->grid, static_cast<std::size_t>(p->slab_rows) * rows.length);
  clear(p->ghost, static_cast<std::size_t>(p->ghost_rows) * rows.length);
  const complex *f = as_complex(p->f);
  for (int visit = 0; visit < p->M_total; ++visit) {
    const int j = p->node_order ? p->node_order[visit] : visit;
    if (owned(p, j) && finite_node(p, j)) spread(p, rows, j, f[j]);
  }
  add_ghost_rows(p);
  fftw_execute(p->fft_backward_plan);
  complex *f_hat = as_complex(p->f_hat);
  for_each_coefficient(
      p, [&](std::size_t k, std::size_t g, double c) { f_hat[k] = c * rows.slab[g]; });
}

}  // extern "C"
