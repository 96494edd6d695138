// Core plan for a requested accuracy: the chosen parameters handed to the
// guru init.
#include <cstddef>

#include "util/memory.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"

extern "C" int vexa_init_eps(vexa_plan *plan, int d, const int *N, int M, double eps,
                             unsigned int flags, unsigned int fft_flags) {
  if (plan == nullptr || d < 1) return VEXA_EPS_INVALID_ARGUMENT;
  // The lengths are chosen into a stack array for the usual dimensions, so
  // that a refused request allocates nothing.
  constexpr int stack_dims = 8;
  int local[stack_dims];
  int *n = d <= stack_dims ? local : nullptr;
  const vexa::detail::core::ChoiceRequest request{d, N, M, eps, flags};
  if (!vexa::detail::core::valid_request(request)) return VEXA_EPS_INVALID_ARGUMENT;
  if (n == nullptr) n = vexa::detail::allocate<int>(static_cast<std::size_t>(d));
  int m = 0;
  const int code = vexa::detail::core::choose(request, &m, n);
  if (code == VEXA_EPS_REACHED)
    vexa_init_guru(plan, d, const_cast<int *>(N), M, n, m, flags, fft_flags);
  if (n != local) vexa_free(n);
  return code;
}
