// Cosine and sine plans for a requested accuracy. A real grid of length n
// holds the even (cosine) or odd (sine) extension of a sum with N
// frequencies: a complex sum of bandwidth 2N on a grid of period 2 (n - 1)
// for the cosine grid and 2 (n + 1) for the sine grid. The core's error law
// holds with sigma = (n - 1) / N or (n + 1) / N, and n - 1 or n + 1 is the
// length whose factors the type-I transform sees.
#pragma once

#include "realgrid/plan.hpp"
#include "util/first_touch.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"
#include "vexa/eps_tables.hpp"

namespace vexa::detail::realgrid {

// Measured: on random nodes and coefficients the cosine and sine sums stay
// within the core's predicted error.
constexpr double real_error_factor = 1.0;

// The choice for a real grid whose period is 2 (n - length_offset), then
// `guru` (the family's guru init taking m and the lengths) and the grids
// touched once, so the first transform runs at the speed of the second.
template <class Plan, class Guru>
int init_eps(Plan *plan, int d, const int *N, int M_total, double eps, unsigned int flags,
             int length_offset, Guru guru) {
  namespace core = vexa::detail::core;
  if (plan == nullptr || core::factorised_rows(flags)) return VEXA_EPS_INVALID_ARGUMENT;
  core::ChoiceRequest request{d, N, M_total, eps, flags};
  request.error_factor = real_error_factor;
  request.length_offset = length_offset;
  // The real grids' PRE_LIN_PSI table has a fixed number of intervals per
  // grid unit: a request below its error is out of reach with that flag.
  if (core::interpolated_rows(flags)) {
    if (!core::valid_request(request)) return VEXA_EPS_INVALID_ARGUMENT;
    if (core::interpolation_error(d, interpolation_steps) >
        (1.0 - core::window_share_with_table) * eps)
      return VEXA_EPS_BELOW_FLOOR;
    request.eps = core::window_share_with_table * eps;
  }
  if (flags & PRE_FULL_PSI) {
    int m = 0;
    const int code = core::choose(request, &m, nullptr);
    if (code != VEXA_EPS_REACHED) return code;
    if (core::table_code(d, m, M_total, flags) != VEXA_EPS_REACHED) return VEXA_EPS_BELOW_FLOOR;
  }
  return vexa::detail::core::init_with_choice(request, [&](int m, int *n) {
    guru(m, n);
    vexa::detail::touch_grids(plan);
  });
}

}  // namespace vexa::detail::realgrid
