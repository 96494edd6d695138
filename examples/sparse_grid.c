/* Sums over a hyperbolic cross: a 2-d trigonometric polynomial whose
 * frequencies fill the cross of level J (far fewer than the full square of
 * the same reach), evaluated at random nodes by the fast sparse-grid
 * transform and checked against its exact sums and against the full-grid
 * core transform of the same polynomial. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "vexa.h"

static double relative_error(fftw_complex *a, fftw_complex *b, int n) {
  double num = 0.0, den = 0.0;
  int j;
  for (j = 0; j < n; ++j) {
    double dr = a[j][0] - b[j][0], di = a[j][1] - b[j][1];
    num += dr * dr + di * di;
    den += b[j][0] * b[j][0] + b[j][1] * b[j][1];
  }
  return sqrt(num / den);
}

int main(void) {
  const int d = 2, J = 7, M = 2000, m = 6, oversampling = 2;
  hyle_plan plan;
  vexa_plan full;
  fftw_complex *fast;
  int j, full_side[2], full_n[2];
  double err_direct, err_full;

  hyle_init_guru(&plan, d, J, M, m, oversampling, HYLE_DIRECT_INDEX);
  srand(3);
  hyle_init_random_nodes_coeffs(&plan); /* nodes and their permuted copies */

  hyle_trafo(&plan);
  fast = (fftw_complex *)vexa_malloc(sizeof(fftw_complex) * (size_t)M);
  for (j = 0; j < M; ++j) {
    fast[j][0] = plan.f[j][0];
    fast[j][1] = plan.f[j][1];
  }
  hyle_trafo_direct(&plan);
  err_direct = relative_error(fast, plan.f, M);

  /* The same polynomial on the full grid of side 2^(J+2). */
  full_side[0] = full_side[1] = 1 << (J + 2);
  full_n[0] = full_n[1] = 2 << (J + 2);
  vexa_init_guru(&full, d, full_side, M, full_n, m,
                 PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT |
                     CREATE_FFT_PLAN | SORT_NODES,
                 FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  hyle_cp(&plan, &full);
  vexa_precompute_one_psi(&full);
  vexa_trafo(&full);
  err_full = relative_error(fast, full.f, M);

  printf("hyperbolic cross of level %d: %d frequencies (the full grid has %d)\n", J, plan.N_total,
         full.N_total);
  printf("fast sparse-grid transform against its exact sums: %.2e\n", err_direct);
  printf("against the full-grid transform of the same polynomial: %.2e\n", err_full);

  vexa_finalize(&full);
  vexa_free(fast);
  hyle_finalize(&plan);
  return err_direct < 1e-9 && err_full < 1e-9 ? 0 : 1;
}
