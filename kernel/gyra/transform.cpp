// Forward and adjoint rotation-group transforms.
//
// For a fixed pair (k, m), sum_l f_hat(l, k, m) d^l_{m k}(beta) is a
// polynomial in cos(beta) (times sin(beta) when k + m is odd). Its Chebyshev
// coefficients are its Fourier coefficients in beta, so with
// D^l_{m k} = e^{-i m alpha} d^l_{m k}(beta) e^{-i k gamma} the whole sum is a
// trigonometric polynomial in (gamma, alpha, beta) with frequencies
// k, m in -N..N and q in -N-1..N, which the three-dimensional core plan
// evaluates. The adjoint runs the transposes of the same steps in reverse.
#include <cstddef>

#include "gyra/gyra.hpp"
#include "util/inner_plan.hpp"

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

  complex *column = as_complex(plan->wigner_work);
  complex *staging = as_complex(plan->fourier_work);
  complex *scratch = as_complex(plan->sine_work);
  const complex *source = f_hat;
  for (int k = -N; k <= N; ++k) {
    for (int m = -N; m <= N; ++m) {
      const int J = gyra::column_degree(k, m);
      const int length = N - J + 1;
      for (int i = 0; i < length; ++i)
        column[i] = source[i] * gyra::convention_factor(J + i, k, m, flags);
      source += length;
      gyra::column_to_chebyshev(column, plan->polynomial_set, N, k, m, flags, staging, scratch);
      complex *block = core_block(plan, k, m);
      gyra::chebyshev_to_fourier(column, block, N);
      if ((k + m) % 2 != 0) gyra::multiply_sin_beta(block, scratch, N);
    }
  }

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

  complex *column = as_complex(plan->wigner_work);
  complex *fourier = as_complex(plan->fourier_work);
  complex *scratch = as_complex(plan->sine_work);
  const std::size_t side = static_cast<std::size_t>(2 * N + 2);
  complex *target = f_hat;
  for (int k = -N; k <= N; ++k) {
    for (int m = -N; m <= N; ++m) {
      const int J = gyra::column_degree(k, m);
      const complex *block = core_block(plan, k, m);
      for (std::size_t p = 0; p < side; ++p) fourier[p] = block[p];
      if ((k + m) % 2 != 0) gyra::multiply_sin_beta_adjoint(fourier, scratch, N);
      gyra::fourier_to_chebyshev(fourier, column, N);
      gyra::chebyshev_to_column(column, plan->polynomial_set, N, k, m, flags, fourier, scratch);
      const int length = N - J + 1;
      for (int i = 0; i < length; ++i)
        target[i] = column[J + i] * gyra::convention_factor(J + i, k, m, flags);
      target += length;
    }
  }
}

}  // extern "C"
