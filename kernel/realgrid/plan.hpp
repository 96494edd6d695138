// Plan lifecycle of the real-grid transforms: init, check and finalize.
#pragma once

#include <cstddef>

#include "realgrid/grid.hpp"
#include "realgrid/threads.hpp"
#include "util/memory.hpp"
#include "util/plan_check.hpp"
#include "util/plan_defaults.hpp"
#include "util/plan_operation.hpp"
#include "util/plan_tables.hpp"
#include "vexa.h"

namespace vexa::detail::realgrid {

// Intervals per grid unit of the PRE_LIN_PSI table: K = 1024 (m+2).
constexpr int interpolation_steps = 1024;

// What a real grid tells the plan-table lifecycle (util/plan_tables.hpp):
// real data, frequencies first .. N-1, the window on the period L = 2P, one
// real-to-real FFTW plan.
template <class Grid>
struct RealTables {
  using plan_type = typename Grid::plan_type;
  using value_type = double;

  static int frequency_count(int N) { return N - Grid::first_frequency; }
  static int first_frequency(int) { return Grid::first_frequency; }
  static long long default_length(int N) { return Grid::default_length(N); }
  static int window_length(int n) { return period<Grid>(n); }
  // sigma = P / N is (n-1)/N on the cosine grid and (n+1)/N on the sine grid.
  static double oversampling(int N, int n) {
    return static_cast<double>(Grid::last_position(n)) / N;
  }
  // A multiple of m+2: the offsets of a row are whole steps of
  // interpolation_steps intervals apart. Any K the caller gave is replaced.
  static long long interpolation_intervals(int m, int) {
    return (static_cast<long long>(m) + 2) * interpolation_steps;
  }
  // The real grids keep the Kaiser-Bessel window.
  static bool own_deconvolution_row(const plan_type *, int, double *) { return false; }
  static void make_fft_plans(plan_type *p) {
    PlannerLengths lengths(p);
    p->r2r_plan =
        fftw_plan_r2r(p->d, lengths.data(), p->grid_a, p->grid_b, p->r2r_kinds, p->fft_flags);
  }
  static void destroy_fft_plans(plan_type *p) {
    if (p->r2r_plan) fftw_destroy_plan(p->r2r_plan);
    p->r2r_plan = nullptr;
  }
};

// n == nullptr takes the module's default lengths. `routine` names the init
// in a size failure.
template <class Grid>
void init(typename Grid::plan_type *p, const char *routine, int d, const int *N, int M,
          const int *n, int m, unsigned int flags, unsigned int fft_flags) {
  flags = plan_flags(flags);
  const PlanSizes sizes = checked_sizes<RealTables<Grid>>(routine, d, N, M, n, m, flags, 0);
  p->d = d;
  p->M_total = M;
  p->m = m;
  p->K = 0;
  p->flags = flags;
  p->fft_flags = fft_flags;
  p->r2r_plan = nullptr;
  p->threads = nullptr;
  p->r2r_kinds = allocate<fftw_r2r_kind>(sizes.dims);
  for (int t = 0; t < d; ++t) p->r2r_kinds[t] = Grid::kind;
  allocate_plan<RealTables<Grid>>(p, N, n, sizes);
  // The header stores the plan's own operations; the solvers call them through a
  // pointer to the header.
  using plan_type = typename Grid::plan_type;
  p->trafo_op = &plan_operation<plan_type, Grid::trafo>;
  p->adjoint_op = &plan_operation<plan_type, Grid::adjoint>;
}

template <class Grid>
void init_default(typename Grid::plan_type *p, const char *routine, int d, const int *N, int M) {
  init<Grid>(p, routine, d, N, M, nullptr, default_cutoff, default_flags(d), default_fft_flags);
}

// The real grids' nodes lie in [0, 1/2), and the window must be narrower
// than a bandwidth less one; K is theirs to choose (interpolation_intervals).
template <class Plan>
const char *check(const Plan *p) {
  return check_plan(p, {0.0, "ths->x out of range [0.0,0.5)", false, 1});
}

// Releases what init allocated; every released pointer is left null, so a
// second call frees nothing.
template <class Grid>
void finalize(typename Grid::plan_type *p) {
  if (!p) return;
  release_threads(p);
  release_plan<RealTables<Grid>>(p);
  release(p->r2r_kinds);
}

}  // namespace vexa::detail::realgrid
