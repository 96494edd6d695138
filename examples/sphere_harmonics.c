/* Expand a smooth function on the sphere in spherical harmonics, evaluate
 * the expansion at scattered points, and fit the coefficients back from
 * scattered samples.
 *
 * The function is a sum of three Gaussians in geodesic distance. Its
 * orthonormal coefficients up to degree N come from the adjoint transform on
 * a Gauss-Legendre x equispaced grid (a quadrature exact for degree below
 * 2 QT), the expansion is evaluated at random points with the fast
 * transform, and CGNR recovers the coefficients from samples at other random
 * points, weighted by the area each sample stands for.
 *
 * The solver exchanges its own vectors with the plan's f_hat and f around
 * every transform, so the plan keeps f_hat intact (SFERA_KEEP_F_HAT) and
 * clears the entries of f_hat that carry no coefficient (SFERA_CLEAR_PADDING);
 * orthonormal harmonics make the normal equations well conditioned. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "vexa.h"

#define N 32        /* bandwidth */
#define QT 64       /* Gauss-Legendre nodes in cos(theta) */
#define QP 128      /* equispaced nodes in phi */
#define M_EVAL 5000 /* scattered evaluation points */
#define M_FIT 4000  /* scattered samples for the fit */
#define BANDS 16    /* equal-area cells for the sample weights: BANDS x 2 BANDS */
#define ITERATIONS 60

static const double two_pi = 6.283185307179586;
static const double centres[3][2] = {{0.4, 0.3}, {1.9, -2.0}, {2.6, 1.2}}; /* (theta, phi) */
static const double heights[3] = {1.0, -0.6, 0.8};
static const double width = 0.4; /* radians */

/* The function at colatitude theta and longitude phi. */
static double gaussians(double theta, double phi) {
  double value = 0.0;
  int i;
  for (i = 0; i < 3; ++i) {
    double c = cos(theta) * cos(centres[i][0]) +
               sin(theta) * sin(centres[i][0]) * cos(phi - centres[i][1]);
    double d = acos(c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c));
    value += heights[i] * exp(-(d / width) * (d / width));
  }
  return value;
}

/* Gauss-Legendre nodes and weights on [-1, 1] by Newton's method on P_n. */
static void gauss_legendre(int n, double *nodes, double *weights) {
  int i, k, iteration;
  for (i = 0; i < n; ++i) {
    double x = cos(3.141592653589793 * (i + 0.75) / (n + 0.5)), derivative = 1.0;
    for (iteration = 0; iteration < 100; ++iteration) {
      double p0 = 1.0, p1 = x, step;
      for (k = 2; k <= n; ++k) {
        double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = n * (x * p1 - p0) / (x * x - 1.0);
      step = p1 / derivative;
      x -= step;
      if (fabs(step) < 1e-16) break;
    }
    nodes[i] = x;
    weights[i] = 2.0 / ((1.0 - x * x) * derivative * derivative);
  }
}

/* Uniform random points on the sphere: cos(theta) and phi uniform. */
static void random_points(double *x, int M) {
  int j;
  for (j = 0; j < M; ++j) {
    x[2 * j] = vexa_drand48() - 0.5;
    x[2 * j + 1] = acos(2.0 * vexa_drand48() - 1.0) / two_pi;
  }
}

static int cell_of(const double *x) {
  int band = (int)floor((cos(two_pi * x[1]) + 1.0) * 0.5 * BANDS);
  int sector = (int)floor((x[0] + 0.5) * 2 * BANDS);
  if (band >= BANDS) band = BANDS - 1;
  if (sector >= 2 * BANDS) sector = 2 * BANDS - 1;
  return band * 2 * BANDS + sector;
}

/* max_j |values_j - f(x_j)| / max_j |f(x_j)|. */
static double relative_max_error(const sfera_plan *plan) {
  double worst = 0.0, largest = 0.0;
  int j;
  for (j = 0; j < plan->M_total; ++j) {
    double exact = gaussians(two_pi * plan->x[2 * j + 1], two_pi * plan->x[2 * j]);
    double re = plan->f[j][0] - exact, im = plan->f[j][1];
    double e = sqrt(re * re + im * im);
    if (e > worst) worst = e;
    if (fabs(exact) > largest) largest = fabs(exact);
  }
  return worst / largest;
}

int main(void) {
  const unsigned int flags = SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_ORTHONORMAL |
                             SFERA_KEEP_F_HAT | SFERA_CLEAR_PADDING;
  sfera_plan quadrature, evaluation, fit;
  solver_plan_complex solver;
  double nodes[QT], weights[QT], direct_error, expansion_error, fit_error, coefficient_error;
  double rhs_norm, area = 4.0 * 3.141592653589793 / (2.0 * BANDS * BANDS);
  int count[2 * BANDS * BANDS];
  fftw_complex *coefficients;
  int i, l, j;

  sfera_precompute(N, 1000.0, 0U, 0U);

  /* Coefficients: f_hat(k, n) = sum_j w_j f(x_j) conj(Y(k, n)(x_j)), the
   * adjoint applied to weighted samples on the quadrature grid. */
  sfera_init_advanced(&quadrature, N, QT * QP, flags);
  gauss_legendre(QT, nodes, weights);
  for (i = 0; i < QT; ++i)
    for (l = 0; l < QP; ++l) {
      j = i * QP + l;
      quadrature.x[2 * j] = (double)l / QP - 0.5;
      quadrature.x[2 * j + 1] = acos(nodes[i]) / two_pi;
      quadrature.f[j][0] =
          weights[i] * (two_pi / QP) *
          gaussians(two_pi * quadrature.x[2 * j + 1], two_pi * quadrature.x[2 * j]);
      quadrature.f[j][1] = 0.0;
    }
  sfera_precompute_x(&quadrature);
  sfera_adjoint(&quadrature);
  coefficients = (fftw_complex *)vexa_malloc(sizeof(fftw_complex) * (size_t)quadrature.N_total);
  vexa_cp_complex(coefficients, quadrature.f_hat, quadrature.N_total);

  /* Evaluate the expansion at scattered points, fast and direct. */
  vexa_srand48(11);
  sfera_init_advanced(&evaluation, N, M_EVAL, flags);
  random_points(evaluation.x, M_EVAL);
  sfera_precompute_x(&evaluation);
  vexa_cp_complex(evaluation.f_hat, coefficients, evaluation.N_total);
  sfera_trafo_direct(&evaluation);
  {
    fftw_complex *direct = (fftw_complex *)vexa_malloc(sizeof(fftw_complex) * M_EVAL);
    vexa_cp_complex(direct, evaluation.f, M_EVAL);
    sfera_trafo(&evaluation);
    direct_error = vexa_error_l_2_complex(direct, evaluation.f, M_EVAL);
    vexa_free(direct);
  }
  expansion_error = relative_max_error(&evaluation);
  printf("degree-%d expansion of three Gaussians, evaluated at %d random points:\n", N, M_EVAL);
  printf("  fast against direct transform, relative l2 error: %.3e\n", direct_error);
  printf("  expansion against the function, relative max error: %.3e\n", expansion_error);

  /* Fit: samples of the function at other random points, weighted by the
   * area of their equal-area cell shared among the samples in it. */
  sfera_init_advanced(&fit, N, M_FIT, flags);
  random_points(fit.x, M_FIT);
  sfera_precompute_x(&fit);
  solver_init_advanced_complex(&solver, (matvec_plan_complex *)&fit, SOLVER_CGNR | SOLVER_WEIGHTS);
  for (j = 0; j < M_FIT; ++j) {
    solver.rhs[j][0] = gaussians(two_pi * fit.x[2 * j + 1], two_pi * fit.x[2 * j]);
    solver.rhs[j][1] = 0.0;
  }
  memset(count, 0, sizeof count);
  for (j = 0; j < M_FIT; ++j) ++count[cell_of(fit.x + 2 * j)];
  for (j = 0; j < M_FIT; ++j) solver.weights[j] = area / count[cell_of(fit.x + 2 * j)];
  memset(solver.iterate, 0, sizeof(fftw_complex) * (size_t)fit.N_total);

  rhs_norm = sqrt(vexa_dot_w_complex(solver.rhs, solver.weights, M_FIT));
  solver_before_loop_complex(&solver);
  printf("CGNR fit from %d scattered samples:\n", M_FIT);
  for (l = 1; l <= ITERATIONS; ++l) {
    solver_loop_one_step_complex(&solver);
    if (l % 10 == 0)
      printf("  iteration %2d: weighted relative residual %.3e\n", l,
             sqrt(solver.dot_residual) / rhs_norm);
  }
  coefficient_error = vexa_error_l_2_complex(coefficients, solver.iterate, fit.N_total);
  printf("  fitted against quadrature coefficients, relative l2 error: %.3e\n", coefficient_error);

  /* The fitted expansion at the evaluation points. */
  vexa_cp_complex(evaluation.f_hat, solver.iterate, evaluation.N_total);
  sfera_trafo(&evaluation);
  fit_error = relative_max_error(&evaluation);
  printf("  fitted expansion against the function, relative max error: %.3e\n", fit_error);

  solver_finalize_complex(&solver);
  sfera_finalize(&fit);
  sfera_finalize(&evaluation);
  sfera_finalize(&quadrature);
  vexa_free(coefficients);
  sfera_forget();
  return direct_error < 1e-8 && expansion_error < 1e-6 && fit_error < 1e-6 ? 0 : 1;
}
