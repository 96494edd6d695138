/*
 * vexa/rotations.h: Wigner-d recurrences and the SO(3) Fourier transform.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 */
#ifndef VEXA_ROTATIONS_H
#define VEXA_ROTATIONS_H

#include "core.h"
#include "polynomial_transform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Wigner-d recurrences                                                      */
/* ------------------------------------------------------------------------ */

/* Recurrence of the pair (m1, m2) in x = cos(beta): for j >= max(|m1|, |m2|),
 * c(m1, m2) P(j, x) is the Wigner d-function d^j_{m2 m1}(beta), divided by
 * sin(beta) when m1 + m2 is odd. Rows as for the Legendre recurrences
 * (position 0 of the gamma row is c). Matrices hold the rows of m1 = -N..N
 * for one m2, row m1 at (m1+N)(N+2); tables the rows of all pairs, row
 * (m1, m2) at ((m2+N)(2N+1) + m1+N)(N+2). SO3_alpha_all also prints every
 * stored entry. SO3_gamma(m1, m2, -1) is c(m1, m2). */
VEXA_API double SO3_alpha(int m1, int m2, int j);
VEXA_API double SO3_beta(int m1, int m2, int j);
VEXA_API double SO3_gamma(int m1, int m2, int j);
VEXA_API void SO3_alpha_row(double *alpha, int N, int m1, int m2);
VEXA_API void SO3_beta_row(double *beta, int N, int m1, int m2);
VEXA_API void SO3_gamma_row(double *gamma, int N, int m1, int m2);
VEXA_API void SO3_alpha_matrix(double *alpha, int N, int m2);
VEXA_API void SO3_beta_matrix(double *beta, int N, int m2);
VEXA_API void SO3_gamma_matrix(double *gamma, int N, int m2);
VEXA_API void SO3_alpha_all(double *alpha, int N);
VEXA_API void SO3_beta_all(double *beta, int N);
VEXA_API void SO3_gamma_all(double *gamma, int N);

/* As eval_al and eval_al_thresh, on Wigner rows. */
VEXA_API void eval_wigner(const double *x, double *y, int size, int k, const double *alpha,
                          const double *beta, const double *gamma);
VEXA_API int eval_wigner_thresh(const double *x, double *y, int size, int k, const double *alpha,
                                const double *beta, const double *gamma, double threshold);

/* sqrt((2J+1)/2) d^J_{m1 m2}(beta), J = max(|m1|, |m2|). */
VEXA_API double wigner_start(int m1, int m2, double beta);

/* sqrt(Gamma(a+b+1) / (Gamma(a+1) Gamma(b+1))), the square root of a binomial. */
VEXA_API double vexa_lambda2(double a, double b);

/* ------------------------------------------------------------------------ */
/* SO(3) Fourier transform (gyra_)                                           */
/* ------------------------------------------------------------------------ */

/* Expansions in Wigner D-functions of bandwidth N at M rotations,
 *   f[j] = sum_{l=0}^{N} sum_{k,m=-l}^{l} f_hat(l, k, m) D^l_{m k}(alpha_j, beta_j, gamma_j),
 *   D^l_{m k}(alpha, beta, gamma) = e^{-i m alpha} d^l_{m k}(beta) e^{-i k gamma},
 * and the adjoint sums f_hat(l, k, m) = sum_j f[j] conj(D^l_{m k}), with the
 * coefficient conventions of the flags applied on the way in (forward) and
 * out (adjoint). f_hat runs over k = -N..N (outer), m = -N..N (middle),
 * l = max(|k|, |m|)..N (inner); x holds (alpha, beta, gamma) in radians per
 * rotation, and (gamma, alpha, beta) / (2 pi) must lie in the core node range
 * [-0.5, 0.5). Each column (k, m) goes to Chebyshev coefficients in cos(beta)
 * by the plan's own polynomial transform set, and the trivariate
 * trigonometric polynomial that results is evaluated by a three-dimensional
 * core plan (bandwidths 2N+2, FFT length 8N, cut-off 6, flags 6097 unless the
 * guru forms say otherwise). Calling order: init, fill x, gyra_precompute,
 * fill f_hat or f, transforms, gyra_finalize. An allocation that a memory
 * hook refuses ends the process through vexa_die like any other; only a null
 * answer to a zero-size request prints "Allocation failed!" and leaves that
 * array null. */
#define GYRA_ORTHONORMAL (1U << 0)   /* scale by sqrt((2l+1)/(8 pi^2)) */
#define GYRA_CORE_EXACT (1U << 1)    /* exact sums instead of the fast core transform */
#define GYRA_FPT_EXACT (1U << 2)     /* direct polynomial transforms instead of the cascade */
#define GYRA_OWN_X (1U << 3)         /* init allocates x, finalize frees it */
#define GYRA_PHASE_FLIP (1U << 4)    /* sign (-1) for odd k < 0, odd m < 0, odd k + m */
#define GYRA_OWN_F_HAT (1U << 5)     /* init allocates f_hat, finalize frees it */
#define GYRA_OWN_F (1U << 6)         /* init allocates f, finalize frees it */
#define GYRA_UNSTABILISED (1U << 13) /* polynomial transforms without stabilisation */

typedef struct {
  /* header */
  int N_total; /* (N+1)(4(N+1)^2 - 1)/3 coefficients */
  int M_total; /* number of rotations */
  fftw_complex *f_hat;
  fftw_complex *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int N;                            /* bandwidth */
  double *x;                        /* rotations (alpha, beta, gamma), 3 M doubles */
  fftw_complex *wigner_work;        /* one column and its Chebyshev coefficients */
  fftw_complex *fourier_work;       /* 2N+2, Fourier coefficients in beta of one column */
  fftw_complex *sine_work;          /* 2N+4, scratch of the multiplication by sin(beta) */
  unsigned int flags;               /* GYRA_ flags */
  vexa_plan core_plan;              /* three-dimensional, bandwidths 2N+2 */
  fpt_transform_set polynomial_set; /* one transform per pair of orders */
  int threshold;                    /* stabilisation threshold of the polynomial set */
} gyra_plan;

VEXA_API void gyra_init(gyra_plan *plan, int N, int M);
VEXA_API void gyra_init_advanced(gyra_plan *plan, int N, int M, unsigned int flags);
VEXA_API void gyra_init_guru(gyra_plan *plan, int N, int M, unsigned int flags,
                             unsigned int core_flags, int core_cutoff, int threshold);
VEXA_API void gyra_init_guru_advanced(gyra_plan *plan, int N, int M, unsigned int flags,
                                      unsigned int core_flags, int core_cutoff, int threshold,
                                      int fft_length);
VEXA_API void gyra_precompute(gyra_plan *plan);
VEXA_API void gyra_trafo(gyra_plan *plan);
VEXA_API void gyra_adjoint(gyra_plan *plan);
/* Threads of its core plan and of its columns' polynomial transforms
   (docs/threads.md). */
VEXA_API void gyra_set_threads(gyra_plan *plan, int threads);
VEXA_API void gyra_finalize(gyra_plan *plan);

/* -- SO(3) transform: plan for a requested accuracy ----------------------- */

/* gyra_init_guru_advanced with the threshold that eps needs and the core cut-off
 * and FFT length (even, FFT-friendly, in [1.25, 3] (2N+2)) that reach a
 * relative l2 error <= eps for gyra_trafo and gyra_adjoint against the
 * direct sums of the expansion (random rotations and coefficients) at the
 * least predicted time. Its core plan is a tolerance plan of vexa_init_eps's
 * kind: that window evaluated at every run (no table), nodes sorted by
 * gyra_precompute (rerun it after the rotations change). The threshold is
 * 1000, 100 or 10, the largest whose polynomial transforms' rounding stays
 * below eps / 1.2; below the smallest (about 4e-14 at N = 32, 2e-11 at
 * N = 64) the plan is refused with VEXA_EPS_BELOW_FLOOR. Return codes and
 * refusals otherwise as vexa_init_eps (N < 0 or M < 0 is an invalid
 * argument). */
VEXA_API int gyra_init_eps(gyra_plan *plan, int N, int M, double eps, unsigned int flags);

/* Column (k, m) of degrees J = max(|k|, |m|)..N, stored from position 0, to
 * its N+1 Chebyshev coefficients in cos(beta), in place; SO3_fpt_transposed is
 * the transpose (values[0..N] in, degrees J..N out at positions J..N, zeros
 * below). set is the polynomial set of a plan of bandwidth N made with the
 * same GYRA_FPT_EXACT bit, the only bit of flags that is read. */
VEXA_API void SO3_fpt(fftw_complex *coefficients, fpt_transform_set set, int N, int k, int m,
                      unsigned int flags);
VEXA_API void SO3_fpt_transposed(fftw_complex *values, fpt_transform_set set, int N, int k, int m,
                                 unsigned int flags);

/* Offset of column n within the group of order m in the coefficient layout
 * of bandwidth B: sum_{n'=-B}^{n-1} (B + 1 - max(|n'|, |m|)), 0 for n <= -B. */
VEXA_API int posN(int n, int m, int B);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_ROTATIONS_H */
