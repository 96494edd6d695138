/*
 * vexa/polynomial_transform.h: Legendre recurrences and the fast polynomial transform.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 */
#ifndef VEXA_POLYNOMIAL_TRANSFORM_H
#define VEXA_POLYNOMIAL_TRANSFORM_H

#include "foundations.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Associated Legendre recurrences                                           */
/* ------------------------------------------------------------------------ */

/* Recurrence of order n: P(k+1) = (alpha(k) x + beta(k)) P(k) + gamma(k) P(k-1),
 * P(-1) = 0, P(0) = 1. A row of upper degree N holds N+2 doubles, degree k at
 * position k+1; position 0 is 0 for alpha and beta and the start value c(n)
 * for gamma. c(n) P(k, x), times sqrt(1 - x^2) for odd n, is
 * sqrt((k-n)!/(k+n)!) P_k^n(x) for k >= n (no Condon-Shortley phase).
 * The _all forms write the rows of n = 0..N, row n at n (N+2). */
VEXA_API void alpha_al_row(double *alpha, int N, int n);
VEXA_API void beta_al_row(double *beta, int N, int n);
VEXA_API void gamma_al_row(double *gamma, int N, int n);
VEXA_API void alpha_al_all(double *alpha, int N);
VEXA_API void beta_al_all(double *beta, int N);
VEXA_API void gamma_al_all(double *gamma, int N);

/* y[i] = P(k, x[i]) by Clenshaw's sum over the rows (no start value). The
 * _thresh form returns 1 right after storing the first y[i] with
 * |y[i]| > threshold, else 0. */
VEXA_API void eval_al(const double *x, double *y, int size, int k, const double *alpha,
                      const double *beta, const double *gamma);
VEXA_API int eval_al_thresh(const double *x, double *y, int size, int k, const double *alpha,
                            const double *beta, const double *gamma, double threshold);

/* Gamma(z + eps) / Gamma(z + 1), finite for large z. */
VEXA_API double vexa_lambda(double z, double eps);

/* ------------------------------------------------------------------------ */
/* Fast polynomial transform (fpt_)                                          */
/* ------------------------------------------------------------------------ */

#include <stdbool.h>

/* Flags of a transform set (fpt_init). */
#define FPT_UNSTABILISED (1U << 0)       /* every cascade step is a plain step */
#define FPT_WITHOUT_FAST (1U << 2)       /* prepare only the direct algorithm */
#define FPT_WITHOUT_DIRECT (1U << 3)     /* prepare only the fast algorithm */
#define FPT_KEEP_CALLER_ARRAYS (1U << 4) /* direct algorithm reads the caller's rows */
#define FPT_ORDER_SYMMETRY (1U << 6)     /* parity of associated Legendre families */
/* Flag of the execution routines: values at Chebyshev nodes instead of
 * Chebyshev coefficients. */
#define FPT_VALUES_OUT (1U << 5)

/* One merge of two coefficient blocks: the 2x2 matrix of polynomials, sampled
 * at the Chebyshev nodes of the step's grid. A stabilised step relates its
 * block straight to P_0 and P_1 on a grid of stab_length = 2^stab_exponent. */
typedef struct {
  bool stable;
  int stab_length;
  int stab_exponent;
  double *a11;
  double *a12;
  double *a21;
  double *a22;
  double gamma_step;
} fpt_cascade_step;

/* Precomputed data of one transform of a set. steps[tau][l] is block l of
 * level tau (1 <= tau < level_count); steps is null until fpt_precompute. */
typedef struct {
  fpt_cascade_step **steps;
  int k_start;
  double *alpha_top;
  double *beta_top;
  double *gamma_top;
  double alpha_0;
  double beta_0;
  double gamma_m1;
  double *alpha_direct;
  double *beta_direct;
  double *gamma_direct;
} fpt_transform_data;

typedef struct fpt_transform_set_s {
  unsigned int flags;
  int transform_count;
  int length; /* N = 2^level_count */
  int level_count;
  fpt_transform_data *transforms; /* transform_count entries */
  double **cheb_nodes;            /* cheb_nodes[i]: the 2^(i+2) Chebyshev nodes */
  fftw_complex *direct_work;      /* N+1 */
  fftw_complex *work;             /* 2N */
  fftw_complex *result;           /* 2N */
  fftw_complex *vec_u;            /* N */
  fftw_complex *vec_v;            /* N */
  fftw_complex *vec_tmp;          /* N */
  fftw_plan *dct3_plans;          /* REDFT01 of length 2^(i+2), in place */
  fftw_plan *dct2_plans;          /* REDFT10 of length 2^(i+2), in place */
  double *direct_nodes;           /* N+1 */
} fpt_transform_set_s;

typedef fpt_transform_set_s *fpt_transform_set;

VEXA_API fpt_transform_set fpt_init(int M, int t, unsigned int flags);
/* A block whose recurrence values at its nodes pass |threshold| is
 * stabilised; a threshold that is not a number stabilises every block (as
 * threshold 0 does), an infinite one none. */
VEXA_API void fpt_precompute(fpt_transform_set set, int m, double *alpha, double *beta,
                             double *gamma, int k_start, double threshold);
VEXA_API void fpt_finalize(fpt_transform_set set);

/* Coefficients x of degrees k_start .. k_end in the recurrence basis to the
 * k_end+1 Chebyshev coefficients (or values at Chebyshev nodes) y. */
VEXA_API void fpt_trafo(fpt_transform_set set, int m, fftw_complex *x, fftw_complex *y, int k_end,
                        unsigned int flags);
VEXA_API void fpt_trafo_direct(fpt_transform_set set, int m, fftw_complex *x, fftw_complex *y,
                               int k_end, unsigned int flags);
/* The transposes: y (k_end+1 entries) is read, x (k_end-k_start+1) written. */
VEXA_API void fpt_transposed(fpt_transform_set set, int m, fftw_complex *x, fftw_complex *y,
                             int k_end, unsigned int flags);
VEXA_API void fpt_transposed_direct(fpt_transform_set set, int m, fftw_complex *x, fftw_complex *y,
                                    int k_end, unsigned int flags);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_POLYNOMIAL_TRANSFORM_H */
