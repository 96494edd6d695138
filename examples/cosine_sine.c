/* Real cosine and sine sums at nodes in [0, 1/2)^d.
 *
 * A two-dimensional cosine plan made with melv_init_guru, on cosine grids of
 * n_t = 2^k + 1 points (their period 2 (n_t - 1) is a power of two, which
 * FFTW transforms fastest), and a one-dimensional sine plan with the
 * defaults of dorn_init_1d. Each runs its fast transform and fast adjoint
 * and compares them with the exact sums; the sine plan also shows what
 * dorn_check says about a node outside [0, 1/2). */
#include <stdio.h>
#include <stdlib.h>

#include "vexa.h"

static double uniform(double a, double b) {
  return a + (b - a) * (rand() / (RAND_MAX + 1.0));
}

int main(void) {
  const double bound = 1e-10;
  const int N[2] = {24, 16};                 /* cosine frequencies 0..23 and 0..15 */
  const int n[2] = {2 * 32 + 1, 2 * 16 + 1}; /* 2 next_power_of_2(N_t) + 1: sigma_t in [2, 4) */
  const int M = 400;
  melv_plan c;
  dorn_plan s;
  double *exact, err_cos_trafo, err_cos_adjoint, err_sin_trafo, err_sin_adjoint;
  const char *message;
  int j, k;

  srand(11);

  /* ---- cosine: f_j = sum_k f_hat_k cos(2 pi k_0 x_j0) cos(2 pi k_1 x_j1) ---- */
  melv_init_guru(
      &c, 2, N, M, n, 8,
      PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN,
      FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  for (j = 0; j < 2 * M; ++j) c.x[j] = uniform(0.0, 0.5);
  for (k = 0; k < c.N_total; ++k) c.f_hat[k] = uniform(-1.0, 1.0);
  if ((message = melv_check(&c)) != NULL) {
    fprintf(stderr, "cosine plan not usable: %s\n", message);
    return 1;
  }
  melv_precompute_one_psi(&c); /* window rows of these nodes (PRE_PSI) */

  exact = malloc(sizeof(double) * (size_t)(c.N_total > M ? c.N_total : M));
  melv_trafo_direct(&c);
  for (j = 0; j < M; ++j) exact[j] = c.f[j];
  melv_trafo(&c);
  err_cos_trafo = vexa_error_l_2_double(exact, c.f, M);

  for (j = 0; j < M; ++j) c.f[j] = uniform(-1.0, 1.0);
  melv_adjoint_direct(&c); /* f_hat_k = sum_j f_j cos(...) cos(...) */
  for (k = 0; k < c.N_total; ++k) exact[k] = c.f_hat[k];
  melv_adjoint(&c);
  err_cos_adjoint = vexa_error_l_2_double(exact, c.f_hat, c.N_total);

  printf("cosine, N = %d x %d, cosine grid %d x %d (sigma %.3f, %.3f), M = %d\n", N[0], N[1],
         c.n[0], c.n[1], c.sigma[0], c.sigma[1], M);
  printf("  relative l2 error: trafo %.2e, adjoint %.2e\n", err_cos_trafo, err_cos_adjoint);
  melv_finalize(&c);
  free(exact);

  /* ---- sine: f_j = sum_{k=1}^{N-1} f_hat[k-1] sin(2 pi k x_j) ---- */
  dorn_init_1d(&s, 64, M); /* frequencies 1..63: N_total = 63 */
  for (j = 0; j < M; ++j) s.x[j] = uniform(0.0, 0.5);
  for (k = 0; k < s.N_total; ++k) s.f_hat[k] = uniform(-1.0, 1.0);

  s.x[0] = 0.5; /* the same point as -1/2: outside the node range */
  printf("sine, node at 0.5: dorn_check says \"%s\"\n", dorn_check(&s));
  s.x[0] = 0.0; /* a zero of every sine: allowed */
  if ((message = dorn_check(&s)) != NULL) {
    fprintf(stderr, "sine plan not usable: %s\n", message);
    return 1;
  }
  dorn_precompute_one_psi(&s);

  exact = malloc(sizeof(double) * (size_t)M);
  dorn_trafo_direct(&s);
  for (j = 0; j < M; ++j) exact[j] = s.f[j];
  dorn_trafo(&s);
  err_sin_trafo = vexa_error_l_2_double(exact, s.f, M);
  printf("sine, N = %d, sine grid %d (sigma %.3f), M = %d\n", s.N[0], s.n[0], s.sigma[0], M);
  printf("  value at x = 0: fast %.1e, exact %.1e\n", s.f[0], exact[0]);

  for (j = 0; j < M; ++j) s.f[j] = uniform(-1.0, 1.0);
  dorn_adjoint_direct(&s);
  for (k = 0; k < s.N_total; ++k) exact[k] = s.f_hat[k];
  dorn_adjoint(&s);
  err_sin_adjoint = vexa_error_l_2_double(exact, s.f_hat, s.N_total);
  printf("  relative l2 error: trafo %.2e, adjoint %.2e\n", err_sin_trafo, err_sin_adjoint);
  dorn_finalize(&s);
  free(exact);

  return err_cos_trafo < bound && err_cos_adjoint < bound && err_sin_trafo < bound &&
                 err_sin_adjoint < bound
             ? 0
             : 1;
}
