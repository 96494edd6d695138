// What the window-table flags mean for a plan made for a requested accuracy
// (the _init_eps routines of the families that grid on the core's window).
//
// Factorised rows (FG_PSI, PRE_FG_PSI) are the exact identity of a Gaussian
// window; for the Kaiser-Bessel window they reproduce only the first value
// of each row, so no cut-off reaches an error below about 1. A request
// whose plan would take its rows from them is refused.
//
// Linear interpolation in the PRE_LIN_PSI table with s intervals per unit of
// grid distance adds a relative l2 error of about c d / s^2 to the window's
// own: on random nodes and coefficients c was 0.10 at sigma = 2 and 0.22 at
// sigma = 1.25 per dimension (d = 1, 2; m = 2 ... 9, s = 4 ... 2^20), so
// d / (4 s^2) bounds it. Such a plan gives its window three quarters of eps
// and the table the last quarter: s^2 >= d / eps.
#pragma once

#include "vexa.h"

namespace vexa::detail::core {

// Whether a plan with these flags takes its window rows from the factorised
// evaluation: FG_PSI or PRE_FG_PSI without a stored table that the window
// step prefers (PRE_PSI, PRE_FULL_PSI).
constexpr bool factorised_rows(unsigned flags) {
  return (flags & (FG_PSI | PRE_FG_PSI)) != 0 && (flags & (PRE_PSI | PRE_FULL_PSI)) == 0;
}

// Whether the PRE_LIN_PSI table decides the plan's rows (no table the window
// step prefers is set).
constexpr bool interpolated_rows(unsigned flags) {
  return (flags & PRE_LIN_PSI) != 0 &&
         (flags & (PRE_PSI | PRE_FULL_PSI | PRE_FG_PSI | FG_PSI)) == 0;
}

// The share of eps a plan with interpolated rows leaves to its window.
constexpr double window_share_with_table = 0.75;

// Intervals per unit of grid distance that keep the interpolation within
// the last quarter of eps: the least power of two s with s^2 >= d / eps.
double interpolation_steps(int d, double eps);

// The predicted error of interpolation at s intervals per grid unit.
double interpolation_error(int d, double steps);

// K of a core plan with interpolated rows for eps: (m+2) s, raised to a
// multiple of m+2 that is at least M (the core's check asks K >= M), or 0
// when the table of (K+1) d doubles would reach 2^31 bytes.
int interpolation_intervals(int d, int m, int M, double eps);

// Whether the PRE_FULL_PSI arrays of a plan with cut-off m, M (2m+2)^d
// entries, stay within the int range their grid indices and the plan's
// checks are sized for (beyond it the init would end the process).
bool full_table_fits(int d, int m, int M);

// The code a request gets from its tables once m is chosen: VEXA_EPS_REACHED
// when they can be made (a PRE_FULL_PSI table that fits), otherwise
// VEXA_EPS_BELOW_FLOOR, the smallest table being out of reach.
int table_code(int d, int m, int M, unsigned flags);

}  // namespace vexa::detail::core
