// Core plan: the init routines, the common init step, the parameter check
// and finalize.
#include <cstddef>

#include "util/large_tables.hpp"
#include "util/plan_check.hpp"
#include "util/plan_defaults.hpp"
#include "util/plan_operation.hpp"
#include "util/plan_tables.hpp"
#include "vexa.h"
#include "vexa/plan_policy.hpp"
#include "vexa/plan_threads.hpp"
#include "vexa/tolerance_window.hpp"
#include "vexa/transform.hpp"

namespace {

using vexa::detail::allocate_table;
using vexa::detail::CoreTables;

// The common init step. n == nullptr takes the default lengths. Sizes are
// checked before anything is allocated. A positive window_accuracy gives the
// plan the tolerance plans' window, fitted to that accuracy (n not null).
void init_common(vexa_plan *p, int d, const int *N, int M, const int *n, int m, int K,
                 unsigned int flags, unsigned int fft_flags, double window_accuracy = 0.0) {
  flags = vexa::detail::plan_flags(flags);
  const vexa::detail::PlanSizes sizes =
      vexa::detail::checked_sizes<CoreTables>("vexa_init", d, N, M, n, m, flags, K);
  p->d = d;
  p->M_total = M;
  p->m = m;
  p->K = K;
  p->flags = flags;
  p->fft_flags = fft_flags;
  p->fft_forward_plan = nullptr;
  p->fft_backward_plan = nullptr;
  // Before the tables: the deconvolution factors are those of the window.
  p->window = nullptr;
  p->threads = nullptr;
  if (window_accuracy > 0.0 && n && m >= 0 && d >= 1)
    p->window = vexa::detail::core::make_tolerance_window(d, N, n, m, window_accuracy);
  vexa::detail::allocate_plan<CoreTables>(p, N, n, sizes);

  // The identity order until the nodes are sorted, so that a transform run
  // before the precomputation visits every node once.
  p->sorted_index = nullptr;
  if (flags & SORT_NODES) {
    p->sorted_index = allocate_table<int>(2 * sizes.nodes);
    for (int j = 0; j < M; ++j) {
      p->sorted_index[2 * j] = 0;
      p->sorted_index[2 * j + 1] = j;
    }
  }
  if (!(flags & vexa::detail::window_table_flags)) vexa::detail::core::reserve_sorted_nodes(p);
  vexa::detail::core::reserve_ring(p);
  // Where the runs find their grids; no run rebinds them.
  const vexa::detail::RunGrids grids = vexa::detail::run_grids(p);
  p->g_hat = grids.g_hat;
  p->g = grids.g;

  // The header stores the plan's own operations; the solvers call them
  // through a pointer to the header.
  p->trafo_op = &vexa::detail::plan_operation<vexa_plan, vexa_trafo>;
  p->adjoint_op = &vexa::detail::plan_operation<vexa_plan, vexa_adjoint>;
}

}  // namespace

namespace vexa::detail::core {

void init_tolerance_plan(vexa_plan *plan, int d, const int *N, int M, const int *n, int m,
                         unsigned int flags, unsigned int fft_flags, double window_accuracy) {
  init_common(plan, d, N, M, n, m, 0, flags, fft_flags, window_accuracy);
}

}  // namespace vexa::detail::core

extern "C" {

void vexa_init_guru(vexa_plan *plan, int d, const int *N, int M, const int *n, int m,
                    unsigned int flags, unsigned int fft_flags) {
  init_common(plan, d, N, M, n, m, 0, flags, fft_flags);
}

void vexa_init_lin(vexa_plan *plan, int d, const int *N, int M, const int *n, int m, int K,
                   unsigned int flags, unsigned int fft_flags) {
  init_common(plan, d, N, M, n, m, K, flags, fft_flags);
}

void vexa_init(vexa_plan *plan, int d, const int *N, int M) {
  init_common(plan, d, N, M, nullptr, vexa::detail::default_cutoff, 0,
              vexa::detail::default_flags(d), vexa::detail::default_fft_flags);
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

// The core's nodes lie in [-1/2, 1/2); its window may be as wide as a bandwidth.
const char *vexa_check(vexa_plan *plan) {
  return vexa::detail::check_plan(plan, {-0.5, "ths->x out of range [-0.5,0.5)", true, -1});
}

// Releases what init allocated; every released pointer is left null, so a
// second call frees nothing.
void vexa_finalize(vexa_plan *plan) {
  if (!plan) return;
  vexa::detail::release(plan->sorted_index);
  // Before the grids: the window record holds FFT plans over them.
  vexa::detail::core::release_tolerance_window(plan);
  vexa::detail::core::release_plan_threads(plan);
  vexa::detail::release_plan<CoreTables>(plan);
}

}  // extern "C"
