// Plan lifecycle of the real-grid transforms: init, check and finalize.
#pragma once

#include <cstddef>

#include "realgrid/grid.hpp"
#include "util/memory.hpp"
#include "util/window.hpp"
#include "vexa.h"

namespace vexa::detail::realgrid {

constexpr unsigned int table_flags = PRE_LIN_PSI | PRE_FG_PSI | PRE_PSI | PRE_FULL_PSI;

// The plan has room for one window table: of several table flags keep the
// one the transforms would look at first.
inline unsigned int single_table(unsigned int flags) {
  const unsigned int precedence[] = {PRE_FULL_PSI, PRE_PSI, PRE_FG_PSI, PRE_LIN_PSI};
  for (unsigned int flag : precedence)
    if (flags & flag) return (flags & ~table_flags) | flag;
  return flags;
}

inline unsigned int default_flags(int d) {
  const unsigned int common = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F |
                              OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
  return d <= 1 ? common : common | SORT_NODES;
}

constexpr int default_cutoff = 8;
constexpr unsigned int default_fft_flags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;

// (2m+2)^d * M, the size of the PRE_FULL_PSI tables.
template <class Plan>
std::size_t full_psi_entries(const Plan *p) {
  std::size_t count = static_cast<std::size_t>(p->M_total);
  for (int t = 0; t < p->d; ++t) count *= static_cast<std::size_t>(2 * p->m + 2);
  return count;
}

// n == nullptr takes the module's default lengths.
template <class Grid>
void init(typename Grid::plan_type *p, int d, const int *N, int M, const int *n, int m,
          unsigned int flags, unsigned int fft_flags) {
  const std::size_t dims = static_cast<std::size_t>(d);
  const std::size_t nodes = static_cast<std::size_t>(M);
  if (flags & BLOCKWISE_ADJOINT) flags |= SORT_NODES;
  p->d = d;
  p->M_total = M;
  p->m = m;
  p->flags = single_table(flags);
  p->fft_flags = fft_flags;

  p->N = allocate<int>(dims);
  p->n = allocate<int>(dims);
  p->N_total = 1;
  p->n_total = 1;
  std::size_t coefficients = 1, grid_size = 1;
  for (int t = 0; t < d; ++t) {
    p->N[t] = N[t];
    p->n[t] = n ? n[t] : Grid::default_length(N[t]);
    p->N_total *= frequency_count<Grid>(p, t);
    p->n_total *= p->n[t];
    coefficients *= static_cast<std::size_t>(frequency_count<Grid>(p, t));
    grid_size *= static_cast<std::size_t>(p->n[t]);
  }

  // sigma = P / N is (n-1)/N on the cosine grid and (n+1)/N on the sine grid.
  p->sigma = allocate<double>(dims);
  p->r2r_kinds = allocate<fftw_r2r_kind>(dims);
  p->b = allocate<double>(dims);
  for (int t = 0; t < d; ++t) {
    p->sigma[t] = static_cast<double>(Grid::last_position(p->n[t])) / p->N[t];
    p->r2r_kinds[t] = Grid::kind;
    p->b[t] = window_shape(p->sigma[t]);
  }

  p->x = (p->flags & ALLOC_X) ? allocate<double>(dims * nodes) : nullptr;
  p->f_hat = (p->flags & ALLOC_F_HAT) ? allocate<double>(coefficients) : nullptr;
  p->f = (p->flags & ALLOC_F) ? allocate<double>(nodes) : nullptr;

  p->deconv_factors = nullptr;
  if (p->flags & PRE_PHI_HUT) {
    p->deconv_factors = allocate<double *>(dims);
    for (int t = 0; t < d; ++t) {
      const int count = frequency_count<Grid>(p, t);
      double *c = allocate<double>(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i)
        c[i] = 1.0 / window_phi_hat(i + Grid::first_frequency, period<Grid>(p->n[t]), m, p->b[t]);
      p->deconv_factors[t] = c;
    }
  }

  const std::size_t width = static_cast<std::size_t>(2 * m + 2);
  p->K = 0;
  p->psi = nullptr;
  p->psi_grid_index = nullptr;
  p->psi_node_count = nullptr;
  if (p->flags & PRE_LIN_PSI) {
    // A multiple of m+2: the offsets of a row are whole steps of 1024 intervals apart.
    p->K = (m + 2) * 1024;
    p->psi = allocate<double>((static_cast<std::size_t>(p->K) + 1) * dims);
  }
  if (p->flags & PRE_FG_PSI) p->psi = allocate<double>(2 * dims * nodes);
  if (p->flags & PRE_PSI) p->psi = allocate<double>(width * dims * nodes);
  if (p->flags & PRE_FULL_PSI) {
    const std::size_t entries = full_psi_entries(p);
    p->psi = allocate<double>(entries);
    p->psi_grid_index = allocate<int>(entries);
    p->psi_node_count = allocate<int>(nodes);
  }

  p->g = nullptr;
  p->g_hat = nullptr;
  p->grid_a = nullptr;
  p->grid_b = nullptr;
  p->r2r_plan = nullptr;
  if (p->flags & CREATE_FFT_PLAN) {
    p->grid_a = allocate<double>(grid_size);
    p->grid_b = (p->flags & OUT_OF_PLACE_FFT) ? allocate<double>(grid_size) : p->grid_a;
    int *lengths = allocate<int>(dims);
    for (int t = 0; t < d; ++t) lengths[t] = p->n[t];
    p->r2r_plan = fftw_plan_r2r(d, lengths, p->grid_a, p->grid_b, p->r2r_kinds, p->fft_flags);
    vexa_free(lengths);
  }

  // The header stores the plan's own operations; the solvers call them through a
  // pointer to the header.
  p->trafo_op = reinterpret_cast<void (*)(void *)>(Grid::trafo);
  p->adjoint_op = reinterpret_cast<void (*)(void *)>(Grid::adjoint);
}

template <class Grid>
void init_default(typename Grid::plan_type *p, int d, const int *N, int M) {
  init<Grid>(p, d, N, M, nullptr, default_cutoff, default_flags(d), default_fft_flags);
}

template <class Plan>
const char *check(const Plan *p) {
  if (!p->f) return "Member f not initialized.";
  if (!p->x) return "Member x not initialized.";
  if (!p->f_hat) return "Member f_hat not initialized.";
  const std::size_t coordinates =
      static_cast<std::size_t>(p->d) * static_cast<std::size_t>(p->M_total);
  for (std::size_t j = 0; j < coordinates; ++j) {
    // Written so that NaN fails as well.
    if (!(p->x[j] >= 0.0 && p->x[j] < 0.5)) return "ths->x out of range [0.0,0.5)";
  }
  for (int t = 0; t < p->d; ++t) {
    if (p->sigma[t] <= 1.0) return "Oversampling factor too small";
    if (p->m >= p->N[t] - 1) return "Polynomial degree N is smaller than cut-off m";
    if (p->N[t] % 2 == 1) return "polynomial degree N has to be even";
  }
  return nullptr;
}

template <class Plan>
void finalize(Plan *p) {
  const unsigned int flags = p->flags;
  if (flags & CREATE_FFT_PLAN) {
    if (p->r2r_plan) fftw_destroy_plan(p->r2r_plan);  // null when FFTW refused the sizes
    if (flags & OUT_OF_PLACE_FFT) vexa_free(p->grid_b);
    vexa_free(p->grid_a);
  }
  if (flags & PRE_FULL_PSI) {
    vexa_free(p->psi_grid_index);
    vexa_free(p->psi_node_count);
    vexa_free(p->psi);
  }
  if (flags & (PRE_PSI | PRE_FG_PSI | PRE_LIN_PSI)) vexa_free(p->psi);
  if (flags & PRE_PHI_HUT) {
    for (int t = 0; t < p->d; ++t) vexa_free(p->deconv_factors[t]);
    vexa_free(p->deconv_factors);
  }
  if (flags & ALLOC_F) vexa_free(p->f);
  if (flags & ALLOC_F_HAT) vexa_free(p->f_hat);
  if (flags & ALLOC_X) vexa_free(p->x);
  vexa_free(p->b);
  vexa_free(p->N);
  vexa_free(p->n);
  vexa_free(p->sigma);
  vexa_free(p->r2r_kinds);
}

}  // namespace vexa::detail::realgrid
