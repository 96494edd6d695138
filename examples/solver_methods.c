/* The four solver methods side by side on one problem.
 *
 * 64 Fourier coefficients of a 1-d trigonometric polynomial are recovered from
 * its samples at M = 128 jittered nodes. The sample weights are the lengths
 * of the nodes' Voronoi cells on the circle, so that the weighted normal
 * operator A^H W A is close to the identity: Landweber with step alpha = 1
 * converges, and the conjugate-gradient methods need only a few steps. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "vexa.h"

#define N 64
#define M 128

/* Periodic Voronoi weights of nodes sorted ascending in [-1/2, 1/2): the
 * gap across the end of the torus is shared by the first and last node. */
static void periodic_weights(double *w, const double *x) {
  double wrap = x[0] + 1.0 - x[M - 1];
  vexa_voronoi_weights_1d(w, x, M);
  w[0] += wrap / 2.0;
  w[M - 1] += wrap / 2.0;
}

int main(void) {
  static const struct {
    unsigned int flags;
    const char *name;
  } methods[4] = {{SOLVER_LANDWEBER | SOLVER_LANDWEBER_NORMS, "Landweber"},
                  {SOLVER_STEEPEST_DESCENT, "steepest descent"},
                  {SOLVER_CGNR, "CGNR"},
                  {SOLVER_CGNE, "CGNE"}};
  vexa_plan plan;
  fftw_complex exact[N], samples[M];
  double error[4] = {0.0, 0.0, 0.0, 0.0};
  int i, j, l;

  vexa_init_1d(&plan, N, M);
  vexa_srand48(2);
  for (j = 0; j < M; ++j) /* one node per cell of width 1/M, at a random place in it */
    plan.x[j] = (j + 0.1 + 0.8 * vexa_drand48()) / M - 0.5;
  vexa_precompute_one_psi(&plan);

  vexa_vrand_unit_complex(exact, N);
  vexa_cp_complex(plan.f_hat, exact, N);
  vexa_trafo(&plan);                   /* the samples y = A f_hat */
  vexa_cp_complex(samples, plan.f, M); /* kept apart: the solver writes into plan.f */

  printf("%-17s %8s %22s\n", "method", "steps", "relative error of f_hat");
  for (i = 0; i < 4; ++i) {
    solver_plan_complex solver;
    solver_init_advanced_complex(&solver, (matvec_plan_complex *)&plan,
                                 methods[i].flags | SOLVER_WEIGHTS);
    vexa_cp_complex(solver.rhs, samples, M);
    memset(solver.iterate, 0, sizeof(fftw_complex) * N);
    periodic_weights(solver.weights, plan.x);
    solver.alpha = 1.0; /* read by Landweber only */

    solver_before_loop_complex(&solver);
    for (l = 1; l <= 12; ++l) {
      if (solver.dot_residual == 0.0) break; /* converged: the next step would divide by 0 */
      solver_loop_one_step_complex(&solver);
      if (l % 4 == 0) {
        error[i] = vexa_error_l_2_complex(exact, solver.iterate, N);
        printf("%-17s %8d %22.3e\n", methods[i].name, l, error[i]);
      }
    }
    solver_finalize_complex(&solver);
  }
  vexa_finalize(&plan);

  /* Every method converges; the conjugate-gradient ones to rounding. */
  return error[0] < 1e-6 && error[1] < 1e-6 && error[2] < 1e-10 && error[3] < 1e-10 ? 0 : 1;
}
