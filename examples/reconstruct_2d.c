/* Reconstruct a smooth 2-d coefficient field from samples at random nodes.
 *
 * The samples y = A f_hat of a field with Gaussian-decaying coefficients are
 * taken at M random nodes; CGNR then solves the weighted least-squares
 * problem  min sum_j w_j |y_j - (A f)_j|^2, with weights w_j that estimate
 * the area each node stands for (one over the node count of its cell on a
 * coarse grid), which evens out clusters and gaps of the random nodes. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "vexa.h"

#define N0 16
#define N1 16
#define M 1024
#define CELLS 8 /* coarse grid for the density weights, CELLS x CELLS */
#define ITERATIONS 60

static int cell_of(const double *x) {
  int c0 = (int)floor((x[0] + 0.5) * CELLS), c1 = (int)floor((x[1] + 0.5) * CELLS);
  return c0 * CELLS + c1;
}

int main(void) {
  vexa_plan plan;
  solver_plan_complex solver;
  int N[2] = {N0, N1}, n[2] = {2 * N0, 2 * N1};
  int count[CELLS * CELLS];
  fftw_complex exact[N0 * N1];
  double error, rhs_norm;
  int j, k0, k1, l;

  /* Window values are evaluated at each transform, so no precomputation
   * depends on the nodes. */
  vexa_init_guru(&plan, 2, N, M, n, 8,
                 PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN,
                 FFTW_ESTIMATE | FFTW_DESTROY_INPUT);

  /* Nodes uniform on the torus; u - 0.5 can reach 0.5, which is -0.5 there. */
  vexa_srand48(7);
  vexa_vrand_shifted_unit_double(plan.x, 2 * M);
  for (j = 0; j < 2 * M; ++j)
    if (plan.x[j] >= 0.5) plan.x[j] = -0.5;
  if (vexa_check(&plan)) {
    fprintf(stderr, "plan not usable: %s\n", vexa_check(&plan));
    return 1;
  }

  /* A smooth field: coefficients decaying like a Gaussian in |k|. */
  for (k0 = 0; k0 < N0; ++k0)
    for (k1 = 0; k1 < N1; ++k1) {
      double q0 = k0 - N0 / 2, q1 = k1 - N1 / 2, decay = exp(-(q0 * q0 + q1 * q1) / 20.0);
      exact[k0 * N1 + k1][0] = decay * cos(0.7 * q0 - 0.3 * q1);
      exact[k0 * N1 + k1][1] = decay * sin(0.5 * q0 + 0.9 * q1);
    }
  memcpy(plan.f_hat, exact, sizeof exact);
  vexa_trafo(&plan); /* the measured samples */

  solver_init_advanced_complex(&solver, (matvec_plan_complex *)&plan, SOLVER_CGNR | SOLVER_WEIGHTS);
  vexa_cp_complex(solver.rhs, plan.f, M);
  memset(solver.iterate, 0, sizeof(fftw_complex) * (size_t)plan.N_total);

  memset(count, 0, sizeof count);
  for (j = 0; j < M; ++j) ++count[cell_of(plan.x + 2 * j)];
  for (j = 0; j < M; ++j)
    solver.weights[j] = 1.0 / (count[cell_of(plan.x + 2 * j)] * (double)(CELLS * CELLS));

  rhs_norm = sqrt(vexa_dot_w_complex(solver.rhs, solver.weights, M));
  solver_before_loop_complex(&solver);
  printf("iteration  0: weighted relative residual %.3e\n", sqrt(solver.dot_residual) / rhs_norm);
  for (l = 1; l <= ITERATIONS && solver.dot_residual > 1e-20 * rhs_norm * rhs_norm; ++l) {
    solver_loop_one_step_complex(&solver);
    printf("iteration %2d: weighted relative residual %.3e\n", l,
           sqrt(solver.dot_residual) / rhs_norm);
  }

  error = vexa_error_l_2_complex(exact, solver.iterate, plan.N_total);
  printf("relative l2 error of the reconstructed coefficients: %.3e\n", error);

  solver_finalize_complex(&solver);
  vexa_finalize(&plan);
  return error < 1e-8 ? 0 : 1;
}
