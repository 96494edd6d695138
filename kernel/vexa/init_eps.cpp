// Core plan for a requested accuracy: the chosen parameters handed to the
// guru init.
#include "util/first_touch.hpp"
#include "util/plan_tables.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"
#include "vexa/eps_tables.hpp"
#include "vexa/tolerance_window.hpp"

namespace {
// A grid larger than this is out of cache, and nodes in random order miss
// it at every node: a tolerance plan without a table then sorts them (one
// dimension, N = 2^20, M = 2^21, m = 4: 57 -> 37 ns per node forward).
constexpr double sort_from_bytes = 2.0 * 1024 * 1024;

unsigned with_order(unsigned flags, int d, const int *n) {
  if (flags & (SORT_NODES | vexa::detail::window_table_flags)) return flags;
  double bytes = sizeof(fftw_complex);
  for (int t = 0; t < d; ++t) bytes *= n[t];
  return bytes > sort_from_bytes ? flags | SORT_NODES : flags;
}
}  // namespace

extern "C" int vexa_init_eps(vexa_plan *plan, int d, const int *N, int M, double eps,
                             unsigned int flags, unsigned int fft_flags) {
  if (plan == nullptr) return VEXA_EPS_INVALID_ARGUMENT;
  using namespace vexa::detail::core;
  if (factorised_rows(flags)) return VEXA_EPS_INVALID_ARGUMENT;
  ChoiceRequest request{d, N, M, eps, flags};
  request.semicircle = takes_semicircle(flags);
  // Interpolated rows: the window gets its share of eps, the table the rest,
  // with as many intervals as that share needs (not vexa_m2K's, which are
  // sized for the rounding floor: 4 GB in three dimensions at m = 8).
  int intervals = 0;
  if (interpolated_rows(flags)) request.eps = window_share_with_table * eps;
  if (interpolated_rows(flags) || (flags & PRE_FULL_PSI)) {
    int m = 0;
    const int code = choose(request, &m, nullptr);
    if (code != VEXA_EPS_REACHED) return code;
    if (table_code(d, m, M, flags) != VEXA_EPS_REACHED) return VEXA_EPS_BELOW_FLOOR;
    if (interpolated_rows(flags)) intervals = interpolation_intervals(d, m, M, eps);
    if (interpolated_rows(flags) && intervals == 0) return VEXA_EPS_BELOW_FLOOR;
  }
  return init_with_choice(request, [&](int m, int *n) {
    if (request.semicircle)
      init_tolerance_plan(plan, d, N, M, n, m, with_order(flags, d, n), fft_flags,
                          tolerance_fit_share * eps);
    else
      vexa_init_lin(plan, d, N, M, n, m, intervals, flags, fft_flags);
    // The first transform then runs at the speed of the second. A plan whose
    // FFT runs in place in grid_b never writes grid_a: its pages stay unmade.
    if (vexa::detail::core::line_fft(plan, false))
      vexa::detail::touch_pages(plan->grid_b, static_cast<std::size_t>(plan->n_total));
    else
      vexa::detail::touch_grids(plan);
  });
}
