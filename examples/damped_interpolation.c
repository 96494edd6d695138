/* Interpolation from too few samples, with and without damping factors.
 *
 * A smooth periodic function g is sampled at M = 40 random points, and a
 * trigonometric polynomial of N = 64 coefficients is fitted to the samples.
 * With more unknowns than samples there are many interpolants; CGNE started
 * from zero finds the one of least norm sum_k |f_k|^2 / d_k, d_k the damping
 * factors. Without damping (d_k = 1) that interpolant carries high
 * frequencies and swings between the samples; damping factors that decay
 * with |k| prefer smooth interpolants, the more so the faster they decay
 * (and the more steps CGNE then needs). Each interpolant is compared with g
 * on a fine grid. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "vexa.h"

#define N 64
#define M 40
#define FINE 1000

static const double two_pi = 6.283185307179586;

/* g(x) = (1 - r^2) / (1 - 2 r cos(2 pi x) + r^2): Fourier coefficients r^|k|. */
static double g(double x) {
  const double r = 0.5;
  return (1.0 - r * r) / (1.0 - 2.0 * r * cos(two_pi * x) + r * r);
}

int main(void) {
  static const char *names[4] = {"none", "Sobolev, mu = 1", "Sobolev, mu = 2", "Jackson, order 2"};
  vexa_plan samples, fine;
  fftw_complex y[M], exact[FINE];
  double error[4];
  int i, j, k, l;

  vexa_init_1d(&samples, N, M);
  vexa_srand48(5);
  vexa_vrand_real(samples.x, M, -0.5, 0.5);
  for (j = 0; j < M; ++j) {
    if (samples.x[j] >= 0.5) samples.x[j] = -0.5; /* the same point of the torus */
    y[j][0] = g(samples.x[j]);
    y[j][1] = 0.0;
  }
  vexa_precompute_one_psi(&samples);

  /* The fitted polynomials are compared with g on a fine grid. */
  vexa_init_1d(&fine, N, FINE);
  for (j = 0; j < FINE; ++j) {
    fine.x[j] = (double)j / FINE - 0.5;
    exact[j][0] = g(fine.x[j]);
    exact[j][1] = 0.0;
  }
  vexa_precompute_one_psi(&fine);

  printf("%-18s %6s %20s %22s\n", "damping", "steps", "relative residual", "max error on the grid");
  for (i = 0; i < 4; ++i) {
    solver_plan_complex solver;
    double rhs_norm2;
    solver_init_advanced_complex(&solver, (matvec_plan_complex *)&samples,
                                 SOLVER_CGNE | (i > 0 ? SOLVER_DAMPING : 0U));
    for (k = 0; k < N; ++k) { /* coefficient index k holds the frequency kk = k - N/2 */
      int kk = k - N / 2;
      if (i == 1) solver.damping[k] = vexa_modified_sobolev(1.0, kk);
      if (i == 2) solver.damping[k] = vexa_modified_sobolev(2.0, kk);
      if (i == 3) solver.damping[k] = vexa_modified_jackson2(N, kk);
    }
    vexa_cp_complex(solver.rhs, y, M);
    memset(solver.iterate, 0, sizeof(fftw_complex) * N);
    rhs_norm2 = vexa_dot_complex(y, M);

    solver_before_loop_complex(&solver);
    for (l = 0; l < 300 && solver.dot_residual > 1e-26 * rhs_norm2; ++l)
      solver_loop_one_step_complex(&solver);

    vexa_cp_complex(fine.f_hat, solver.iterate, N);
    vexa_trafo(&fine);
    error[i] = vexa_error_l_infty_complex(exact, fine.f, FINE);
    printf("%-18s %6d %20.3e %22.3e\n", names[i], l, sqrt(solver.dot_residual / rhs_norm2),
           error[i]);
    solver_finalize_complex(&solver);
  }
  vexa_finalize(&fine);
  vexa_finalize(&samples);

  /* Sobolev damping must beat the plain least-norm interpolant by far. */
  return error[1] < 0.1 * error[0] && error[2] < 0.1 * error[0] ? 0 : 1;
}
