// Spherical plan for a requested accuracy: the cut-off of the core plan for
// bandwidth N. The core grid is fixed at 4N per dimension for bandwidths
// 2N+2 (sigma = 4N / (2N+2)), so only m is chosen.
#include <cmath>

#include "util/first_touch.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"

namespace {

// The core flags of sfera_init.
constexpr unsigned int core_flags =
    PRE_PHI_HUT | PRE_PSI | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | BLOCKWISE_ADJOINT;

}  // namespace

extern "C" int sfera_init_eps(sfera_plan *plan, int N, int M, double eps, unsigned int flags) {
  if (plan == nullptr || N < 0 || N > (1 << 20) || M < 0 || !std::isfinite(eps) || !(eps > 0.0))
    return VEXA_EPS_INVALID_ARGUMENT;
  // Up to N = 4 the transforms use the direct sums; the smallest cut-off will do.
  int m = 1;
  if (N > 4) {
    const double sigma = 4.0 * N / (2.0 * N + 2.0);
    m = vexa::detail::core::cutoff_at(2, eps, sigma);
    if (m == 0) return VEXA_EPS_BELOW_FLOOR;
  }
  sfera_init_guru(plan, N, M, flags, core_flags, m);
  if (!(flags & SFERA_WITHOUT_FAST)) vexa::detail::touch_grids(&plan->core_plan);
  return VEXA_EPS_REACHED;
}
