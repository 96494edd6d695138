// Arbitrary-frequency plan: the init routines with their defaults, the owned
// inner core plan, and finalize.
#include <cmath>
#include <cstddef>

#include "quib/window.hpp"
#include "util/memory.hpp"
#include "util/plan_operation.hpp"
#include "util/window.hpp"
#include "vexa.h"

namespace {

using vexa::detail::allocate;
using vexa::detail::allocate_zeroed;
using vexa::detail::release;

constexpr int default_m = 8;
constexpr unsigned int default_flags =
    PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | ALLOC_V;
// The inner plan always has its own deconvolution table, owns the spreading
// grid as its f_hat, and plans an out-of-place FFT; it works on this plan's
// x and f, so it never allocates them.
constexpr unsigned int inner_base_flags =
    PRE_PHI_HUT | ALLOC_F_HAT | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | BLOCKWISE_ADJOINT;
constexpr unsigned int inner_fft_flags = VEXA_FFTW_FLAGS;
// Intervals of the PRE_LIN_PSI table per unit of grid distance.
constexpr int lin_psi_resolution = 1024;

int make_even(int value) {
  return value % 2 != 0 ? value + 1 : value;
}

// The plan holds one window table: of several table flags the first of
// PRE_FULL_PSI, PRE_PSI, PRE_LIN_PSI is kept and the others are cleared, so
// init, the inner plan and finalize agree on what exists.
unsigned int one_table_flag(unsigned int flags) {
  constexpr unsigned int tables = PRE_FULL_PSI | PRE_PSI | PRE_LIN_PSI;
  for (unsigned int keep : {PRE_FULL_PSI, PRE_PSI, PRE_LIN_PSI})
    if (flags & keep) return (flags & ~tables) | keep;
  return flags;
}

std::size_t window_points(const quib_plan *p) {
  std::size_t count = 1;
  for (int t = 0; t < p->d; ++t) count *= static_cast<std::size_t>(2 * p->m + 2);
  return count;
}

// Everything after d, N_total, M_total, N, N1, m and flags are set.
void init_common(quib_plan *p) {
  const std::size_t d = static_cast<std::size_t>(p->d);
  const std::size_t M = static_cast<std::size_t>(p->M_total);
  const std::size_t N_total = static_cast<std::size_t>(p->N_total);

  p->aN1 = allocate<int>(d);
  p->a = allocate<double>(d);
  p->sigma = allocate<double>(d);
  p->b = allocate<double>(d);
  p->n = p->N1;
  p->aN1_total = 1;
  int *n_inner = allocate<int>(d);
  for (int t = 0; t < p->d; ++t) {
    p->a[t] = 2.0 * p->m / p->N1[t] + 1.0;
    p->aN1[t] = make_even(static_cast<int>(p->N1[t] * p->a[t]));
    p->aN1_total *= p->aN1[t];
    p->sigma[t] = static_cast<double>(p->N1[t]) / static_cast<double>(p->N[t]);
    n_inner[t] = make_even(static_cast<int>(std::ceil(p->sigma[t] * p->aN1[t])));
  }
  for (int t = 0; t < p->d; ++t) p->b[t] = vexa::detail::window_shape(p->sigma[t]);

  // Nodes and frequencies start at 0, so that a transform before the caller
  // fills them works on defined values.
  p->x = (p->flags & ALLOC_X) ? allocate_zeroed<double>(d * M) : nullptr;
  p->f = (p->flags & ALLOC_F) ? allocate<fftw_complex>(M) : nullptr;
  p->v = (p->flags & ALLOC_V) ? allocate_zeroed<double>(d * N_total) : nullptr;
  p->f_hat = (p->flags & ALLOC_F_HAT) ? allocate<fftw_complex>(N_total) : nullptr;

  p->K = 0;
  p->psi = nullptr;
  p->psi_grid_index = nullptr;
  p->psi_freq_count = nullptr;
  // A transform before the precomputation must stay inside the arrays: with
  // PRE_FULL_PSI every frequency starts with no entries. (The PRE_PSI table,
  // the large one, is left as allocated: before the precomputation its
  // values are wrong numbers, never indices.)
  if (p->flags & PRE_LIN_PSI) {
    p->K = (p->m + 1) * lin_psi_resolution;
    p->psi = allocate_zeroed<double>((static_cast<std::size_t>(p->K) + 1) * d);
  }
  if (p->flags & PRE_PSI)
    p->psi = allocate<double>(N_total * d * static_cast<std::size_t>(2 * p->m + 2));
  if (p->flags & PRE_FULL_PSI) {
    const std::size_t entries = window_points(p) * N_total;
    p->psi = allocate<double>(entries);
    p->psi_freq_count = allocate_zeroed<int>(N_total);
    p->psi_grid_index = allocate<int>(entries);
  }
  // Made by quib_precompute_phi_hut from the nodes.
  p->deconv_factors = nullptr;

  unsigned int inner_flags = inner_base_flags | (p->flags & (PRE_LIN_PSI | PRE_PSI | PRE_FULL_PSI));
  p->inner_plan = allocate<vexa_plan>(1);
  vexa_init_guru(p->inner_plan, p->d, p->aN1, p->M_total, n_inner, p->m, inner_flags,
                 inner_fft_flags);
  vexa_free(n_inner);
  p->inner_plan->x = p->x;
  p->inner_plan->f = p->f;
  p->F = p->inner_plan->f_hat;

  p->trafo_op = &vexa::detail::plan_operation<quib_plan, quib_trafo>;
  p->adjoint_op = &vexa::detail::plan_operation<quib_plan, quib_adjoint>;
}

void copy_sizes(quib_plan *p, int d, int N_total, int M_total, const int *N, const int *N1) {
  p->d = d;
  p->N_total = N_total;
  p->M_total = M_total;
  p->N = allocate<int>(static_cast<std::size_t>(d));
  p->N1 = allocate<int>(static_cast<std::size_t>(d));
  for (int t = 0; t < d; ++t) {
    p->N[t] = N[t];
    // One and a half grid points per unit of scaled frequency, made even.
    p->N1[t] = N1 ? N1[t] : make_even(static_cast<int>(std::ceil(1.5 * N[t])));
  }
}

}  // namespace

extern "C" {

void quib_init_guru(quib_plan *plan, int d, int N_total, int M_total, const int *N, const int *N1,
                    int m, unsigned int flags) {
  copy_sizes(plan, d, N_total, M_total, N, N1);
  plan->m = m;
  plan->flags = one_table_flag(flags);
  init_common(plan);
}

void quib_init(quib_plan *plan, int d, int N_total, int M_total, const int *N) {
  copy_sizes(plan, d, N_total, M_total, N, nullptr);
  plan->m = default_m;
  plan->flags = default_flags;
  init_common(plan);
}

void quib_init_1d(quib_plan *plan, int N, int M_total) {
  const int scale[1] = {N};
  quib_init(plan, 1, N, M_total, scale);
}

// The threads of the inner plan's transforms.
void quib_set_threads(quib_plan *plan, int threads) {
  if (plan != nullptr && plan->inner_plan != nullptr) vexa_set_threads(plan->inner_plan, threads);
}

void quib_finalize(quib_plan *plan) {
  // Every released pointer is cleared, so a second finalize releases nothing.
  if (plan == nullptr) return;
  const unsigned int flags = plan->flags;
  // The inner plan releases the spreading grid F with its own arrays.
  if (plan->inner_plan != nullptr) {
    vexa_finalize(plan->inner_plan);
    release(plan->inner_plan);
  }
  plan->F = nullptr;
  release(plan->aN1);
  release(plan->N);
  release(plan->N1);
  plan->n = nullptr;
  release(plan->sigma);
  release(plan->a);
  release(plan->b);
  if (flags & PRE_FULL_PSI) {
    release(plan->psi_grid_index);
    release(plan->psi_freq_count);
  }
  if (flags & (PRE_FULL_PSI | PRE_PSI | PRE_LIN_PSI)) release(plan->psi);
  // Made by the first quib_precompute_phi_hut, if any (null before).
  release(plan->deconv_factors);
  if (flags & ALLOC_F) release(plan->f);
  if (flags & ALLOC_F_HAT) release(plan->f_hat);
  if (flags & ALLOC_X) release(plan->x);
  if (flags & ALLOC_V) release(plan->v);
}

}  // extern "C"
