// Spherical plan for a requested accuracy.
//
// The fast transform's error comes from its two stages: the polynomial
// stage and the core transform of the (2N+2)^2 Fourier coefficients. The
// polynomial stage is the plan's own recurrences (legendre_stage.cpp: no
// precomputation, rounding only, and cheaper than the polynomial transforms
// at every N they cover) or, past those, the precomputed polynomial
// transforms, whose rounding grows with N and with their stability
// threshold (to a few 1e-12 at the default threshold 1000, ten times less
// at 100). The two errors are independent and add in quadrature, so the
// core is asked for sqrt(eps^2 - p(N)^2), p(N) the polynomial stage's
// measured error, and chosen as the core's own tolerance plans are: the
// semicircle window evaluated from its fit at every run (no table), cut-off
// and grid lengths from the cost model.
#include <algorithm>
#include <cmath>

#include "sfera/sfera.hpp"
#include "util/first_touch.hpp"
#include "util/measured_floor.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"
#include "vexa/cost_model.hpp"

namespace {

// The core flags: no window table, nodes sorted at sfera_precompute_x, the
// FFT in place in one grid. A second grid would be the plan's largest array
// after x, f and the sorted copy of the nodes (12 MB at N = 256, sigma =
// 1.75); in place, the window step keeps its ring of slabs in a block of its
// own, and both directions run as fast as out of place.
constexpr unsigned int core_flags = PRE_PHI_HUT | CREATE_FFT_PLAN | SORT_NODES;
// The core flags of the plans up to the direct-sum bandwidth, whose core
// plan never runs (those of sfera_init).
constexpr unsigned int direct_core_flags =
    PRE_PHI_HUT | PRE_PSI | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | BLOCKWISE_ADJOINT;

// The window's fit may add this share of the core's error.
constexpr double fit_share = 0.05;

// The core's error on the spherical coefficients against the core's error
// law for random coefficients: 0.04-0.10 at sigma = 1.5, 0.10-0.19 at
// sigma = 2, 0.20-0.33 at sigma = 2.5-2.7, for N = 8 ... 256, both
// directions; at sigma = 2.94 (N = 256, M = 10^6, eps = 4e-13) 0.30 on all
// coefficients and 0.46 on the adjoint's eight lowest orders alone. Less
// energy sits at the edge of the band, where the window's error is largest:
// order n has N - |n| + 1 coefficients. The largest ratio with a margin,
// over the whole range of sigma.
constexpr double core_error_ratio = 0.5;

// Relative l2 error of the fast transforms with a core stage ten to a
// hundred times more accurate, per stability threshold of the polynomial
// transforms and bandwidth, trafo and adjoint against the direct sums: at
// least the largest over two sets of 20000 random points and coefficients
// (8000 at N = 512; one set of 500 at N = 1024 and for the threshold 10^4).
// The threshold decides where the polynomial transforms take a
// stabilisation step, and so how much of their rounding reaches the result;
// their cost hardly differs between 100 and 1000. The error is monotone
// neither in N nor in the threshold (at N = 1024, 1000 does better than
// 100). A set of a thousand points scatters about it by up to 2 times.
using vexa::detail::measured_floor;
using vexa::detail::MeasuredError;
struct FloorTable {
  double threshold;
  MeasuredError floors[8];
};
constexpr int floor_table_count = 3;
constexpr FloorTable floor_tables[floor_table_count] = {
    {100.0,
     {{8, 3e-15},
      {16, 3e-14},
      {32, 5e-14},
      {64, 8e-14},
      {128, 2e-13},
      {256, 3.2e-13},
      {512, 1.4e-12},
      {1024, 1e-11}}},
    {1000.0,
     {{8, 3e-15},
      {16, 3e-14},
      {32, 2e-13},
      {64, 7e-13},
      {128, 3.1e-12},
      {256, 2.3e-12},
      {512, 2.5e-12},
      {1024, 4e-12}}},
    {10000.0,
     {{8, 3e-15},
      {16, 3e-14},
      {32, 1.1e-12},
      {64, 4.4e-10},
      {128, 3.2e-10},
      {256, 4.4e-10},
      {512, 3.2e-10},
      {1024, 5e-10}}},
};
// The threshold assumed while the precomputation is not made yet (the
// documented default).
constexpr double default_threshold = 1000.0;
// eps must exceed the polynomial stage's error by this factor, which leaves
// the core at least 0.55 eps.
constexpr double polynomial_margin = 1.2;

// p(N) at the threshold: a measured threshold's own table; between two, the
// larger of their errors; below the first, the first (10 does as well as
// 100 at N = 256). Infinity above the last: no error is promised there.
double polynomial_floor(int N, double threshold) {
  if (!(threshold <= floor_tables[floor_table_count - 1].threshold)) return HUGE_VAL;
  if (threshold <= floor_tables[0].threshold) return measured_floor(floor_tables[0].floors, N);
  int s = 0;
  while (floor_tables[s + 1].threshold < threshold) ++s;
  const double above = measured_floor(floor_tables[s + 1].floors, N);
  if (threshold == floor_tables[s + 1].threshold) return above;
  return std::max(measured_floor(floor_tables[s].floors, N), above);
}

// The distance of the fast transforms with the recurrence stage from the
// direct sums when the core is exact: the rounding of both, neither of
// which turns the points' cos theta into a shift of theta near the poles
// (legendre_stage.cpp, direct.cpp). Largest of 20 sets of 200 random points
// and coefficients (8 at N = 512, 5 at 1024), both directions: 2e-15 at
// N = 16, 7.4e-15 at 64, 1.5e-14 at 128, 3.1e-14 at 256, 1.06e-13 at 512,
// 1.16e-13 at 1024; the bound below lies above every one of them.
double legendre_floor(int N) {
  return 3e-16 * static_cast<double>(std::max(N, 16));
}

// Seconds of one run of the polynomial stage, forward and adjoint alike
// (bench/sfera_bench, one core): the recurrences 6.9e-11 N^3 (74 ms at
// N = 1024, 2.6 ms at 256), the polynomial transforms with the rewriting
// 3.4e-9 N^2 log2(N)^2 (354 ms at N = 1024, 8.4 ms at 256). The recurrences
// win up to N of about 8000, beyond the bandwidths they cover.
double recurrence_cost(int N) {
  const double n = N;
  return 6.9e-11 * n * n * n;
}

double polynomial_transform_cost(int N) {
  const double n = N, l = std::log2(n);
  return 3.4e-9 * n * n * l * l;
}

// Whether the plan gets the recurrence stage of its own: where it covers N
// and is the cheaper of the two, or where the precomputed polynomial
// transforms cannot reach eps.
bool takes_recurrences(int N, double eps, double threshold) {
  if (!vexa::detail::sfera::legendre_stage_covers(N)) return false;
  if (recurrence_cost(N) <= polynomial_transform_cost(N)) return true;
  return !(eps > polynomial_margin * polynomial_floor(N, threshold));
}

// The grid is the plan's largest block (24 MB at N = 256, 157 MB at
// N = 1024 for eps = 3e-12) and the first touch of its pages a large part
// of the first result's time. Among the plans predicted to run within
// grid_time_slack of the fastest, the one with the smallest grid: the
// choice is remade with the FFT priced ever higher, which moves it to
// smaller grids and longer windows. At N = 256, M = 10^6 (one core) that
// takes 3e-12 from n = 1250, m = 5 to 960, 6 (process peak 131 -> 120 MB,
// warm forward 41.5 -> 42.9 ns per point) and 4e-13 from 1050, 6 to 840, 7
// (124 -> 117 MB, 43.5 -> 47.3 ns); at N = 1024 the fastest grid is already
// the smallest.
constexpr double grid_time_slack = 1.15;
constexpr double fft_price_factors[] = {1.5, 2.0, 3.0, 4.0, 6.0};

int choose_small_grid(const vexa::detail::core::ChoiceRequest &request, int *m, int *n) {
  using namespace vexa::detail::core;
  const int code = choose(request, m, n);
  if (code != VEXA_EPS_REACHED) return code;
  const double fastest = predicted_seconds(request, *m, n, default_costs);
  for (double factor : fft_price_factors) {
    CostConstants costs = default_costs;
    costs.fft *= factor;
    int m_other = 0, n_other[2] = {0, 0};
    if (choose(request, &m_other, n_other, costs) != VEXA_EPS_REACHED) break;
    if (predicted_seconds(request, m_other, n_other, default_costs) > grid_time_slack * fastest)
      break;
    if (static_cast<double>(n_other[0]) * n_other[1] < static_cast<double>(n[0]) * n[1]) {
      *m = m_other;
      n[0] = n_other[0];
      n[1] = n_other[1];
    }
  }
  return code;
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
  const double threshold = sfera::wisdom.ready ? sfera::wisdom.threshold : default_threshold;
  const bool own_stage = takes_recurrences(N, eps, threshold);
  const double floor = own_stage ? legendre_floor(N) : polynomial_floor(N, threshold);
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
  const int code = choose_small_grid(request, &choice.m, choice.n);
  if (code != VEXA_EPS_REACHED) return code;
  choice.window_accuracy = fit_share * request.eps;
  sfera::init_plan(plan, N, M, flags, choice);
  if (own_stage) plan->legendre_stage = sfera::make_legendre_stage(N);
  // The first transform then runs at the speed of the second.
  touch_grids(&plan->core_plan);
  return code;
}
