// Forward and adjoint rotation-group transforms.
//
// For a fixed pair (k, m), sum_l f_hat(l, k, m) d^l_{m k}(beta) is a
// polynomial in cos(beta) (times sin(beta) when k + m is odd). Its Chebyshev
// coefficients are its Fourier coefficients in beta, so with
// D^l_{m k} = e^{-i m alpha} d^l_{m k}(beta) e^{-i k gamma} the whole sum is a
// trigonometric polynomial in (gamma, alpha, beta) with frequencies
// k, m in -N..N and q in -N-1..N, which the three-dimensional core plan
// evaluates. The adjoint runs the transposes of the same steps in reverse.
//
// With threads, the orders k are split over them: every column is computed
// by one thread with scratch and a polynomial set of its own (thread sets of
// the plan's, sharing its precomputed steps), the same way on every thread,
// so results are the same bits for every thread count.
#include <algorithm>
#include <cstddef>

#include "fpt/thread_sets.hpp"
#include "gyra/gyra.hpp"
#include "util/inner_plan.hpp"
#include "util/memory.hpp"
#include "util/thread_pool.hpp"

namespace {

namespace gyra = vexa::detail::gyra;
using vexa::detail::as_complex;
using vexa::detail::complex;

// Start of the block of the pair (k, m) in the core coefficients: the
// Fourier coefficients in beta of one column, q = -N-1..N.
complex *core_block(gyra_plan *p, int k, int m) {
  const std::size_t side = static_cast<std::size_t>(2 * p->N + 2);
  const std::size_t row =
      static_cast<std::size_t>(k + p->N + 1) * side + static_cast<std::size_t>(m + p->N + 1);
  return as_complex(p->core_plan.f_hat) + row * side;
}

// A core plan without its own f (the tolerance plans') evaluates into and
// reads from the plan's f directly; one with ALLOC_F keeps its copy.
complex *core_samples(gyra_plan *p) {
  if (!(p->core_plan.flags & ALLOC_F)) p->core_plan.f = p->f;
  return as_complex(p->core_plan.f);
}

// Sets every core coefficient to zero that no column writes: the blocks of
// k = -N-1 and of m = -N-1 (each column's block is written in full).
void clear_unwritten_blocks(gyra_plan *p) {
  const int N = p->N;
  const std::size_t side = static_cast<std::size_t>(2 * N + 2);
  complex *core_hat = as_complex(p->core_plan.f_hat);
  for (std::size_t i = 0; i < side * side; ++i) core_hat[i] = 0.0;
  for (std::size_t k = 1; k < side; ++k)
    for (std::size_t i = 0; i < side; ++i) core_hat[k * side * side + i] = 0.0;
}

// What one thread works on for a column: the column and its Chebyshev
// coefficients, the Fourier coefficients in beta (or the polynomial
// transform's staging), the sine scratch, and its polynomial set.
struct ColumnScratch {
  complex *column;
  complex *fourier;
  complex *sine;
  fpt_transform_set set;
};

// Runs column(k, m, offset, scratch) for every column (k, m), offset being
// where its coefficients start in f_hat: on the caller alone in the plan's
// own work arrays, or with threads over the orders k with scratch made for
// the call.
template <typename Column>
void for_each_column(gyra_plan *p, Column &&column) {
  const int N = p->N;
  const int threads = std::min({vexa_get_threads(&p->core_plan),
                                vexa::detail::fpt::thread_set_slots(p->polynomial_set), 2 * N + 1});
  if (threads <= 1) {
    ColumnScratch scratch{as_complex(p->wigner_work), as_complex(p->fourier_work),
                          as_complex(p->sine_work), p->polynomial_set};
    std::size_t offset = 0;
    for (int k = -N; k <= N; ++k)
      for (int m = -N; m <= N; ++m) {
        column(k, m, offset, scratch);
        offset += static_cast<std::size_t>(N - gyra::column_degree(k, m) + 1);
      }
    return;
  }
  // Per slot: the work arrays' sizes as init_plan makes them.
  const std::size_t wigner = static_cast<std::size_t>(vexa_next_power_of_2(N)) + 1;
  const std::size_t side = static_cast<std::size_t>(2 * N + 2);
  const std::size_t per_slot = wigner + side + side + 2;
  const std::size_t orders = static_cast<std::size_t>(2 * N + 1);
  complex *block = vexa::detail::allocate<complex>(per_slot * static_cast<std::size_t>(threads));
  std::size_t *starts = vexa::detail::allocate<std::size_t>(orders);
  std::size_t offset = 0;
  for (int k = -N; k <= N; ++k) {
    starts[k + N] = offset;
    for (int m = -N; m <= N; ++m)
      offset += static_cast<std::size_t>(N - gyra::column_degree(k, m) + 1);
  }
  vexa::detail::run_tasks(static_cast<int>(orders), threads, [&](int index, int slot) {
    complex *own = block + per_slot * static_cast<std::size_t>(slot);
    ColumnScratch scratch{own, own + wigner, own + wigner + side,
                          vexa::detail::fpt::thread_set(p->polynomial_set, slot)};
    const int k = index - N;
    std::size_t at = starts[index];
    for (int m = -N; m <= N; ++m) {
      column(k, m, at, scratch);
      at += static_cast<std::size_t>(N - gyra::column_degree(k, m) + 1);
    }
  });
  vexa_free(starts);
  vexa_free(block);
}

}  // namespace

extern "C" {

void gyra_trafo(gyra_plan *plan) {
  const int N = plan->N;
  const std::size_t M = static_cast<std::size_t>(plan->M_total);
  complex *f = as_complex(plan->f);
  const complex *f_hat = as_complex(plan->f_hat);
  const unsigned flags = plan->flags;

  if (N == 0) {
    const complex value = f_hat[0] * gyra::convention_factor(0, 0, 0, flags);
    for (std::size_t j = 0; j < M; ++j) f[j] = value;
    return;
  }

  vexa_plan *core = &plan->core_plan;
  const complex *core_f = core_samples(plan);
  clear_unwritten_blocks(plan);

  for_each_column(plan, [&](int k, int m, std::size_t offset, const ColumnScratch &s) {
    const int J = gyra::column_degree(k, m);
    const int length = N - J + 1;
    const complex *source = f_hat + offset;
    for (int i = 0; i < length; ++i)
      s.column[i] = source[i] * gyra::convention_factor(J + i, k, m, flags);
    gyra::column_to_chebyshev(s.column, s.set, N, k, m, flags, s.fourier, s.sine);
    complex *block = core_block(plan, k, m);
    gyra::chebyshev_to_fourier(s.column, block, N);
    if ((k + m) % 2 != 0) gyra::multiply_sin_beta(block, s.sine, N);
  });

  if (flags & GYRA_CORE_EXACT)
    vexa_trafo_direct(core);
  else
    vexa::detail::inner_trafo(core);
  if (core_f != f)
    for (std::size_t j = 0; j < M; ++j) f[j] = core_f[j];
}

void gyra_adjoint(gyra_plan *plan) {
  const int N = plan->N;
  const std::size_t M = static_cast<std::size_t>(plan->M_total);
  const complex *f = as_complex(plan->f);
  complex *f_hat = as_complex(plan->f_hat);
  const unsigned flags = plan->flags;

  if (N == 0) {
    complex sum = 0.0;
    for (std::size_t j = 0; j < M; ++j) sum += f[j];
    f_hat[0] = sum * gyra::convention_factor(0, 0, 0, flags);
    return;
  }

  vexa_plan *core = &plan->core_plan;
  complex *core_f = core_samples(plan);
  if (core_f != f)
    for (std::size_t j = 0; j < M; ++j) core_f[j] = f[j];
  if (flags & GYRA_CORE_EXACT)
    vexa_adjoint_direct(core);
  else
    vexa::detail::inner_adjoint(core);

  const std::size_t side = static_cast<std::size_t>(2 * N + 2);
  for_each_column(plan, [&](int k, int m, std::size_t offset, const ColumnScratch &s) {
    const int J = gyra::column_degree(k, m);
    const complex *block = core_block(plan, k, m);
    for (std::size_t q = 0; q < side; ++q) s.fourier[q] = block[q];
    if ((k + m) % 2 != 0) gyra::multiply_sin_beta_adjoint(s.fourier, s.sine, N);
    gyra::fourier_to_chebyshev(s.fourier, s.column, N);
    gyra::chebyshev_to_column(s.column, s.set, N, k, m, flags, s.fourier, s.sine);
    const int length = N - J + 1;
    complex *target = f_hat + offset;
    for (int i = 0; i < length; ++i)
      target[i] = s.column[J + i] * gyra::convention_factor(J + i, k, m, flags);
  });
}

}  // extern "C"
