// Fast spherical transform, O(N^2 log^2 N + M): for every order n, the fast
// polynomial transform turns the coefficients of degrees |n| ... N into the
// Chebyshev coefficients (in cos theta) of the order's part; these are
// rewritten as Fourier coefficients in theta, and the resulting bivariate
// trigonometric polynomial is evaluated at the points by the two-dimensional
// core transform. The adjoint runs the transposes in reverse order.
#include <cstdlib>
#include <cstring>

#include "sfera/sfera.hpp"
#include "util/complex.hpp"
#include "util/inner_plan.hpp"
#include "vexa.h"

namespace {

using vexa::detail::as_fftw;
using vexa::detail::complex;
using vexa::detail::sfera::sfera_row;
using vexa::detail::sfera::wisdom;

// The plan's own polynomial stage, or null when it runs the precomputed
// polynomial transforms.
vexa::detail::sfera::LegendreStage *own_stage(const sfera_plan *plan) {
  return static_cast<vexa::detail::sfera::LegendreStage *>(plan->legendre_stage);
}

// The fast routines do nothing without a polynomial stage of their own or a
// fast precomputation large enough for the plan.
bool fast_path_available(const sfera_plan *plan) {
  if (own_stage(plan) != nullptr) return true;
  return wisdom.ready && !(wisdom.flags & SFERA_WITHOUT_FAST) && plan->N <= wisdom.max_degree;
}

// A plan made without the fast algorithm has no core plan to evaluate with.
bool has_core_plan(const sfera_plan *plan) {
  return !(plan->flags & SFERA_WITHOUT_FAST);
}

void point_core_plan(sfera_plan *plan, fftw_complex *f_hat) {
  plan->core_plan.x = plan->x;
  plan->core_plan.f = plan->f;
  plan->core_plan.f_hat = f_hat;
}

}  // namespace

extern "C" {

void sfera_trafo(sfera_plan *plan) {
  if (!fast_path_available(plan)) return;
  const int N = plan->N;
  if (N <= vexa::detail::sfera::sfera_direct_bandwidth) {
    sfera_trafo_direct(plan);
    return;
  }
  if (!has_core_plan(plan)) return;

  // The core's direct sums write f while they read the coefficients.
  const vexa::detail::sfera::ForwardWork work(plan, !(plan->flags & SFERA_CORE_EXACT));
  fftw_complex *f_hat = work.data();
  point_core_plan(plan, f_hat);

  std::memset(f_hat, 0, vexa::detail::sfera::sfera_row_length(N) * sizeof(fftw_complex));
  if (own_stage(plan) != nullptr) {
    vexa::detail::sfera::legendre_to_fourier(own_stage(plan), f_hat,
                                             vexa_get_threads(&plan->core_plan));
  } else {
    // Each order's row is both input (degrees |n| ... N) and output
    // (Chebyshev coefficients 0 ... N); the polynomial transform reads its
    // input before it writes.
    const bool exact = plan->flags & SFERA_FPT_EXACT;
    vexa::detail::sfera::sfera_for_each_order(N, [&](int n, int m) {
      complex *row = sfera_row(f_hat, N, n);
      if (exact)
        fpt_trafo_direct(wisdom.polynomial_set, m, as_fftw(row + m), as_fftw(row), N, 0U);
      else
        fpt_trafo(wisdom.polynomial_set, m, as_fftw(row + m), as_fftw(row), N, 0U);
    });
    for (int n = -N; n <= N; ++n)
      vexa::detail::sfera::chebyshev_to_fourier(sfera_row(f_hat, N, n), N, n);
  }

  if (plan->flags & SFERA_CORE_EXACT)
    vexa_trafo_direct(&plan->core_plan);
  else
    vexa::detail::inner_trafo(&plan->core_plan, vexa_trafo_2d);
}

void sfera_adjoint(sfera_plan *plan) {
  if (!fast_path_available(plan)) return;
  const int N = plan->N;
  if (N <= vexa::detail::sfera::sfera_direct_bandwidth) {
    sfera_adjoint_direct(plan);
    return;
  }
  if (!has_core_plan(plan)) return;

  fftw_complex *f_hat = plan->f_hat;
  point_core_plan(plan, f_hat);
  if (plan->flags & SFERA_CORE_EXACT)
    vexa_adjoint_direct(&plan->core_plan);
  else
    vexa::detail::inner_adjoint(&plan->core_plan, vexa_adjoint_2d);

  if (own_stage(plan) != nullptr) {
    vexa::detail::sfera::fourier_to_legendre(own_stage(plan), f_hat,
                                             vexa_get_threads(&plan->core_plan));
  } else {
    for (int n = -N; n <= N; ++n)
      vexa::detail::sfera::fourier_to_chebyshev(sfera_row(f_hat, N, n), N, n);
    const bool exact = plan->flags & SFERA_FPT_EXACT;
    vexa::detail::sfera::sfera_for_each_order(N, [&](int n, int m) {
      complex *row = sfera_row(f_hat, N, n);
      if (exact)
        fpt_transposed_direct(wisdom.polynomial_set, m, as_fftw(row + m), as_fftw(row), N, 0U);
      else
        fpt_transposed(wisdom.polynomial_set, m, as_fftw(row + m), as_fftw(row), N, 0U);
    });
  }

  if (plan->flags & SFERA_ORTHONORMAL) vexa::detail::sfera::sfera_orthonormalise(f_hat, N);
  if (plan->flags & SFERA_CLEAR_PADDING) vexa::detail::sfera::sfera_clear_padding(f_hat, N);
}

}  // extern "C"
