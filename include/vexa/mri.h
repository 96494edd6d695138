/*
 * vexa/mri.h: the MRI field-inhomogeneity operators.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 */
#ifndef VEXA_MRI_H
#define VEXA_MRI_H

#include "core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* MRI field-inhomogeneity operators (mri_inh_)                              */
/* ------------------------------------------------------------------------ */

/* Operators with a field inhomogeneity: sample j has k-space position x_j
 * (core_plan.x, 2 coordinates in 2d1d, 3 in 3d where the third is t_j) and
 * read-out time t_j, image coefficient k has field value w_k:
 *   trafo    f_j   = sum_k f_hat_k e^{-2 pi i k.x_j} e^{-2 pi i N_extra w_k t_j}
 *   adjoint  f_hat_k = sum_j f_j e^{+2 pi i k.x_j} e^{+2 pi i N_extra w_k t_j}
 * The extra factor is expanded with the Kaiser-Bessel window on a grid of
 * N_extra points per unit (l = -N_extra/2 ... N_extra/2 in 2d1d, the core
 * plan's third-dimension frequencies in 3d) and shape pi (2 - 1/sigma_extra).
 *
 * Choosing N_extra: the window reaches m/N_extra to each side of a time t_j
 * (2d1d) or field value w_k (3d), so the result is accurate only when
 * N_extra (1/2 - max |t_j|) >= m (2d1d), respectively
 * N_extra (1/2 - max |w_k|) >= m (3d), and when the other variable stays
 * within 1/(2 sigma_extra). For times and field values in [-1/4, 1/4) and
 * sigma_extra = 2 that means N_extra >= 4m (m = 6: N_extra = 32).
 *
 * The 2d1d operators run N_extra + 1 two-dimensional core transforms on
 * scratch of the call and write their result into the header's output array
 * (f for the trafo, f_hat for the adjoint); the input is only read. No
 * operator changes its plan but that output (and the core plan's grids): the
 * header's and the core plan's array pointers are those of before the call,
 * so a solver may exchange the header's arrays around calls. mri_inh_3d_adjoint leaves
 * f divided by the window's Fourier factor at t_j. N_extra should be even. */
typedef struct {
  /* header */
  int N_total; /* N[0] * N[1] image coefficients */
  int M_total; /* samples */
  fftw_complex *f_hat;
  fftw_complex *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  vexa_plan core_plan; /* the 2-d core plan */
  int N_extra;         /* grid size of the extra dimension */
  double sigma_extra;  /* its oversampling factor */
  double *times;       /* t_j, M_total read-out times */
  double *field_map;   /* w_k, N_total field values */
} mri_inh_2d1d_plan;

typedef struct {
  /* header */
  int N_total;         /* N[0] * N[1] image coefficients */
  int M_total;         /* samples */
  fftw_complex *f_hat; /* own array; the core plan keeps N[0] N[1] N[2] values */
  fftw_complex *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  vexa_plan core_plan; /* the 3-d core plan; a node's third coordinate is t_j */
  int N_extra;         /* grid size of the extra dimension (N[2]) */
  double sigma_extra;  /* its oversampling factor */
  double *times;       /* not used (null): the times are core_plan.x[3j + 2] */
  double *field_map;   /* w_k, N_total field values */
} mri_inh_3d_plan;

VEXA_API void mri_inh_2d1d_init_guru(mri_inh_2d1d_plan *plan, const int *N, int M, const int *n,
                                     int m, double sigma, unsigned int flags,
                                     unsigned int fft_flags);
VEXA_API void mri_inh_2d1d_trafo(mri_inh_2d1d_plan *plan);
VEXA_API void mri_inh_2d1d_adjoint(mri_inh_2d1d_plan *plan);
/* Threads of its core plan (docs/threads.md). */
VEXA_API void mri_inh_2d1d_set_threads(mri_inh_2d1d_plan *plan, int threads);
VEXA_API void mri_inh_2d1d_finalize(mri_inh_2d1d_plan *plan);
VEXA_API void mri_inh_3d_init_guru(mri_inh_3d_plan *plan, const int *N, int M, const int *n, int m,
                                   double sigma, unsigned int flags, unsigned int fft_flags);
VEXA_API void mri_inh_3d_trafo(mri_inh_3d_plan *plan);
VEXA_API void mri_inh_3d_adjoint(mri_inh_3d_plan *plan);
/* Threads of its core plan (docs/threads.md). */
VEXA_API void mri_inh_3d_set_threads(mri_inh_3d_plan *plan, int threads);
VEXA_API void mri_inh_3d_finalize(mri_inh_3d_plan *plan);

/* -- MRI operators: plans for a requested accuracy ------------------------ */

/* The operators f_j = sum_k f_hat_k e^{-2 pi i k.x_j} e^{-2 pi i omega_k t_j}
 * and their adjoints for read-out times |t_j| <= t_max < 1/2 and phase rates
 * |omega_k| <= omega_max: the _init_guru routine with the core plan's m and
 * lengths, N_extra (N[2]) and sigma_extra chosen so that trafo and adjoint
 * reach a relative l2 error <= eps against these sums (random samples,
 * times, field values and coefficients) at the least predicted core cost.
 * After init store w_k = omega_k / N_extra in field_map (and t_j in times,
 * 2d1d, or in the core plan's third node coordinate, 3d). N holds the two
 * image sizes (even, >= 2). Half of eps goes to the core transform, half to
 * the window of the extra dimension; N_extra meets the support conditions
 * above: N_extra (1/2 - t_max) >= m and N_extra >= 4 omega_max (2d1d,
 * sigma_extra >= 2), N_extra >= 2 (omega_max + m) and sigma_extra =
 * min(3, 1/(2 t_max)) (3d). Return codes and refusals as vexa_init_eps
 * (t_max outside [0, 1/2) or omega_max < 0 is an invalid argument, and so is
 * a t_max so close to 1/2 that N_extra would exceed INT_MAX - 1; the
 * factorised rows are refused; a PRE_LIN_PSI table is sized for the core's
 * half of eps as there). */
VEXA_API int mri_inh_2d1d_init_eps(mri_inh_2d1d_plan *plan, const int *N, int M, double t_max,
                                   double omega_max, double eps, unsigned int flags,
                                   unsigned int fft_flags);
VEXA_API int mri_inh_3d_init_eps(mri_inh_3d_plan *plan, const int *N, int M, double t_max,
                                 double omega_max, double eps, unsigned int flags,
                                 unsigned int fft_flags);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_MRI_H */
