// Rotation-group plan: initialisation (core plan, owned arrays, work buffers
// and the polynomial set of every pair of orders), the hand-over of the
// rotations to the core plan, and finalize.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "fpt/thread_sets.hpp"
#include "gyra/gyra.hpp"
#include "util/inner_plan.hpp"
#include "util/memory.hpp"
#include "util/plan_operation.hpp"
#include "util/thread_pool.hpp"
#include "vexa/tolerance_window.hpp"

namespace {

namespace gyra = vexa::detail::gyra;

constexpr unsigned int default_core_flags = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT |
                                            ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN |
                                            BLOCKWISE_ADJOINT;
constexpr int default_core_cutoff = 6;
constexpr int default_threshold = 1000;
constexpr unsigned int default_flags = GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F;
constexpr unsigned int core_fft_flags = VEXA_FFTW_FLAGS;

// 8N per dimension. A plan of bandwidth 0 never runs its core plan, but the
// core plan still has to be a valid one (its node tables are built by
// gyra_precompute), so it gets the length of bandwidth 1.
int default_fft_length(int N) {
  return 8 * (N > 0 ? N : 1);
}

// A failed allocation (possible only under a memory hook that returns null)
// is reported and leaves the array absent; initialisation carries on.
template <typename T>
T *allocate_or_report(std::size_t count) {
  T *p = vexa::detail::allocate<T>(count);
  if (p == nullptr) {
    std::printf("Allocation failed!\n");
    std::fflush(stdout);
  }
  return p;
}

// One polynomial transform per pair (m1, m2), -L <= m1, m2 <= L, each starting
// at degree max(|m1|, |m2|) with the Wigner recurrence of that pair.
fpt_transform_set make_polynomial_set(int L, unsigned flags, int threshold) {
  int length = 0;
  int t = 0;
  vexa_next_power_of_2_exp_int(L, &length, &t);
  fpt_transform_set set =
      fpt_init((2 * L + 1) * (2 * L + 1), t, (flags & GYRA_UNSTABILISED) ? FPT_UNSTABILISED : 0U);
  // The set reads every row up to its own length, which exceeds L when L is
  // not a power of two; the rows are therefore written up to that degree.
  const std::size_t row = static_cast<std::size_t>(length) + 2;
  double *rows = vexa::detail::allocate<double>(3 * row);
  double *alpha = rows;
  double *beta = rows + row;
  double *gamma = rows + 2 * row;
  for (int m1 = -L; m1 <= L; ++m1) {
    for (int m2 = -L; m2 <= L; ++m2) {
      SO3_alpha_row(alpha, length, m1, m2);
      SO3_beta_row(beta, length, m1, m2);
      SO3_gamma_row(gamma, length, m1, m2);
      fpt_precompute(set, gyra::set_index(L, m1, m2), alpha, beta, gamma,
                     gyra::column_degree(m1, m2), static_cast<double>(threshold));
    }
  }
  vexa_free(rows);
  return set;
}

}  // namespace

namespace vexa::detail::gyra {

void init_plan(gyra_plan *plan, int N, int M, unsigned int flags, unsigned int core_flags,
               int core_cutoff, int threshold, int fft_length, double window_accuracy) {
  const int side = 2 * N + 2;
  int bandwidths[3] = {side, side, side};
  int lengths[3] = {fft_length, fft_length, fft_length};
  if (window_accuracy > 0.0)
    core::init_tolerance_plan(&plan->core_plan, 3, bandwidths, M, lengths, core_cutoff, core_flags,
                              core_fft_flags, window_accuracy);
  else
    vexa_init_guru(&plan->core_plan, 3, bandwidths, M, lengths, core_cutoff, core_flags,
                   core_fft_flags);
  if (plan->core_plan.flags & PRE_LIN_PSI) vexa_precompute_lin_psi(&plan->core_plan);
  // The core nodes start at 0 until gyra_precompute hands over the
  // rotations, so that a transform before it works on defined values.
  if (plan->core_plan.x != nullptr && M > 0)
    std::memset(plan->core_plan.x, 0, 3 * static_cast<std::size_t>(M) * sizeof(double));

  plan->N = N;
  plan->N_total = gyra::coefficient_count(N);
  plan->M_total = M;
  plan->threshold = threshold;
  plan->flags = flags;

  const std::size_t count = static_cast<std::size_t>(plan->N_total);
  const std::size_t nodes = static_cast<std::size_t>(M);
  plan->f_hat = (flags & GYRA_OWN_F_HAT) ? allocate_or_report<fftw_complex>(count) : nullptr;
  plan->x = (flags & GYRA_OWN_X) ? allocate_or_report<double>(3 * nodes) : nullptr;
  if (plan->x != nullptr && nodes > 0) std::memset(plan->x, 0, 3 * nodes * sizeof(double));
  plan->f = (flags & GYRA_OWN_F) ? allocate_or_report<fftw_complex>(nodes) : nullptr;
  plan->wigner_work =
      allocate_or_report<fftw_complex>(static_cast<std::size_t>(vexa_next_power_of_2(N)) + 1);
  plan->fourier_work = allocate_or_report<fftw_complex>(static_cast<std::size_t>(side));
  plan->sine_work = allocate_or_report<fftw_complex>(static_cast<std::size_t>(side) + 2);

  plan->trafo_op = &vexa::detail::plan_operation<gyra_plan, gyra_trafo>;
  plan->adjoint_op = &vexa::detail::plan_operation<gyra_plan, gyra_adjoint>;

  plan->polynomial_set = make_polynomial_set(gyra::set_order(N, flags), flags, threshold);
}

}  // namespace vexa::detail::gyra

extern "C" {

void gyra_init_guru_advanced(gyra_plan *plan, int N, int M, unsigned int flags,
                             unsigned int core_flags, int core_cutoff, int threshold,
                             int fft_length) {
  gyra::init_plan(plan, N, M, flags, core_flags, core_cutoff, threshold, fft_length, 0.0);
}

void gyra_init_guru(gyra_plan *plan, int N, int M, unsigned int flags, unsigned int core_flags,
                    int core_cutoff, int threshold) {
  gyra_init_guru_advanced(plan, N, M, flags, core_flags, core_cutoff, threshold,
                          default_fft_length(N));
}

void gyra_init_advanced(gyra_plan *plan, int N, int M, unsigned int flags) {
  gyra_init_guru(plan, N, M, flags, default_core_flags, default_core_cutoff, default_threshold);
}

void gyra_init(gyra_plan *plan, int N, int M) {
  gyra_init_advanced(plan, N, M, default_flags);
}

void gyra_precompute(gyra_plan *plan) {
  vexa_plan *core = &plan->core_plan;
  // Core coordinates (gamma, alpha, beta) / (2 pi): the first core frequency
  // pairs with the order k of e^{-i k gamma}, the second with m of
  // e^{-i m alpha}, the third with the Fourier frequency in beta.
  const std::size_t M = static_cast<std::size_t>(plan->M_total);
  for (std::size_t j = 0; j < M; ++j) {
    const double *rotation = plan->x + 3 * j;
    double *node = core->x + 3 * j;
    node[0] = rotation[2] * 0.15915494309189535;
    node[1] = rotation[0] * 0.15915494309189535;
    node[2] = rotation[1] * 0.15915494309189535;
  }
  // Every node-dependent window table the core plan keeps (the interpolation
  // table of PRE_LIN_PSI does not depend on the nodes and was built at init),
  // and a tolerance core plan's sorted nodes.
  if ((core->flags & (PRE_FG_PSI | PRE_PSI | PRE_FULL_PSI)) ||
      (core->window != nullptr && (core->flags & SORT_NODES)))
    vexa_precompute_one_psi(core);
}

// The threads of the core plan's transforms and of the columns' polynomial
// transforms, which get a polynomial set for each further thread.
void gyra_set_threads(gyra_plan *plan, int threads) {
  if (plan == nullptr) return;
  vexa_set_threads(&plan->core_plan, threads);
  const int columns = 2 * plan->N + 1;
  vexa::detail::fpt::reserve_thread_sets(plan->polynomial_set,
                                         std::min({threads, columns, vexa::detail::max_threads}));
}

void gyra_finalize(gyra_plan *plan) {
  if (plan == nullptr) return;
  using vexa::detail::release;
  // Every released pointer is cleared and the core plan record with them, so
  // a second finalize releases nothing.
  vexa::detail::finalize_inner(&plan->core_plan);
  release(plan->wigner_work);
  release(plan->fourier_work);
  release(plan->sine_work);
  fpt_finalize(plan->polynomial_set);
  plan->polynomial_set = nullptr;
  if (plan->flags & GYRA_OWN_F_HAT) release(plan->f_hat);
  if (plan->flags & GYRA_OWN_F) release(plan->f);
  if (plan->flags & GYRA_OWN_X) release(plan->x);
}

}  // extern "C"
