// What a real-grid module tells the shared engine about its grid.
//
// The cosine and sine transforms share everything but a handful of facts,
// which each module states in a small policy type `Grid`:
//
//   using plan_type = ...;                  the module's plan record
//   static constexpr bool odd;              odd reflection (sine): signs and
//                                           zero positions; even (cosine) otherwise
//   static constexpr int first_frequency;   frequencies run first .. N_t - 1
//   static constexpr fftw_r2r_kind kind;    the type-I transform of the grid
//   static int last_position(int n);        P: logical position of the point 1/2,
//                                           the grid period is L = 2P
//   static long long default_length(int N); n_t of the simple inits (checked
//                                           against the int range by init)
//   static double trafo_scale(int k);       deconvolution factors besides 1/phi_hat,
//   static double adjoint_scale(int k);     per frequency, undoing the doubling of the
//   static constexpr bool spread_halves_interior;  type-I transform (see below)
//   static double basis(double angle);      cos or sin, for the exact sums
//   static constexpr void (*trafo)(plan_type *), (*adjoint)(plan_type *);
//
// Both type-I transforms double every interior input position: FFTW_REDFT00
// computes Y[l] = X[0] + (-1)^l X[n-1] + 2 sum_{0<i<n-1} X[i] cos(pi i l/(n-1)),
// FFTW_RODFT00 Y[i] = 2 sum_p X[p] sin(pi (p+1)(i+1)/(n+1)). The trafo halves
// the frequencies that are interior inputs before it; the adjoint halves the
// interior grid positions (cosine) or again the frequencies (sine), so that
// the fast adjoint is the exact transpose of the fast trafo.
#pragma once

#include <cstddef>

namespace vexa::detail::realgrid {

template <class Grid>
int period(int n) {
  return 2 * Grid::last_position(n);
}

// Number of frequencies of dimension t.
template <class Grid, class Plan>
int frequency_count(const Plan *p, int t) {
  return p->N[t] - Grid::first_frequency;
}

// Row-major strides of the grid: stride[t] = prod_{s>t} n_s.
template <class Plan>
void grid_strides(const Plan *p, int *stride) {
  int s = 1;
  for (int t = p->d - 1; t >= 0; --t) {
    stride[t] = s;
    s *= p->n[t];
  }
}

}  // namespace vexa::detail::realgrid
