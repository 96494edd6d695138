// The core's window engine on a block of grid rows, as the distributed grid
// calls it: the plan of a rank's nodes (window rows, grid-cell order) is a
// core plan without grid or FFT, and its window step runs through the ring
// of slabs over the rank's slab and ghost rows. Nothing here is a second
// engine: the choice, the window and its fit, the sort and the node loops
// are the serial plans' own.
#include "vexa/slab_engine.hpp"

#include "util/plan_tables.hpp"
#include "util/thread_pool.hpp"
#include "vexa/choose_parameters.hpp"
#include "vexa/plan_policy.hpp"
#include "vexa/slab_ring.hpp"
#include "vexa/tolerance_window.hpp"

namespace {

// What a block's window step needs: the stored rows and the order it visits
// the rows of dimension 0 in (the ring enters them in non-decreasing order),
// and a window narrow enough for the ring.
bool walks_a_block(const vexa_plan *p) {
  return p && (p->d == 2 || p->d == 3) && p->m >= 0 && (p->flags & PRE_PSI) &&
         (p->flags & SORT_NODES) && p->psi && p->sorted_index &&
         2 * p->m + 2 <= vexa::detail::core::SlabRing<2>::max_slots;
}

}  // namespace

extern "C" {

int vexa_internal_slab_choose(int d, const int *N, int M, double eps, int *m, int *n) {
  using namespace vexa::detail::core;
  ChoiceRequest request{d, N, M, eps, PRE_PSI};
  request.semicircle = true;
  return choose(request, m, n);
}

void vexa_internal_slab_init(vexa_plan *plan, int d, const int *N, int M, const int *n, int m,
                             double eps) {
  using namespace vexa::detail::core;
  constexpr unsigned flags = PRE_PSI | SORT_NODES | ALLOC_X | ALLOC_F;
  if (eps > 0.0)
    init_tolerance_plan(plan, d, N, M, n, m, flags, FFTW_ESTIMATE, tolerance_fit_share * eps);
  else
    vexa_init_guru(plan, d, N, M, n, m, flags, FFTW_ESTIMATE);
}

void vexa_internal_deconvolution_row(const vexa_plan *plan, int t, double *row) {
  vexa::detail::fill_deconvolution_row<vexa::detail::CoreTables>(plan, t, row);
}

void vexa_internal_slab_step(const vexa_plan *plan, fftw_complex *block, int first_row,
                             int adjoint) {
  if (!walks_a_block(plan) || first_row < 0) return;
  vexa::detail::core::block_window_step(plan, block, first_row, adjoint != 0);
}

void vexa_internal_run_tasks(int count, int threads, void (*task)(void *, int, int),
                             void *context) {
  vexa::detail::run_tasks(count, threads, task, context);
}

}  // extern "C"
