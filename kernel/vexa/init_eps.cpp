// Core plan for a requested accuracy: the chosen parameters handed to the
// guru init.
#include "util/first_touch.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"

extern "C" int vexa_init_eps(vexa_plan *plan, int d, const int *N, int M, double eps,
                             unsigned int flags, unsigned int fft_flags) {
  if (plan == nullptr) return VEXA_EPS_INVALID_ARGUMENT;
  return vexa::detail::core::init_with_choice({d, N, M, eps, flags}, [&](int m, int *n) {
    vexa_init_guru(plan, d, N, M, n, m, flags, fft_flags);
    // The first transform then runs at the speed of the second.
    vexa::detail::touch_grids(plan);
  });
}
