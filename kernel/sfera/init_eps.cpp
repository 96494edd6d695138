// Spherical plan for a requested accuracy.
//
// The fast transform's error comes from its two stages: the polynomial
// transforms, whose rounding (with the default stability threshold) leaves
// a relative error that grows with N to a few 1e-12, and the core transform
// of the (2N+2)^2 Fourier coefficients. The two errors are independent and
// add in quadrature, so the core is asked for sqrt(eps^2 - p(N)^2), p(N) the
// polynomial stage's measured error, and chosen as the core's own tolerance
// plans are: the semicircle window evaluated from its fit at every run (no
// table), cut-off and grid lengths from the cost model.
#include <algorithm>
#include <cmath>

#include "sfera/sfera.hpp"
#include "util/first_touch.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"

namespace {

// The core flags: no window table, nodes sorted at sfera_precompute_x.
constexpr unsigned int core_flags =
    PRE_PHI_HUT | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | SORT_NODES;
// The core flags of the plans up to the direct-sum bandwidth, whose core
// plan never runs (those of sfera_init).
constexpr unsigned int direct_core_flags =
    PRE_PHI_HUT | PRE_PSI | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | BLOCKWISE_ADJOINT;

// The window's fit may add this share of the core's error.
constexpr double fit_share = 0.05;

// The core's error on the spherical coefficients against the core's error
// law for random coefficients: 0.04-0.10 at sigma = 1.5, 0.10-0.19 at
// sigma = 2, 0.20-0.33 at sigma = 2.5-2.7, for N = 8 ... 256, both
// directions. Less energy sits at the edge of the band, where the window's
// error is largest: order n has N - |n| + 1 coefficients. The largest ratio
// with a margin, over the whole range of sigma.
constexpr double core_error_ratio = 0.35;

// Relative l2 error of the fast transforms with a core stage a hundred times
// more accurate, the largest over four sets of 400 and three of 3000 random
// points and coefficients per bandwidth (trafo and adjoint against the direct sums,
// threshold 1000). It is not monotone in N: where the polynomial transforms
// take their stabilisation steps depends on N. A set of a hundred points
// scatters about it by up to 1.5 times.
struct PolynomialFloor {
  int N;
  double error;
};
constexpr PolynomialFloor polynomial_floors[] = {
    {8, 3e-15},   {16, 3e-14},    {32, 2e-13},  {64, 7e-13},
    {128, 3e-12}, {256, 2e-12}, {512, 2e-12},
};
// Beyond the last bandwidth measured: the largest error measured.
constexpr double polynomial_floor_beyond = 3e-12;
// eps must exceed the polynomial stage's error by this factor, which leaves
// the core at least 0.6 eps.
constexpr double polynomial_margin = 1.25;

// p(N), log-linear in log N between the measured bandwidths.
double polynomial_floor(int N) {
  constexpr int count = sizeof polynomial_floors / sizeof polynomial_floors[0];
  if (N <= polynomial_floors[0].N) return polynomial_floors[0].error;
  if (N > polynomial_floors[count - 1].N) return polynomial_floor_beyond;
  int s = 0;
  while (polynomial_floors[s + 1].N < N) ++s;
  const PolynomialFloor &a = polynomial_floors[s], &b = polynomial_floors[s + 1];
  const double t = std::log(static_cast<double>(N) / a.N) / std::log(static_cast<double>(b.N) / a.N);
  return std::exp((1.0 - t) * std::log(a.error) + t * std::log(b.error));
}

}  // namespace

extern "C" int sfera_init_eps(sfera_plan *plan, int N, int M, double eps, unsigned int flags) {
  if (plan == nullptr || N < 0 || N > (1 << 20) || M < 0 || !std::isfinite(eps) || !(eps > 0.0))
    return VEXA_EPS_INVALID_ARGUMENT;
  using namespace vexa::detail;
  // Up to the direct-sum bandwidth the transforms are the direct sums and
  // never run the core plan; the smallest cut-off will do.
  if (N <= sfera::sfera_direct_bandwidth) {
    sfera_init_guru(plan, N, M, flags, direct_core_flags, 1);
    return VEXA_EPS_REACHED;
  }
  const double floor = polynomial_floor(N);
  if (!(eps > polynomial_margin * floor)) return VEXA_EPS_BELOW_FLOOR;
  const int bandwidth = static_cast<int>(sfera::sfera_row_length(N));
  const int bandwidths[2] = {bandwidth, bandwidth};
  core::ChoiceRequest request{2, bandwidths, M, std::sqrt(eps * eps - floor * floor), core_flags};
  request.semicircle = core::takes_semicircle(core_flags);
  request.error_factor = core_error_ratio;
  sfera::CoreChoice choice{core_flags, 0, {0, 0}, 0.0};
  if (flags & SFERA_WITHOUT_FAST) {
    // No core plan: only whether the accuracy is within reach.
    const int code = core::choose(request, &choice.m, nullptr);
    if (code != VEXA_EPS_REACHED) return code;
    sfera::init_plan(plan, N, M, flags, choice);
    return code;
  }
  const int code = core::choose(request, &choice.m, choice.n);
  if (code != VEXA_EPS_REACHED) return code;
  choice.window_accuracy = fit_share * request.eps;
  sfera::init_plan(plan, N, M, flags, choice);
  // The first transform then runs at the speed of the second.
  touch_grids(&plan->core_plan);
  return code;
}
