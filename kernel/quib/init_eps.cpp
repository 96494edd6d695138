// Arbitrary-frequency plan for a requested accuracy: the spreading grid N1
// (sigma = N1 / N per dimension) and the cut-off m, which the spreading
// window and the inner core plan share.
//
// Both stages are windows of the same m and (nearly) the same sigma, so each
// gets half the error; the cost adds the spreading of the N_total
// frequencies to the inner transform, whose FFT runs on sigma (N1 + 2m)
// points per dimension.
#include "vexa.h"
#include "vexa/choose_parameters.hpp"

namespace {

constexpr double two_stage_error_factor = 2.0;

}  // namespace

extern "C" int quib_init_eps(quib_plan *plan, int d, int N_total, int M_total, const int *N,
                             double eps, unsigned int flags) {
  if (plan == nullptr || N_total < 0) return VEXA_EPS_INVALID_ARGUMENT;
  vexa::detail::core::ChoiceRequest request{d, N, M_total, eps, flags};
  request.error_factor = two_stage_error_factor;
  request.extra_nodes = N_total;
  request.spreading_grid = true;
  request.even_bandwidth = false;
  return vexa::detail::core::init_with_choice(
      request, [&](int m, int *N1) { quib_init_guru(plan, d, N_total, M_total, N, N1, m, flags); });
}
