/* A plan for a requested accuracy: vexa_init_eps chooses the cut-off m and
 * the grid lengths n for eps, here without a window table (VEXA_EPS_FLAGS).
 * The fast transform and its adjoint are compared with the exact sums. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "vexa.h"

/* A size the library refuses ends the process with status 1; this hook
 * prints the reason first. */
static void print_reason(const char *message) {
  fputs(message, stderr);
}

static double relative_error(fftw_complex *fast, fftw_complex *exact, int count) {
  double err = 0.0, norm = 0.0;
  int i;
  for (i = 0; i < count; ++i) {
    double dr = fast[i][0] - exact[i][0], di = fast[i][1] - exact[i][1];
    err += dr * dr + di * di;
    norm += exact[i][0] * exact[i][0] + exact[i][1] * exact[i][1];
  }
  return sqrt(err / norm);
}

int main(void) {
  const int N[2] = {48, 40}; /* frequencies -24..23 x -20..19 */
  const int M = 500;
  const double eps = 1e-10;
  vexa_plan plan;
  fftw_complex *fast;
  double trafo_error, adjoint_error;
  int j, k, code;

  vexa_die_hook = print_reason;

  code = vexa_init_eps(&plan, 2, N, M, eps, VEXA_EPS_FLAGS, VEXA_FFTW_FLAGS);
  if (code != VEXA_EPS_REACHED) {
    fprintf(stderr, "%s\n",
            code == VEXA_EPS_BELOW_FLOOR ? "eps below what double precision reaches"
                                         : "invalid sizes or eps");
    return 1;
  }
  printf("eps %.0e: m = %d, n = %d x %d\n", eps, plan.m, plan.n[0], plan.n[1]);

  srand(2);
  for (j = 0; j < 2 * M; ++j) plan.x[j] = rand() / (RAND_MAX + 1.0) - 0.5;
  for (k = 0; k < plan.N_total; ++k) {
    plan.f_hat[k][0] = rand() / (RAND_MAX + 1.0) - 0.5;
    plan.f_hat[k][1] = rand() / (RAND_MAX + 1.0) - 0.5;
  }
  if (vexa_check(&plan)) {
    fprintf(stderr, "plan not usable: %s\n", vexa_check(&plan));
    return 1;
  }
  vexa_precompute_one_psi(&plan); /* sorts the nodes; rerun after x changes */

  /* Forward: f_j = sum_k f_hat_k exp(-2 pi i k.x_j), fast and exact. */
  fast = (fftw_complex *)vexa_malloc(sizeof(fftw_complex) *
                                     (size_t)(M > plan.N_total ? M : plan.N_total));
  vexa_trafo(&plan);
  for (j = 0; j < M; ++j) {
    fast[j][0] = plan.f[j][0];
    fast[j][1] = plan.f[j][1];
  }
  vexa_trafo_direct(&plan);
  trafo_error = relative_error(fast, plan.f, M);

  /* Adjoint: f_hat_k = sum_j f_j exp(+2 pi i k.x_j), on the exact samples. */
  vexa_adjoint(&plan);
  for (k = 0; k < plan.N_total; ++k) {
    fast[k][0] = plan.f_hat[k][0];
    fast[k][1] = plan.f_hat[k][1];
  }
  vexa_adjoint_direct(&plan);
  adjoint_error = relative_error(fast, plan.f_hat, plan.N_total);
  printf("relative l2 error: forward %.2e, adjoint %.2e\n", trafo_error, adjoint_error);

  vexa_free(fast);
  vexa_finalize(&plan);
  return trafo_error <= eps && adjoint_error <= eps ? 0 : 1;
}
