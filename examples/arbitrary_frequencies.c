/* Sums whose frequencies are arbitrary as well as their nodes.
 *
 * K = 1500 frequencies omega_k scattered in the square [-24, 24)^2 (not
 * integers) and M = 2000 nodes x_j in [-1/2, 1/2)^2:
 *   trafo    f_j   = sum_k f_hat_k exp(-2 pi i omega_k . x_j)
 *   adjoint  f_hat_k = sum_j f_j exp(+2 pi i omega_k . x_j)
 * The plan stores each frequency as v_k = omega_k / N with the scale N = 48
 * per dimension, so that v_k lies in [-1/2, 1/2)^2 as well. The fast
 * transform and adjoint are compared with the exact sums for several window
 * cut-offs m. */
#include <stdio.h>
#include <stdlib.h>

#include "vexa.h"

#define K 1500
#define M 2000
#define SCALE 48

static double uniform(void) { /* in [-1/2, 1/2) */
  return rand() / (RAND_MAX + 1.0) - 0.5;
}

int main(void) {
  const int N[2] = {SCALE, SCALE};
  const int N1[2] = {3 * SCALE / 2, 3 * SCALE / 2}; /* sigma = N1/N = 1.5, the default */
  const int cut_offs[4] = {2, 4, 6, 8};
  const unsigned int flags = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT | ALLOC_V;
  static fftw_complex fast[M > K ? M : K], samples[M];
  double trafo_error = 0.0, adjoint_error = 0.0, previous = 1.0;
  int i, j, k, failed = 0;

  printf(" m   trafo error   adjoint error\n");
  for (i = 0; i < 4; ++i) {
    quib_plan plan;
    quib_init_guru(&plan, 2, K, M, N, N1, cut_offs[i], flags);

    srand(3); /* the same data for every m */
    for (k = 0; k < K; ++k) {
      double omega0 = 48.0 * uniform(), omega1 = 48.0 * uniform();
      plan.v[2 * k] = omega0 / SCALE;
      plan.v[2 * k + 1] = omega1 / SCALE;
      plan.f_hat[k][0] = uniform();
      plan.f_hat[k][1] = uniform();
    }
    for (j = 0; j < 2 * M; ++j) plan.x[j] = uniform();
    for (j = 0; j < M; ++j) {
      samples[j][0] = uniform();
      samples[j][1] = uniform();
    }

    /* After every change of x or v: the window tables and node factors. */
    quib_precompute_one_psi(&plan);

    quib_trafo(&plan);
    vexa_cp_complex(fast, plan.f, M);
    quib_trafo_direct(&plan);
    trafo_error = vexa_error_l_2_complex(plan.f, fast, M);

    /* quib_adjoint scales f in place, so it gets a fresh copy of the
     * samples, and so does the direct adjoint afterwards. */
    vexa_cp_complex(plan.f, samples, M);
    quib_adjoint(&plan);
    vexa_cp_complex(fast, plan.f_hat, K);
    vexa_cp_complex(plan.f, samples, M);
    quib_adjoint_direct(&plan);
    adjoint_error = vexa_error_l_2_complex(plan.f_hat, fast, K);

    printf("%2d   %.3e     %.3e\n", cut_offs[i], trafo_error, adjoint_error);
    if (!(trafo_error < previous)) failed = 1; /* each m must do better */
    previous = trafo_error;
    quib_finalize(&plan);
  }
  return !failed && trafo_error < 1e-9 && adjoint_error < 1e-9 ? 0 : 1;
}
