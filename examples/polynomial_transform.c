/* The fast polynomial transform: expansions in polynomials given by a
 * three-term recurrence, turned into Chebyshev expansions.
 *
 * One set of length 64 holds two transforms: 0, the Legendre polynomials,
 * whose recurrence rows are written here by hand, and 1, the normalised
 * associated Legendre functions of order 24 from the library's rows, whose
 * coefficients start at degree 24. The program checks a known expansion
 * (P_2 = T_0/4 + 3 T_2/4), compares the fast transform with the direct one
 * and with the sum evaluated here by the recurrence, and checks that
 * fpt_transposed is the transpose of fpt_trafo. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "vexa.h"

#define T 6 /* the set's length is 2^T */
#define LENGTH (1 << T)
#define ORDER 24 /* order of the second family, its lowest degree */

static double uniform(void) {
  return 2.0 * rand() / (RAND_MAX + 1.0) - 1.0;
}

/* Steps of transform m that the precomputation stabilised, and all steps
 * it prepared (blocks below the lowest degree carry no matrices). */
static int stabilised_steps(fpt_transform_set set, int m, int *prepared) {
  int tau, l, count = 0;
  *prepared = 0;
  for (tau = 1; tau < set->level_count; ++tau)
    for (l = 0; l < set->length / (2 << tau); ++l) {
      const fpt_cascade_step *step = &set->transforms[m].steps[tau][l];
      if (step->a11 == NULL && step->a21 == NULL) continue;
      ++*prepared;
      if (!step->stable) ++count;
    }
  return count;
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
  const int k_end = LENGTH; /* any upper degree up to the set's length */
  /* Rows for degrees -1 .. LENGTH: degree k at position k+1. */
  double alpha[LENGTH + 2], beta[LENGTH + 2], gamma[LENGTH + 2];
  fftw_complex a[LENGTH + 1], b[LENGTH + 1], fast[LENGTH + 1], direct[LENGTH + 1];
  fftw_complex values[LENGTH + 1], reference[LENGTH + 1], back[LENGTH + 1];
  double err_fast, err_values, err_assoc, pair_forward[2] = {0.0, 0.0}, pair_back[2] = {0.0, 0.0};
  double err_transpose;
  fpt_transform_set set;
  int j, k, ok, stabilised[2], prepared[2];

  /* Legendre: (k+1) P_{k+1} = (2k+1) x P_k - k P_{k-1}, start value 1. */
  alpha[0] = beta[0] = 0.0;
  gamma[0] = 1.0;
  for (k = 0; k <= LENGTH; ++k) {
    alpha[k + 1] = (2.0 * k + 1.0) / (k + 1.0);
    beta[k + 1] = 0.0;
    gamma[k + 1] = -k / (k + 1.0);
  }

  set = fpt_init(2, T, 0U);
  fpt_precompute(set, 0, alpha, beta, gamma, 0, 1000.0); /* the rows are copied */
  stabilised[0] = stabilised_steps(set, 0, &prepared[0]);

  /* 1. P_2 has the Chebyshev coefficients 1/4, 0, 3/4. */
  for (k = 0; k <= k_end; ++k) a[k][0] = a[k][1] = 0.0;
  a[2][0] = 1.0;
  fpt_trafo(set, 0, a, fast, k_end, 0U);
  printf("P_2 = %.15f T_0 + %.15f T_1 + %.15f T_2\n", fast[0][0], fast[1][0], fast[2][0]);
  ok = fabs(fast[0][0] - 0.25) < 1e-14 && fabs(fast[1][0]) < 1e-14 &&
       fabs(fast[2][0] - 0.75) < 1e-14;

  /* 2. Random coefficients of degrees 0 .. k_end: fast against direct. */
  srand(5);
  for (k = 0; k <= k_end; ++k) a[k][0] = uniform(), a[k][1] = uniform();
  fpt_trafo(set, 0, a, fast, k_end, 0U);
  fpt_trafo_direct(set, 0, a, direct, k_end, 0U);
  err_fast = relative_error(fast, direct, k_end + 1);

  /* 3. Values at the Chebyshev nodes cos((j + 1/2) pi / (k_end + 1)) against
   *    sum_k a_k P_k evaluated here by the recurrence itself. */
  fpt_trafo(set, 0, a, values, k_end, FPT_VALUES_OUT);
  for (j = 0; j <= k_end; ++j) {
    double x = cos((j + 0.5) * (pi / (k_end + 1))), p_prev = 0.0, p = 1.0;
    reference[j][0] = reference[j][1] = 0.0;
    for (k = 0; k <= k_end; ++k) {
      double p_next = (alpha[k + 1] * x + beta[k + 1]) * p + gamma[k + 1] * p_prev;
      reference[j][0] += a[k][0] * p;
      reference[j][1] += a[k][1] * p;
      p_prev = p;
      p = p_next;
    }
  }
  err_values = relative_error(values, reference, k_end + 1);

  /* 4. The transpose: <fpt_trafo(a), b> = <a, fpt_transposed(b)>, as a real
   *    bilinear form (no conjugation). */
  for (j = 0; j <= k_end; ++j) b[j][0] = uniform(), b[j][1] = uniform();
  fpt_transposed(set, 0, back, b, k_end, 0U);
  for (j = 0; j <= k_end; ++j) {
    pair_forward[0] += fast[j][0] * b[j][0] - fast[j][1] * b[j][1];
    pair_forward[1] += fast[j][0] * b[j][1] + fast[j][1] * b[j][0];
    pair_back[0] += a[j][0] * back[j][0] - a[j][1] * back[j][1];
    pair_back[1] += a[j][0] * back[j][1] + a[j][1] * back[j][0];
  }
  err_transpose = hypot(pair_forward[0] - pair_back[0], pair_forward[1] - pair_back[1]) /
                  hypot(pair_forward[0], pair_forward[1]);

  /* 5. Associated Legendre functions of order ORDER: coefficients of degrees
   *    ORDER .. k_end, so a[0] is degree ORDER. Some of their steps grow
   *    beyond the threshold, and the precomputation stabilises them. */
  alpha_al_row(alpha, LENGTH, ORDER);
  beta_al_row(beta, LENGTH, ORDER);
  gamma_al_row(gamma, LENGTH, ORDER);
  fpt_precompute(set, 1, alpha, beta, gamma, ORDER, 1000.0);
  stabilised[1] = stabilised_steps(set, 1, &prepared[1]);
  fpt_trafo(set, 1, a, fast, k_end, 0U);
  fpt_trafo_direct(set, 1, a, direct, k_end, 0U);
  err_assoc = relative_error(fast, direct, k_end + 1);

  printf(
      "Legendre, degrees 0..%d: fast vs direct %.2e, values vs recurrence %.2e, "
      "transpose %.2e\n",
      k_end, err_fast, err_values, err_transpose);
  printf("order %d, degrees %d..%d: fast vs direct %.2e\n", ORDER, ORDER, k_end, err_assoc);
  printf("stabilised steps (threshold 1000): Legendre %d of %d, order %d: %d of %d\n",
         stabilised[0], prepared[0], ORDER, stabilised[1], prepared[1]);

  fpt_finalize(set);
  ok = ok && err_fast < 1e-12 && err_values < 1e-12 && err_transpose < 1e-12 && err_assoc < 1e-10;
  return ok ? 0 : 1;
}
