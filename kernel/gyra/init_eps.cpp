// Rotation-group plan for a requested accuracy: the core plan's cut-off and
// FFT length chosen for its bandwidths 2N+2 in all three dimensions. The
// polynomial transforms keep the default threshold; they are accurate to
// rounding and do not enter the choice.
#include "vexa.h"
#include "vexa/choose_parameters.hpp"

namespace {

// The core flags and threshold of gyra_init.
constexpr unsigned int core_flags = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F |
                                    OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | BLOCKWISE_ADJOINT;
constexpr int threshold = 1000;

}  // namespace

extern "C" int gyra_init_eps(gyra_plan *plan, int N, int M, double eps, unsigned int flags) {
  if (plan == nullptr || N < 0 || N > (1 << 14)) return VEXA_EPS_INVALID_ARGUMENT;
  const int bandwidths[3] = {2 * N + 2, 2 * N + 2, 2 * N + 2};
  return vexa::detail::core::init_with_choice({3, bandwidths, M, eps, core_flags},
                                              [&](int m, int *n) {
    gyra_init_guru_advanced(plan, N, M, flags, core_flags, m, threshold, n[0]);
  });
}
