// Precompute, trafo and adjoint of the distributed-grid plan: the core's
// three steps (deconvolution D, FFT, window step B) on slabs. D and B are
// local to a rank: its coefficient rows land on its own grid rows, and its
// nodes' supports start in its slab and run into the ghost rows after it;
// the FFT is FFTW's distributed transform.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "ghost_rows.hpp"
#include "util/complex.hpp"
#include "util/memory.hpp"
#include "util/window.hpp"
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
  int slab_rows;
  std::size_t length;
  complex *operator[](int r) const {
    return r < slab_rows ? slab + static_cast<std::size_t>(r) * length
                         : ghost + static_cast<std::size_t>(r - slab_rows) * length;
  }
};

Rows rows_of(vexa_mpi_plan *p) {
  return {as_complex(p->grid), as_complex(p->ghost), p->slab_rows, row_length(p)};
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

// Calls visit(row pointer, index within the row, weight) for every grid
// point of the support of node j.
template <typename Visit>
void for_each_support_point(const vexa_mpi_plan *p, const Rows &rows, int j, Visit visit) {
  const int L = 2 * p->m + 2, n1 = p->n[1], n2 = p->d == 3 ? p->n[2] : 1;
  const Support s = support_of(p, j);
  for (int i0 = 0; i0 < L; ++i0) {
    complex *row = rows[s.first[0] + i0];
    for (int i1 = 0, g1 = s.first[1]; i1 < L; ++i1, g1 = g1 + 1 == n1 ? 0 : g1 + 1) {
      const double w01 = s.w[0][i0] * s.w[1][i1];
      if (p->d == 2) {
        visit(row, static_cast<std::size_t>(g1), w01);
        continue;
      }
      const std::size_t line = static_cast<std::size_t>(g1) * n2;
      for (int i2 = 0, g2 = s.first[2]; i2 < L; ++i2, g2 = g2 + 1 == n2 ? 0 : g2 + 1)
        visit(row, line + g2, w01 * s.w[2][i2]);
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
  const std::size_t entries = static_cast<std::size_t>(p->M_total) * p->d;
  vexa_free(p->psi);
  vexa_free(p->psi_start);
  p->psi = vexa::detail::allocate<double>(entries * L);
  p->psi_start = vexa::detail::allocate<int>(entries);
  for (std::size_t e = 0; e < entries; ++e) {
    const int t = static_cast<int>(e % p->d);
    const double nx = p->n[t] * p->x[e];
    const int u = static_cast<int>(std::floor(nx)) - p->m;
    p->psi_start[e] = u;
    vexa::detail::window_row(p->psi + e * L, nx, u, static_cast<int>(L), p->m, p->b[t]);
  }
}

void vexa_mpi_plan_trafo(vexa_mpi_plan *p) {
  const Rows rows = rows_of(p);
  clear(p->grid, static_cast<std::size_t>(p->slab_rows) * rows.length);
  const complex *f_hat = as_complex(p->f_hat);
  for_each_coefficient(
      p, [&](std::size_t k, std::size_t g, double c) { rows.slab[g] = c * f_hat[k]; });
  fftw_execute(p->fft_forward_plan);
  fill_ghost_rows(p);
  complex *f = as_complex(p->f);
  for (int j = 0; j < p->M_total; ++j) {
    complex sum = 0.0;
    for_each_support_point(p, rows, j,
                           [&](const complex *row, std::size_t i, double w) { sum += w * row[i]; });
    f[j] = sum;
  }
}

void vexa_mpi_plan_adjoint(vexa_mpi_plan *p) {
  const Rows rows = rows_of(p);
  clear(p->grid, static_cast<std::size_t>(p->slab_rows) * rows.length);
  clear(p->ghost, static_cast<std::size_t>(p->ghost_rows) * rows.length);
  const complex *f = as_complex(p->f);
  for (int j = 0; j < p->M_total; ++j) {
    const complex value = f[j];
    for_each_support_point(p, rows, j,
                           [&](complex *row, std::size_t i, double w) { row[i] += w * value; });
  }
  add_ghost_rows(p);
  fftw_execute(p->fft_backward_plan);
  complex *f_hat = as_complex(p->f_hat);
  for_each_coefficient(
      p, [&](std::size_t k, std::size_t g, double c) { f_hat[k] = c * rows.slab[g]; });
}

}  // extern "C"
