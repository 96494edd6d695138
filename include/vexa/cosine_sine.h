/*
 * vexa/cosine_sine.h: the cosine and sine transforms.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 */
#ifndef VEXA_COSINE_SINE_H
#define VEXA_COSINE_SINE_H

#include "core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Cosine transform (melv_) and sine transform (dorn_)                       */
/* ------------------------------------------------------------------------ */

/* Real cosine sums at nodes x_j in [0, 1/2)^d,
 *   f[j] = sum_k f_hat[k] prod_t cos(2 pi k_t x_{j,t}),  0 <= k_t <= N_t - 1,
 * and the transposed sums, exactly (_direct) and fast: deconvolution, a
 * type-I cosine transform (FFTW_REDFT00) of lengths n_t on the grid of
 * period L_t = 2 (n_t - 1), and gridding with the Kaiser-Bessel window, whose
 * support is folded back onto the grid by even reflection at both ends.
 * The flag names and values are those of the core plan; SORT_NODES and
 * BLOCKWISE_ADJOINT are carried in the word but change nothing here.
 *
 * Behaviour beyond the sums themselves:
 * - At most one window table fits the plan. When init is given several of
 *   PRE_FULL_PSI, PRE_PSI, PRE_FG_PSI, PRE_LIN_PSI it keeps the first in this
 *   order (the order in which the transforms look at them) and clears the
 *   others from flags.
 * - FG_PSI and PRE_FG_PSI build the window row of a node from one window
 *   value and two exponentials, an identity that is exact for a Gaussian
 *   window only. With the Kaiser-Bessel window they define a different (and
 *   much less accurate) operator than the other strategies; its fast adjoint
 *   is still the exact transpose of its fast trafo.
 * - PRE_LIN_PSI interpolates the window linearly in a table of K + 1 values
 *   per dimension, K = (m+2) * 1024 (set by init); relative accuracy about
 *   1e-7.
 * - The fast calls compute the exact sums instead on a plan made without
 *   CREATE_FFT_PLAN, with an oversampling factor sigma[t] <= 1, or with a
 *   cosine grid of fewer than two points.
 * - The fast calls need no node inside [0, 1/2): the sums are even (odd) and
 *   periodic in every coordinate, and the folding follows them; melv_check
 *   still reports such nodes.
 * - Each precompute routine fills its table only when the plan's flags carry
 *   its flag, and otherwise does nothing.
 * - As for the core plan: sizes are checked at init, the fast calls also
 *   compute the exact sums where FFTW refused the plan or m < 0, finalize
 *   leaves every released pointer null, and finalize and check accept a null
 *   plan ("Plan is null."). The same holds for the sine plan. */
typedef struct {
  /* header */
  int N_total;   /* number of coefficients, product of N[t] */
  int M_total;   /* number of nodes */
  double *f_hat; /* N_total coefficients, row-major, last index fastest */
  double *f;     /* M_total samples */
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;                    /* dimension */
  int *N;                   /* frequencies 0 .. N[t]-1 per dimension */
  int *n;                   /* lengths of the cosine grid */
  int n_total;              /* product of n[t] */
  double *sigma;            /* oversampling factors (n[t] - 1) / N[t] */
  int m;                    /* window cut-off: 2m+2 grid points per dimension */
  double *b;                /* window shape parameters pi (2 - 1/sigma[t]) */
  int K;                    /* intervals of the PRE_LIN_PSI table */
  unsigned int flags;       /* plan flags */
  unsigned int fft_flags;   /* FFTW planner flags */
  double *x;                /* nodes, x[j*d + t] in [0, 0.5) */
  fftw_plan r2r_plan;       /* grid_a -> grid_b */
  fftw_r2r_kind *r2r_kinds; /* d entries, FFTW_REDFT00 */
  double **deconv_factors;  /* PRE_PHI_HUT: 1/phi_hat(k), k = 0 .. N[t]-1 */
  double *psi;              /* window table of the chosen precomputation */
  int *psi_grid_index;      /* PRE_FULL_PSI: grid index of every stored value */
  int *psi_node_count;      /* PRE_FULL_PSI: stored values per node */
  double *g;                /* grid read (trafo) or written (adjoint) by the window step */
  double *g_hat;            /* grid written (trafo) or read (adjoint) by the deconvolution */
  double *grid_a;
  double *grid_b; /* own buffer with OUT_OF_PLACE_FFT, else grid_a */
  void *threads;  /* melv_set_threads: the plan's threads; NULL: none given,
                     every transform runs on the caller's thread alone */
} melv_plan;

VEXA_API void melv_init_1d(melv_plan *plan, int N0, int M_total);
VEXA_API void melv_init_2d(melv_plan *plan, int N0, int N1, int M_total);
VEXA_API void melv_init_3d(melv_plan *plan, int N0, int N1, int N2, int M_total);
VEXA_API void melv_init(melv_plan *plan, int d, const int *N, int M_total);
VEXA_API void melv_init_guru(melv_plan *plan, int d, const int *N, int M_total, const int *n, int m,
                             unsigned int flags, unsigned int fft_flags);
VEXA_API void melv_precompute_psi(melv_plan *plan);
VEXA_API void melv_precompute_fg_psi(melv_plan *plan);
VEXA_API void melv_precompute_lin_psi(melv_plan *plan);
VEXA_API void melv_precompute_full_psi(melv_plan *plan);
VEXA_API void melv_precompute_one_psi(melv_plan *plan);
VEXA_API void melv_trafo(melv_plan *plan);
VEXA_API void melv_adjoint(melv_plan *plan);
VEXA_API void melv_trafo_direct(melv_plan *plan);
VEXA_API void melv_adjoint_direct(melv_plan *plan);
VEXA_API const char *melv_check(melv_plan *plan);
VEXA_API void melv_finalize(melv_plan *plan);
/* Threads of the fast transforms (docs/threads.md), as vexa_set_threads:
 * after any init, up to `threads` threads run melv_trafo and melv_adjoint,
 * with results bit for bit the same for every count; 0 gives the plan back
 * to its caller's thread alone. melv_get_threads: the count given, 1 for a
 * plan given none. */
VEXA_API void melv_set_threads(melv_plan *plan, int threads);
VEXA_API int melv_get_threads(const melv_plan *plan);

/* -- Cosine transform: plan for a requested accuracy ---------------------- */

/* melv_init_guru with the cut-off m and the grid lengths n[t] that reach a
 * relative l2 error <= eps (melv_trafo and melv_adjoint against the direct
 * sums, uniformly random nodes and coefficients) at the least predicted
 * time: n[t] - 1 even, FFT-friendly (factors 2, 3, 5, 7), in
 * [1.25 N[t], 3 N[t]], and m < N[t] - 1 as melv_check asks (a bandwidth too
 * small for the m that eps needs, e.g. N = 4 at eps = 1e-6, gives
 * VEXA_EPS_BELOW_FLOOR). The flags and fft_flags are the caller's. Return codes
 * and refusals as vexa_init_eps (nothing allocated, the plan untouched): the
 * factorised rows are refused; with PRE_LIN_PSI (K = 1024 (m+2)) the window
 * gets 3/4 of eps, and eps below 4 d / 4^10, the table's own error, gives
 * VEXA_EPS_BELOW_FLOOR. */
VEXA_API int melv_init_eps(melv_plan *plan, int d, const int *N, int M_total, double eps,
                           unsigned int flags, unsigned int fft_flags);

/* Real sine sums at nodes x_j in [0, 1/2)^d,
 *   f[j] = sum_k f_hat[k] prod_t sin(2 pi k_t x_{j,t}),  1 <= k_t <= N_t - 1,
 * with frequency k stored at sum_t (k_t - 1) prod_{s>t} (N_s - 1), and the
 * transposed sums. Everything is as for the cosine transform except: the
 * grid period is L_t = 2 (n_t + 1), the equispaced step is FFTW_RODFT00, the
 * window support is folded by odd reflection (with a change of sign) at the
 * two zeros 0 and 1/2 of the sums, sigma[t] = (n[t] + 1) / N[t], and
 * deconv_factors[t][k-1] = 1/phi_hat(k). The fields have the meanings of the
 * cosine plan with these changes. */
typedef struct {
  int N_total; /* product of (N[t] - 1) */
  int M_total;
  double *f_hat;
  double *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;
  int *N; /* frequencies 1 .. N[t]-1 per dimension */
  int *n; /* lengths of the sine grid */
  int n_total;
  double *sigma; /* (n[t] + 1) / N[t] */
  int m;
  double *b;
  int K;
  unsigned int flags;
  unsigned int fft_flags;
  double *x;
  fftw_plan r2r_plan;
  fftw_r2r_kind *r2r_kinds; /* d entries, FFTW_RODFT00 */
  double **deconv_factors;
  double *psi; /* PRE_FULL_PSI: signed products */
  int *psi_grid_index;
  int *psi_node_count;
  double *g;
  double *g_hat;
  double *grid_a;
  double *grid_b;
  void *threads; /* dorn_set_threads */
} dorn_plan;

VEXA_API void dorn_init_1d(dorn_plan *plan, int N0, int M_total);
VEXA_API void dorn_init_2d(dorn_plan *plan, int N0, int N1, int M_total);
VEXA_API void dorn_init_3d(dorn_plan *plan, int N0, int N1, int N2, int M_total);
VEXA_API void dorn_init(dorn_plan *plan, int d, const int *N, int M_total);
VEXA_API void dorn_init_guru(dorn_plan *plan, int d, const int *N, int M_total, const int *n, int m,
                             unsigned int flags, unsigned int fft_flags);
VEXA_API void dorn_precompute_psi(dorn_plan *plan);
VEXA_API void dorn_precompute_fg_psi(dorn_plan *plan);
VEXA_API void dorn_precompute_lin_psi(dorn_plan *plan);
VEXA_API void dorn_precompute_full_psi(dorn_plan *plan);
VEXA_API void dorn_precompute_one_psi(dorn_plan *plan);
VEXA_API void dorn_trafo(dorn_plan *plan);
VEXA_API void dorn_adjoint(dorn_plan *plan);
VEXA_API void dorn_trafo_direct(dorn_plan *plan);
VEXA_API void dorn_adjoint_direct(dorn_plan *plan);
VEXA_API const char *dorn_check(dorn_plan *plan);
VEXA_API void dorn_finalize(dorn_plan *plan);
/* As melv_set_threads and melv_get_threads for the sine plan. */
VEXA_API void dorn_set_threads(dorn_plan *plan, int threads);
VEXA_API int dorn_get_threads(const dorn_plan *plan);

/* -- Sine transform: plan for a requested accuracy ------------------------ */

/* As melv_init_eps for the sine plan (dorn_init_guru): n[t] + 1 even and
 * FFT-friendly, the error measured on the sine sums. */
VEXA_API int dorn_init_eps(dorn_plan *plan, int d, const int *N, int M_total, double eps,
                           unsigned int flags, unsigned int fft_flags);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_COSINE_SINE_H */
