// Rotation-group plan for a requested accuracy: the core plan's cut-off and
// FFT length chosen for its bandwidths 2N+2 in all three dimensions, as the
// core's own tolerance plans are: the semicircle window evaluated from its
// fit at every run (no table), nodes sorted at gyra_precompute. The
// polynomial transforms keep the default threshold; they are accurate to
// rounding and do not enter the choice.
#include "gyra/gyra.hpp"
#include "util/first_touch.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"
#include "vexa/tolerance_window.hpp"

namespace {

constexpr unsigned int core_flags = PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F |
                                    OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | SORT_NODES;
constexpr int threshold = 1000;

}  // namespace

extern "C" int gyra_init_eps(gyra_plan *plan, int N, int M, double eps, unsigned int flags) {
  if (plan == nullptr || N < 0 || N > (1 << 14)) return VEXA_EPS_INVALID_ARGUMENT;
  using namespace vexa::detail;
  const int bandwidths[3] = {2 * N + 2, 2 * N + 2, 2 * N + 2};
  core::ChoiceRequest request{3, bandwidths, M, eps, core_flags};
  request.semicircle = true;
  return core::init_with_choice(request, [&](int m, int *n) {
    gyra::init_plan(plan, N, M, flags, core_flags, m, threshold, n[0],
                    core::tolerance_fit_share * eps);
    // The first transform then runs at the speed of the second.
    touch_grids(&plan->core_plan);
  });
}
