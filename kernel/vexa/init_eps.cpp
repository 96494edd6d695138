// Core plan for a requested accuracy: the chosen parameters handed to the
// guru init.
#include "util/first_touch.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"
#include "vexa/tolerance_window.hpp"

namespace {
// The window's fit may add this share of the requested error.
constexpr double fit_share = 0.05;
}  // namespace

extern "C" int vexa_init_eps(vexa_plan *plan, int d, const int *N, int M, double eps,
                             unsigned int flags, unsigned int fft_flags) {
  if (plan == nullptr) return VEXA_EPS_INVALID_ARGUMENT;
  using namespace vexa::detail::core;
  ChoiceRequest request{d, N, M, eps, flags};
  request.semicircle = takes_semicircle(flags);
  return init_with_choice(request, [&](int m, int *n) {
    if (request.semicircle)
      init_tolerance_plan(plan, d, N, M, n, m, flags, fft_flags, fit_share * eps);
    else
      vexa_init_guru(plan, d, N, M, n, m, flags, fft_flags);
    // The first transform then runs at the speed of the second.
    vexa::detail::touch_grids(plan);
  });
}
