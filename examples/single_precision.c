/* A single-precision plan for a requested accuracy: float samples and
 * coefficients (fftwf_complex), nodes given in double (VEXAF_DOUBLE_NODES),
 * compared with the exact sums of the same plan, which accumulate in double. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexa.h"

static double relative_error(fftwf_complex *fast, fftwf_complex *exact, int count) {
  double err = 0.0, norm = 0.0;
  int i;
  for (i = 0; i < count; ++i) {
    double dr = fast[i][0] - exact[i][0], di = fast[i][1] - exact[i][1];
    err += dr * dr + di * di;
    norm += (double)exact[i][0] * exact[i][0] + (double)exact[i][1] * exact[i][1];
  }
  return sqrt(err / norm);
}

int main(void) {
  const int N[2] = {64, 48}; /* frequencies -32..31 x -24..23 */
  const int M = 2000;
  const double eps = 1e-5;
  vexaf_plan plan;
  fftwf_complex *fast;
  int j, k;
  double error;

  if (vexaf_init_eps(&plan, 2, N, M, eps, VEXAF_DEFAULT_FLAGS | VEXAF_DOUBLE_NODES,
                     VEXA_FFTW_FLAGS) != VEXA_EPS_REACHED)
    return 1;
  srand(1);
  for (j = 0; j < 2 * M; ++j) plan.x_double[j] = (double)rand() / ((double)RAND_MAX + 1.0) - 0.5;
  for (k = 0; k < plan.N_total; ++k) {
    plan.f_hat[k][0] = (float)rand() / (float)RAND_MAX - 0.5f;
    plan.f_hat[k][1] = (float)rand() / (float)RAND_MAX - 0.5f;
  }
  if (vexaf_check(&plan)) return 1;
  vexaf_precompute_one_psi(&plan); /* sorts the nodes where the plan does */

  fast = (fftwf_complex *)malloc(sizeof(fftwf_complex) * (size_t)M);
  vexaf_trafo(&plan);
  memcpy(fast, plan.f, sizeof(fftwf_complex) * (size_t)M);
  vexaf_trafo_direct(&plan);
  error = relative_error(fast, plan.f, M);
  printf("m = %d, n = %d x %d, forward error %.2e (eps %.0e)\n", plan.m, plan.n[0], plan.n[1],
         error, eps);

  free(fast);
  vexaf_finalize(&plan);
  return error <= eps ? 0 : 1;
}
