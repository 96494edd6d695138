// Core plan: the init routines, the common init step, the parameter check
// and finalize.
#include <cstddef>

#include "util/memory.hpp"
#include "util/window.hpp"
#include "vexa.h"
#include "util/large_tables.hpp"

namespace {

using vexa::detail::allocate;
using vexa::detail::allocate_table;

constexpr unsigned int default_fft_flags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;
constexpr int default_m = 8;

unsigned int default_flags(int d) {
  const unsigned int common = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F |
                              OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
  return d < 2 ? common : common | SORT_NODES;
}

// Table size of PRE_FULL_PSI, (2m+2)^d * M, in size_t.
std::size_t full_psi_entries(const vexa_plan *p) {
  std::size_t count = static_cast<std::size_t>(p->M_total);
  for (int t = 0; t < p->d; ++t) count *= static_cast<std::size_t>(2 * p->m + 2);
  return count;
}

void copy_sizes(vexa_plan *p, int d, const int *N, const int *n) {
  p->d = d;
  p->N = allocate<int>(static_cast<std::size_t>(d));
  p->n = allocate<int>(static_cast<std::size_t>(d));
  for (int t = 0; t < d; ++t) {
    p->N[t] = N[t];
    p->n[t] = n ? n[t] : 2 * vexa_next_power_of_2(N[t]);
  }
}

void init_common(vexa_plan *p) {
  const std::size_t d = static_cast<std::size_t>(p->d);
  const std::size_t M = static_cast<std::size_t>(p->M_total);

  if (p->flags & BLOCKWISE_ADJOINT) p->flags |= SORT_NODES;

  p->N_total = 1;
  p->n_total = 1;
  for (int t = 0; t < p->d; ++t) {
    p->N_total *= p->N[t];
    p->n_total *= p->n[t];
  }

  p->sigma = allocate<double>(d);
  for (int t = 0; t < p->d; ++t)
    p->sigma[t] = static_cast<double>(p->n[t]) / static_cast<double>(p->N[t]);
  p->b = allocate<double>(d);
  for (int t = 0; t < p->d; ++t) p->b[t] = vexa::detail::window_shape(p->sigma[t]);

  p->x = (p->flags & ALLOC_X) ? allocate_table<double>(static_cast<std::size_t>(d) * M) : nullptr;
  p->f_hat = (p->flags & ALLOC_F_HAT)
                 ? allocate_table<fftw_complex>(static_cast<std::size_t>(p->N_total))
                 : nullptr;
  p->f = (p->flags & ALLOC_F) ? allocate_table<fftw_complex>(static_cast<std::size_t>(M)) : nullptr;

  p->deconv_factors = nullptr;
  if (p->flags & PRE_PHI_HUT) {
    p->deconv_factors = allocate<double *>(d);
    for (int t = 0; t < p->d; ++t) {
      const int Nt = p->N[t];
      double *c = allocate<double>(static_cast<std::size_t>(Nt));
      for (int j = 0; j < Nt; ++j)
        c[j] = 1.0 / vexa::detail::window_phi_hat(j - Nt / 2, p->n[t], p->m, p->b[t]);
      p->deconv_factors[t] = c;
    }
  }

  p->psi = nullptr;
  p->psi_grid_index = nullptr;
  p->psi_node_count = nullptr;
  if (p->flags & PRE_LIN_PSI) {
    if (p->K == 0) p->K = vexa_m2K(p->m);
    p->psi = allocate_table<double>((static_cast<std::size_t>(p->K) + 1) * d);
  }
  if (p->flags & PRE_FG_PSI) p->psi = allocate_table<double>(2 * static_cast<std::size_t>(d) * M);
  if (p->flags & PRE_PSI)
    p->psi = allocate_table<double>(static_cast<std::size_t>(2 * p->m + 2) * d * M);
  if (p->flags & PRE_FULL_PSI) {
    const std::size_t entries = full_psi_entries(p);
    p->psi = allocate_table<double>(entries);
    p->psi_grid_index = allocate_table<int>(entries);
    p->psi_node_count = allocate<int>(M);
  }

  p->g = nullptr;
  p->g_hat = nullptr;
  p->grid_a = nullptr;
  p->grid_b = nullptr;
  p->fft_forward_plan = nullptr;
  p->fft_backward_plan = nullptr;
  if (p->flags & CREATE_FFT_PLAN) {
    std::size_t grid_size = 1;
    for (int t = 0; t < p->d; ++t) grid_size *= static_cast<std::size_t>(p->n[t]);
    p->grid_a = allocate_table<fftw_complex>(grid_size);
    p->grid_b =
        (p->flags & OUT_OF_PLACE_FFT) ? allocate_table<fftw_complex>(grid_size) : p->grid_a;
    int *lengths = allocate<int>(d);
    for (int t = 0; t < p->d; ++t) lengths[t] = p->n[t];
    p->fft_forward_plan =
        fftw_plan_dft(p->d, lengths, p->grid_a, p->grid_b, FFTW_FORWARD, p->fft_flags);
    p->fft_backward_plan =
        fftw_plan_dft(p->d, lengths, p->grid_b, p->grid_a, FFTW_BACKWARD, p->fft_flags);
    vexa_free(lengths);
  }

  p->sorted_index =
      (p->flags & SORT_NODES) ? allocate_table<int>(2 * static_cast<std::size_t>(M)) : nullptr;

  // The header stores the plan's own operations; the solvers call them
  // through a pointer to the header.
  p->trafo_op = reinterpret_cast<void (*)(void *)>(&vexa_trafo);
  p->adjoint_op = reinterpret_cast<void (*)(void *)>(&vexa_adjoint);
}

}  // namespace

extern "C" {

void vexa_init_guru(vexa_plan *plan, int d, int *N, int M, int *n, int m, unsigned int flags,
                    unsigned int fft_flags) {
  copy_sizes(plan, d, N, n);
  plan->M_total = M;
  plan->m = m;
  plan->flags = flags;
  plan->fft_flags = fft_flags;
  plan->K = 0;
  init_common(plan);
}

void vexa_init_lin(vexa_plan *plan, int d, int *N, int M, int *n, int m, int K,
                   unsigned int flags, unsigned int fft_flags) {
  copy_sizes(plan, d, N, n);
  plan->M_total = M;
  plan->m = m;
  plan->flags = flags;
  plan->fft_flags = fft_flags;
  plan->K = K;
  init_common(plan);
}

void vexa_init(vexa_plan *plan, int d, int *N, int M) {
  copy_sizes(plan, d, N, nullptr);
  plan->M_total = M;
  plan->m = default_m;
  plan->flags = default_flags(d);
  plan->fft_flags = default_fft_flags;
  plan->K = 0;
  init_common(plan);
}

void vexa_init_1d(vexa_plan *plan, int N0, int M) {
  int N[1] = {N0};
  vexa_init(plan, 1, N, M);
}

void vexa_init_2d(vexa_plan *plan, int N0, int N1, int M) {
  int N[2] = {N0, N1};
  vexa_init(plan, 2, N, M);
}

void vexa_init_3d(vexa_plan *plan, int N0, int N1, int N2, int M) {
  int N[3] = {N0, N1, N2};
  vexa_init(plan, 3, N, M);
}

const char *vexa_check(vexa_plan *plan) {
  if (!plan->f) return "Member f not initialized.";
  if (!plan->x) return "Member x not initialized.";
  if (!plan->f_hat) return "Member f_hat not initialized.";
  if ((plan->flags & PRE_LIN_PSI) && plan->K < plan->M_total)
    return "Number of nodes too small to use PRE_LIN_PSI.";
  const std::size_t coordinates =
      static_cast<std::size_t>(plan->d) * static_cast<std::size_t>(plan->M_total);
  for (std::size_t j = 0; j < coordinates; ++j) {
    // Written so that NaN fails as well.
    if (plan->x[j] >= 0.5 || !(plan->x[j] >= -0.5)) return "ths->x out of range [-0.5,0.5)";
  }
  for (int t = 0; t < plan->d; ++t) {
    if (plan->sigma[t] <= 1.0) return "Oversampling factor too small";
    if (plan->N[t] % 2 == 1) return "polynomial degree N has to be even";
  }
  return nullptr;
}

void vexa_finalize(vexa_plan *plan) {
  const unsigned int flags = plan->flags;
  if (flags & SORT_NODES) vexa_free(plan->sorted_index);
  if (flags & CREATE_FFT_PLAN) {
    fftw_destroy_plan(plan->fft_backward_plan);
    fftw_destroy_plan(plan->fft_forward_plan);
    if (flags & OUT_OF_PLACE_FFT) vexa_free(plan->grid_b);
    vexa_free(plan->grid_a);
  }
  if (flags & PRE_FULL_PSI) {
    vexa_free(plan->psi_grid_index);
    vexa_free(plan->psi_node_count);
    vexa_free(plan->psi);
  }
  if (flags & (PRE_PSI | PRE_FG_PSI | PRE_LIN_PSI)) vexa_free(plan->psi);
  if (flags & PRE_PHI_HUT) {
    for (int t = 0; t < plan->d; ++t) vexa_free(plan->deconv_factors[t]);
    vexa_free(plan->deconv_factors);
  }
  if (flags & ALLOC_F) vexa_free(plan->f);
  if (flags & ALLOC_F_HAT) vexa_free(plan->f_hat);
  if (flags & ALLOC_X) vexa_free(plan->x);
  vexa_free(plan->b);
  vexa_free(plan->sigma);
  vexa_free(plan->n);
  vexa_free(plan->N);
}

}  // extern "C"
