// Cosine plan for a requested accuracy. The cosine grid of length n has the
// period 2 (n - 1) and holds the even extension of a sum with N cosine
// frequencies, that is a complex sum of bandwidth 2N on a grid of 2 (n - 1):
// the core's error law holds with sigma = (n - 1) / N, and n - 1 is the
// length whose factors the type-I transform sees.
#include "util/first_touch.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"

namespace {

// Measured: on random nodes and coefficients the cosine sums stay within
// the core's predicted error.
constexpr double cosine_error_factor = 1.0;

}  // namespace

extern "C" int melv_init_eps(melv_plan *plan, int d, const int *N, int M_total, double eps,
                             unsigned int flags, unsigned int fft_flags) {
  if (plan == nullptr) return VEXA_EPS_INVALID_ARGUMENT;
  vexa::detail::core::ChoiceRequest request{d, N, M_total, eps, flags};
  request.error_factor = cosine_error_factor;
  request.length_offset = 1;
  return vexa::detail::core::init_with_choice(request, [&](int m, int *n) {
    melv_init_guru(plan, d, N, M_total, n, m, flags, fft_flags);
    vexa::detail::touch_grids(plan);
  });
}
