/* Wigner-D expansions at arbitrary rotations.
 *
 * f(alpha, beta, gamma) = sum_{l<=N} sum_{k,m=-l..l} f_hat(l, k, m) D^l_{m k},
 * D^l_{m k}(alpha, beta, gamma) = e^{-i m alpha} d^l_{m k}(beta) e^{-i k gamma},
 * at random rotations (Euler angles in radians). The program
 *   1. sets the single coefficient f_hat(1, 0, 1) and compares the fast
 *      transform with D^1_{1 0} = -e^{-i alpha} sin(beta) / sqrt(2);
 *   2. evaluates random coefficients fast and by the exact paths
 *      (GYRA_CORE_EXACT | GYRA_FPT_EXACT);
 *   3. does the same for the adjoint. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexa.h"

#define N 8    /* bandwidth: degrees l = 0..N */
#define M 1000 /* rotations */

static double uniform(double a, double b) {
  return a + (b - a) * (rand() / (RAND_MAX + 1.0));
}

static int max_abs(int a, int b) {
  return abs(a) > abs(b) ? abs(a) : abs(b);
}

/* Position of f_hat(l, k, m): k = -N..N (outer), m = -N..N (middle),
 * l = max(|k|, |m|)..N (inner). */
static int coefficient_index(int l, int k, int m) {
  int index = 0, kk, mm;
  for (kk = -N; kk <= N; ++kk)
    for (mm = -N; mm <= N; ++mm) {
      int J = max_abs(kk, mm);
      if (kk == k && mm == m) return index + (l - J);
      index += N - J + 1;
    }
  return -1;
}

/* ||a - b|| / ||b|| over n complex entries. */
static double relative_error(fftw_complex *a, fftw_complex *b, int n) {
  double num = 0.0, den = 0.0;
  int i;
  for (i = 0; i < n; ++i) {
    double dr = a[i][0] - b[i][0], di = a[i][1] - b[i][1];
    num += dr * dr + di * di;
    den += b[i][0] * b[i][0] + b[i][1] * b[i][1];
  }
  return sqrt(num / den);
}

int main(void) {
  const double pi = 3.14159265358979323846;
  gyra_plan fast, exact;
  double worst = 0.0, err_trafo, err_adjoint, t0, t_fast, t_exact;
  int i, j;

  gyra_init(&fast, N, M); /* owns x, f_hat and f */
  gyra_init_advanced(&exact, N, M,
                     GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F | GYRA_CORE_EXACT | GYRA_FPT_EXACT);
  printf("bandwidth %d: %d coefficients, %d rotations\n", N, fast.N_total, M);

  /* alpha, gamma in [-pi, pi) and beta in [0, pi): divided by 2 pi they lie
   * in the node range [-1/2, 1/2) of the core transform. */
  srand(3);
  for (j = 0; j < M; ++j) {
    fast.x[3 * j] = uniform(-pi, pi);
    fast.x[3 * j + 1] = uniform(0.0, pi);
    fast.x[3 * j + 2] = uniform(-pi, pi);
  }
  memcpy(exact.x, fast.x, sizeof(double) * 3 * M);
  gyra_precompute(&fast); /* after every change of x */
  gyra_precompute(&exact);

  /* 1. One coefficient: f_j = D^1_{1 0}(alpha_j, beta_j, gamma_j). */
  memset(fast.f_hat, 0, sizeof(fftw_complex) * (size_t)fast.N_total);
  fast.f_hat[coefficient_index(1, 0, 1)][0] = 1.0;
  gyra_trafo(&fast);
  for (j = 0; j < M; ++j) {
    double alpha = fast.x[3 * j], beta = fast.x[3 * j + 1];
    double re = -cos(alpha) * sin(beta) / sqrt(2.0), im = sin(alpha) * sin(beta) / sqrt(2.0);
    double e = hypot(fast.f[j][0] - re, fast.f[j][1] - im);
    if (e > worst) worst = e;
  }
  printf("f_hat(1, 0, 1) = 1: largest deviation from D^1_{1 0}: %.2e\n", worst);

  /* 2. Random coefficients, fast and exact. */
  for (i = 0; i < fast.N_total; ++i) {
    fast.f_hat[i][0] = exact.f_hat[i][0] = uniform(-1.0, 1.0);
    fast.f_hat[i][1] = exact.f_hat[i][1] = uniform(-1.0, 1.0);
  }
  t0 = vexa_clock_gettime_seconds();
  gyra_trafo(&fast);
  t_fast = vexa_clock_gettime_seconds() - t0;
  t0 = vexa_clock_gettime_seconds();
  gyra_trafo(&exact);
  t_exact = vexa_clock_gettime_seconds() - t0;
  err_trafo = relative_error(fast.f, exact.f, M);
  printf("trafo:   relative l2 error %.2e (fast %.1f ms, exact %.1f ms)\n", err_trafo, 1e3 * t_fast,
         1e3 * t_exact);

  /* 3. The adjoint: f_hat(l, k, m) = sum_j f_j conj(D^l_{m k}(rotation j)). */
  for (j = 0; j < M; ++j) {
    fast.f[j][0] = exact.f[j][0] = uniform(-1.0, 1.0);
    fast.f[j][1] = exact.f[j][1] = uniform(-1.0, 1.0);
  }
  gyra_adjoint(&fast);
  gyra_adjoint(&exact);
  err_adjoint = relative_error(fast.f_hat, exact.f_hat, fast.N_total);
  printf("adjoint: relative l2 error %.2e\n", err_adjoint);

  gyra_finalize(&fast);
  gyra_finalize(&exact);
  return worst < 1e-10 && err_trafo < 1e-10 && err_adjoint < 1e-10 ? 0 : 1;
}
