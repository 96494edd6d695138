// Rotation-group plan for a requested accuracy: the core plan's cut-off and
// FFT length chosen for its bandwidths 2N+2 in all three dimensions, as the
// core's own tolerance plans are: the semicircle window evaluated from its
// fit at every run (no table), nodes sorted at gyra_precompute.
//
// The polynomial transforms' rounding is not negligible: it grows with N and
// with their stabilisation threshold, and the core is asked for what it
// leaves, sqrt(eps^2 - p(N)^2) (the two errors are independent and add in
// quadrature). The plan takes the largest threshold whose floor is within
// reach of eps: a smaller one stabilises more often, which costs init time
// (at N = 64 about 160 ms at 1000, 185 ms at 100, 275 ms at 10).
#include <cmath>

#include "gyra/gyra.hpp"
#include "util/first_touch.hpp"
#include "util/measured_floor.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"
#include "vexa/tolerance_window.hpp"

namespace {

using vexa::detail::MeasuredError;

// No ALLOC_F: the core plan evaluates into and reads from the plan's f, which
// saves a copy of the samples per transform and their block (16 MB at
// M = 10^6).
constexpr unsigned int core_flags =
    PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | SORT_NODES;

// Relative l2 error of the transforms with an exact core against the direct
// sums (GYRA_CORE_EXACT | GYRA_FPT_EXACT), per threshold and bandwidth:
// twice the largest over two sets of 60 random rotations and coefficients,
// trafo and adjoint. Largest threshold first.
struct FloorTable {
  int threshold;
  MeasuredError floors[6];
};
constexpr int floor_table_count = 3;
constexpr FloorTable floor_tables[floor_table_count] = {
    {1000,
     {{8, 6.6e-15}, {16, 2.1e-13}, {24, 2.3e-13}, {32, 1.7e-11}, {48, 1.4e-11}, {64, 8.5e-10}}},
    {100, {{8, 6.6e-15}, {16, 3.6e-14}, {24, 2.5e-14}, {32, 3.4e-13}, {48, 3e-13}, {64, 3e-10}}},
    {10, {{8, 3.9e-15}, {16, 1.1e-14}, {24, 1.5e-14}, {32, 3.4e-14}, {48, 3.8e-14}, {64, 1.6e-11}}},
};
// eps must exceed the polynomial transforms' error by this factor, which
// leaves the core at least 0.55 eps.
constexpr double polynomial_margin = 1.2;

}  // namespace

extern "C" int gyra_init_eps(gyra_plan *plan, int N, int M, double eps, unsigned int flags) {
  if (plan == nullptr || N < 0 || N > (1 << 14)) return VEXA_EPS_INVALID_ARGUMENT;
  using namespace vexa::detail;
  const int bandwidths[3] = {2 * N + 2, 2 * N + 2, 2 * N + 2};
  core::ChoiceRequest request{3, bandwidths, M, eps, core_flags};
  if (!core::valid_request(request)) return VEXA_EPS_INVALID_ARGUMENT;
  int threshold = 0;
  double floor = 0.0;
  for (const FloorTable &table : floor_tables) {
    floor = measured_floor(table.floors, N);
    if (eps > polynomial_margin * floor) {
      threshold = table.threshold;
      break;
    }
  }
  if (threshold == 0) return VEXA_EPS_BELOW_FLOOR;
  request.eps = std::sqrt(eps * eps - floor * floor);
  request.semicircle = true;
  return core::init_with_choice(request, [&](int m, int *n) {
    gyra::init_plan(plan, N, M, flags, core_flags, m, threshold, n[0],
                    core::tolerance_fit_share * request.eps);
    // The first transform then runs at the speed of the second.
    touch_grids(&plan->core_plan);
  });
}
