/* The smallest complete use of the core transform: a 2-d plan with default
 * parameters, random nodes and coefficients, one fast forward transform,
 * compared with the exact sums. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "vexa.h"

int main(void) {
  vexa_plan plan;
  int j, k;
  double err = 0.0, norm = 0.0;
  fftw_complex *exact;

  vexa_init_2d(&plan, 32, 32, 200); /* N = 32 x 32 frequencies, M = 200 nodes */

  srand(1);
  for (j = 0; j < 2 * plan.M_total; ++j) plan.x[j] = rand() / (RAND_MAX + 1.0) - 0.5;
  for (k = 0; k < plan.N_total; ++k) {
    plan.f_hat[k][0] = rand() / (RAND_MAX + 1.0) - 0.5;
    plan.f_hat[k][1] = rand() / (RAND_MAX + 1.0) - 0.5;
  }
  if (vexa_check(&plan)) {
    fprintf(stderr, "plan not usable: %s\n", vexa_check(&plan));
    return 1;
  }

  vexa_precompute_one_psi(&plan); /* window tables for these nodes */
  vexa_trafo(&plan);              /* f_j = sum_k f_hat_k exp(-2 pi i k.x_j) */

  exact = (fftw_complex *)vexa_malloc(sizeof(fftw_complex) * (size_t)plan.M_total);
  for (j = 0; j < plan.M_total; ++j) {
    exact[j][0] = plan.f[j][0];
    exact[j][1] = plan.f[j][1];
  }
  vexa_trafo_direct(&plan); /* the same sums, term by term */
  for (j = 0; j < plan.M_total; ++j) {
    double dr = exact[j][0] - plan.f[j][0], di = exact[j][1] - plan.f[j][1];
    err += dr * dr + di * di;
    norm += plan.f[j][0] * plan.f[j][0] + plan.f[j][1] * plan.f[j][1];
  }
  printf("relative l2 error of the fast transform: %.3e\n", sqrt(err / norm));

  vexa_free(exact);
  vexa_finalize(&plan);
  return sqrt(err / norm) < 1e-6 ? 0 : 1;
}
