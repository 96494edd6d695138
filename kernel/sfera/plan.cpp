// Spherical plans: the init routines, the node precomputation of the core
// plan and finalize.
#include <cstddef>

#include "sfera/sfera.hpp"
#include "util/inner_plan.hpp"
#include "util/memory.hpp"
#include "util/plan_operation.hpp"
#include "vexa.h"
#include "vexa/tolerance_window.hpp"

namespace {

using vexa::detail::allocate;

constexpr unsigned int default_flags = SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F;
constexpr unsigned int default_core_flags =
    PRE_PHI_HUT | PRE_PSI | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | BLOCKWISE_ADJOINT;
constexpr int default_core_cutoff = 6;
constexpr unsigned int core_fft_flags = VEXA_FFTW_FLAGS;

// The core plan sees the (2N+2)^2 array as a bivariate trigonometric
// polynomial in (phi, theta) and oversamples it on a 4N x 4N grid. For N = 0
// that grid would be empty (no FFT can be planned on it); such a plan is only
// ever evaluated by the direct sums, and a grid of 4 keeps its core plan a
// well-formed one.
int core_fft_length(int N) {
  return N > 0 ? 4 * N : 4;
}

}  // namespace

namespace vexa::detail::sfera {

CoreChoice guru_core(int N, unsigned int core_flags, int core_cutoff) {
  return {core_flags, core_cutoff, {core_fft_length(N), core_fft_length(N)}, 0.0};
}

void init_plan(sfera_plan *plan, int N, int M, unsigned int flags, const CoreChoice &core) {
  plan->N = N;
  plan->M_total = M;
  plan->flags = flags;
  const std::size_t total = vexa::detail::sfera::sfera_total(N);
  plan->N_total = static_cast<int>(total);
  const std::size_t points = static_cast<std::size_t>(M);

  const bool copy =
      (flags & SFERA_KEEP_F_HAT) && !works_in_output(N, M, flags, core.window_accuracy);
  plan->f_hat_work = copy ? allocate<fftw_complex>(total) : nullptr;
  plan->legendre_stage = nullptr;
  plan->f_hat = (flags & SFERA_OWN_F_HAT) ? allocate<fftw_complex>(total) : nullptr;
  plan->f = (flags & SFERA_OWN_F) ? allocate<fftw_complex>(points) : nullptr;
  // The points start at the north pole, so that a transform before the
  // caller fills them works on defined values.
  plan->x = (flags & SFERA_OWN_X) ? vexa::detail::allocate_zeroed<double>(2 * points) : nullptr;

  if (!(flags & SFERA_WITHOUT_FAST)) {
    int bandwidths[2] = {2 * N + 2, 2 * N + 2};
    int lengths[2] = {core.n[0], core.n[1]};
    if (core.window_accuracy > 0.0)
      vexa::detail::core::init_tolerance_plan(&plan->core_plan, 2, bandwidths, M, lengths, core.m,
                                              core.flags, core_fft_flags, core.window_accuracy);
    else
      vexa_init_guru(&plan->core_plan, 2, bandwidths, M, lengths, core.m, core.flags,
                     core_fft_flags);
    plan->core_plan.x = plan->x;
    plan->core_plan.f = plan->f;
    plan->core_plan.f_hat = plan->f_hat;
  }

  plan->trafo_op = &vexa::detail::plan_operation<sfera_plan, sfera_trafo>;
  plan->adjoint_op = &vexa::detail::plan_operation<sfera_plan, sfera_adjoint>;
}

}  // namespace vexa::detail::sfera

namespace {

using vexa::detail::sfera::guru_core;
using vexa::detail::sfera::init_plan;

}  // namespace

extern "C" {

void sfera_init(sfera_plan *plan, int N, int M) {
  init_plan(plan, N, M, default_flags, guru_core(N, default_core_flags, default_core_cutoff));
}

void sfera_init_advanced(sfera_plan *plan, int N, int M, unsigned int flags) {
  init_plan(plan, N, M, flags, guru_core(N, default_core_flags, default_core_cutoff));
}

void sfera_init_guru(sfera_plan *plan, int N, int M, unsigned int flags, unsigned int core_flags,
                     int core_cutoff) {
  init_plan(plan, N, M, flags, guru_core(N, core_flags, core_cutoff));
}

void sfera_precompute_x(sfera_plan *plan) {
  if (plan->flags & SFERA_WITHOUT_FAST) return;
  plan->core_plan.x = plan->x;
  // Plans this small are evaluated by the direct sums only; their core plan
  // never runs and needs no window tables.
  if (plan->N <= vexa::detail::sfera::sfera_direct_bandwidth) return;
  // A core plan with the tolerance window sorts its nodes there even
  // without a table.
  if ((plan->core_plan.flags & (PRE_LIN_PSI | PRE_FG_PSI | PRE_PSI | PRE_FULL_PSI)) ||
      plan->core_plan.window)
    vexa_precompute_one_psi(&plan->core_plan);
}

// The threads of the core plan's transforms and of the plan's own
// polynomial stage (a plan without a core plan has none).
void sfera_set_threads(sfera_plan *plan, int threads) {
  if (plan == nullptr || (plan->flags & SFERA_WITHOUT_FAST)) return;
  vexa_set_threads(&plan->core_plan, threads);
  vexa::detail::sfera::set_legendre_threads(
      static_cast<vexa::detail::sfera::LegendreStage *>(plan->legendre_stage), threads);
}

void sfera_finalize(sfera_plan *plan) {
  if (plan == nullptr) return;
  using vexa::detail::release;
  const unsigned int flags = plan->flags;
  // The cleared core plan and pointers make a second finalize release
  // nothing.
  if (!(flags & SFERA_WITHOUT_FAST)) vexa::detail::finalize_inner(&plan->core_plan);
  if (flags & SFERA_KEEP_F_HAT) release(plan->f_hat_work);
  if (flags & SFERA_OWN_F_HAT) release(plan->f_hat);
  if (flags & SFERA_OWN_F) release(plan->f);
  if (flags & SFERA_OWN_X) release(plan->x);
  plan->f_hat_work = nullptr;
  vexa::detail::sfera::release_legendre_stage(
      static_cast<vexa::detail::sfera::LegendreStage *>(plan->legendre_stage));
  plan->legendre_stage = nullptr;
}

}  // extern "C"
