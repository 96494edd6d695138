/* The real solver driving an operator of the caller's own: a least-squares
 * fit of a periodic cubic spline to scattered samples.
 *
 * The spline s(x) = sum_k c_k B(K x - k + 2) on [0, 1), B the cardinal cubic
 * B-spline (order 4, support (0, 4)) and k taken modulo K, has K = 32
 * coefficients. Its values at M = 300 sorted random points form the operator
 * A c; the record below starts with the plan header, so solver_*_double can
 * drive it. CGNR minimises sum_j w_j (y_j - (A c)_j)^2 with Voronoi weights,
 * which approximates the L2 distance on the circle. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexa.h"

#define K 32
#define M 300
#define FINE 2000

static const double two_pi = 6.283185307179586;

typedef struct {
  matvec_plan_double header; /* must come first: the solver sees only this */
  double *x;                 /* M points in [0, 1) */
} spline_operator;

static double g(double x) {
  return sin(two_pi * x) + 0.3 * cos(3.0 * two_pi * x);
}

/* The four coefficients k[i] whose B-splines reach x, and the values b[i]. */
static void support(double x, int *k, double *b) {
  double u = K * x;
  int first = (int)floor(u) - 1, i;
  for (i = 0; i < 4; ++i) {
    b[i] = vexa_bsplines(4, u - (first + i) + 2.0);
    k[i] = ((first + i) % K + K) % K;
  }
}

/* f = A f_hat; both arrays are read through the header at every call. */
static void spline_trafo(void *plan) {
  spline_operator *op = (spline_operator *)plan;
  int j, i, k[4];
  double b[4];
  for (j = 0; j < M; ++j) {
    support(op->x[j], k, b);
    op->header.f[j] = 0.0;
    for (i = 0; i < 4; ++i) op->header.f[j] += op->header.f_hat[k[i]] * b[i];
  }
}

/* f_hat = A^T f. */
static void spline_adjoint(void *plan) {
  spline_operator *op = (spline_operator *)plan;
  int j, i, k[4];
  double b[4];
  memset(op->header.f_hat, 0, sizeof(double) * K);
  for (j = 0; j < M; ++j) {
    support(op->x[j], k, b);
    for (i = 0; i < 4; ++i) op->header.f_hat[k[i]] += op->header.f[j] * b[i];
  }
}

static int by_value(const void *a, const void *b) {
  double d = *(const double *)a - *(const double *)b;
  return (d > 0) - (d < 0);
}

int main(void) {
  spline_operator op;
  solver_plan_double solver;
  double worst = 0.0, wrap, b[4];
  int j, l, i, k[4];

  op.header.N_total = K;
  op.header.M_total = M;
  op.header.f_hat = (double *)vexa_malloc(sizeof(double) * K); /* the solver swaps its own */
  op.header.f = (double *)vexa_malloc(sizeof(double) * M);     /* vectors in: vexa_malloc */
  op.header.trafo_op = spline_trafo;
  op.header.adjoint_op = spline_adjoint;
  op.x = (double *)vexa_malloc(sizeof(double) * M);

  vexa_srand48(4);
  for (j = 0; j < M; ++j) op.x[j] = vexa_drand48() * (1.0 - 1e-12); /* in [0, 1) */
  qsort(op.x, M, sizeof(double), by_value);

  solver_init_advanced_double(&solver, &op.header, SOLVER_CGNR | SOLVER_WEIGHTS);
  for (j = 0; j < M; ++j) solver.rhs[j] = g(op.x[j]);
  vexa_voronoi_weights_1d(solver.weights, op.x, M);
  wrap = op.x[0] + 1.0 - op.x[M - 1]; /* the gap across the end of the circle */
  solver.weights[0] += wrap / 2.0;
  solver.weights[M - 1] += wrap / 2.0;
  memset(solver.iterate, 0, sizeof(double) * K);

  solver_before_loop_double(&solver);
  for (l = 0; l < 100 && solver.dot_adj_residual > 1e-28; ++l) solver_loop_one_step_double(&solver);
  printf("CGNR steps: %d, weighted residual norm: %.3e\n", l, sqrt(solver.dot_residual));

  for (j = 0; j < FINE; ++j) {
    double x = (double)j / FINE, s = 0.0;
    support(x, k, b);
    for (i = 0; i < 4; ++i) s += solver.iterate[k[i]] * b[i];
    if (fabs(s - g(x)) > worst) worst = fabs(s - g(x));
  }
  printf("max |spline - g| on a grid of %d points: %.3e\n", FINE, worst);

  solver_finalize_double(&solver);
  vexa_free(op.x);
  vexa_free(op.header.f);
  vexa_free(op.header.f_hat);
  return worst < 1e-3 ? 0 : 1;
}
