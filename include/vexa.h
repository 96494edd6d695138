/*
 * vexa: fast trigonometric sums at arbitrary points.
 *
 * The one public header of the library. It is C99-clean and usable from C++.
 * Complex arrays are fftw_complex* (two doubles, real part first); sizes and
 * indices are int, flag words unsigned int. No routine validates its
 * arguments; the _check routines are the validation a caller may run.
 */
#ifndef VEXA_H
#define VEXA_H

#include <stddef.h>
#include <stdint.h>
#include <fftw3.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VEXA_API
#else
#define VEXA_API __attribute__((visibility("default")))
#endif

/* ------------------------------------------------------------------------ */
/* Foundations: memory, failure reporting, version, timing, number helpers   */
/* ------------------------------------------------------------------------ */

/* Replaceable allocation hooks, null by default. Set them before the first
 * call that allocates; a block must be released through the path that made it. */
VEXA_API extern void *(*vexa_malloc_hook)(size_t n);
VEXA_API extern void (*vexa_free_hook)(void *p);
VEXA_API extern void (*vexa_die_hook)(const char *message);

/* 1/sqrt(pi). */
VEXA_API extern const double KSQRTPII;

VEXA_API void *vexa_malloc(size_t n);
VEXA_API void vexa_free(void *p);
VEXA_API void vexa_die(const char *s);
VEXA_API void vexa_assertion_failed(const char *condition, int line, const char *file);

VEXA_API void vexa_get_version(int *major, int *minor, int *patch);
VEXA_API int vexa_get_num_threads(void);
VEXA_API double vexa_clock_gettime_seconds(void);
VEXA_API double vexa_elapsed_seconds(uint64_t t1, uint64_t t0);

VEXA_API int vexa_next_power_of_2(int x);
VEXA_API void vexa_next_power_of_2_exp(int N, int *N2, int *t);
VEXA_API void vexa_next_power_of_2_exp_int(int N, int *N2, int *t);
VEXA_API int vexa_log2i(int m);
VEXA_API int vexa_exp2i(int k);
VEXA_API double vexa_prod_real(double *vec, int d);
VEXA_API double vexa_bessel_i0(double x);

/* Property codes of vexa_float_property (IEEE double precision values). */
#define PROP_SAFE_MINIMUM 1
#define PROP_RADIX 2
#define PROP_PRECISION 3
#define PROP_MANTISSA_DIGITS 4
#define PROP_ROUNDING 5
#define PROP_MIN_EXPONENT 6
#define PROP_UNDERFLOW_THRESHOLD 7
#define PROP_MAX_EXPONENT 8
#define PROP_OVERFLOW_THRESHOLD 9
VEXA_API double vexa_float_property(int property);

/* The header that begins every plan record. The solvers drive any transform
 * through it: they swap their own vectors into f_hat and f around each call
 * of trafo_op / adjoint_op. */
typedef struct {
  int N_total;
  int M_total;
  fftw_complex *f_hat;
  fftw_complex *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);
} matvec_plan_complex;

typedef struct {
  int N_total;
  int M_total;
  double *f_hat;
  double *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);
} matvec_plan_double;

/* ------------------------------------------------------------------------ */
/* Core non-uniform transform                                                */
/* ------------------------------------------------------------------------ */

/* Plan flags, shared by every module where a bit means the same. */
#define PRE_PHI_HUT (1U << 0)
#define FG_PSI (1U << 1)
#define PRE_LIN_PSI (1U << 2)
#define PRE_FG_PSI (1U << 3)
#define PRE_PSI (1U << 4)
#define PRE_FULL_PSI (1U << 5)
#define ALLOC_X (1U << 6)
#define ALLOC_F_HAT (1U << 7)
#define ALLOC_F (1U << 8)
#define OUT_OF_PLACE_FFT (1U << 9)
#define CREATE_FFT_PLAN (1U << 10)
#define SORT_NODES (1U << 11)
#define BLOCKWISE_ADJOINT (1U << 12)

typedef struct {
  /* header */
  int N_total;             /* number of frequencies, product of N[t] */
  int M_total;             /* number of nodes */
  fftw_complex *f_hat;     /* N_total coefficients, row-major, last index fastest */
  fftw_complex *f;         /* M_total samples */
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;                   /* dimension */
  int *N;                  /* bandwidths, d entries */
  double *sigma;           /* oversampling factors n[t] / N[t] */
  int *n;                  /* oversampled FFT lengths */
  int n_total;             /* product of n[t] */
  int m;                   /* window cut-off: 2m+2 grid points per dimension */
  double *b;               /* window shape parameters */
  int K;                   /* intervals of the PRE_LIN_PSI table */
  unsigned int flags;      /* plan flags */
  unsigned int fft_flags;  /* FFTW planner flags */
  double *x;               /* nodes, x[j*d + t] in [-0.5, 0.5) */
  fftw_plan fft_forward_plan;
  fftw_plan fft_backward_plan;
  double **deconv_factors; /* PRE_PHI_HUT: 1/phi_hat per dimension */
  double *psi;             /* window table of the chosen precomputation */
  int *psi_grid_index;     /* PRE_FULL_PSI: grid indices */
  int *psi_node_count;     /* PRE_FULL_PSI: support points per node */
  fftw_complex *g;         /* grid read by the window step (points into grid_b) */
  fftw_complex *g_hat;     /* grid written by the deconvolution step (grid_a) */
  fftw_complex *grid_a;
  fftw_complex *grid_b;
  int *sorted_index;       /* SORT_NODES: M pairs (grid-cell key, node index) */
} vexa_plan;

VEXA_API void vexa_init_1d(vexa_plan *plan, int N0, int M);
VEXA_API void vexa_init_2d(vexa_plan *plan, int N0, int N1, int M);
VEXA_API void vexa_init_3d(vexa_plan *plan, int N0, int N1, int N2, int M);
VEXA_API void vexa_init(vexa_plan *plan, int d, int *N, int M);
VEXA_API void vexa_init_guru(vexa_plan *plan, int d, int *N, int M, int *n, int m,
                             unsigned int flags, unsigned int fft_flags);
VEXA_API void vexa_init_lin(vexa_plan *plan, int d, int *N, int M, int *n, int m, int K,
                            unsigned int flags, unsigned int fft_flags);
VEXA_API int vexa_m2K(int m);
VEXA_API const char *vexa_check(vexa_plan *plan);
VEXA_API void vexa_finalize(vexa_plan *plan);

VEXA_API const char *vexa_get_window_name(void);

VEXA_API void vexa_trafo_direct(vexa_plan *plan);
VEXA_API void vexa_adjoint_direct(vexa_plan *plan);

VEXA_API void vexa_trafo(vexa_plan *plan);
VEXA_API void vexa_adjoint(vexa_plan *plan);


/* ------------------------------------------------------------------------ */
/* Core transform: further declarations                                      */
/* ------------------------------------------------------------------------ */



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
 *   its flag, and otherwise does nothing. */
typedef struct {
  /* header */
  int N_total;             /* number of coefficients, product of N[t] */
  int M_total;             /* number of nodes */
  double *f_hat;           /* N_total coefficients, row-major, last index fastest */
  double *f;               /* M_total samples */
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;                   /* dimension */
  int *N;                  /* frequencies 0 .. N[t]-1 per dimension */
  int *n;                  /* lengths of the cosine grid */
  int n_total;             /* product of n[t] */
  double *sigma;           /* oversampling factors (n[t] - 1) / N[t] */
  int m;                   /* window cut-off: 2m+2 grid points per dimension */
  double *b;               /* window shape parameters pi (2 - 1/sigma[t]) */
  int K;                   /* intervals of the PRE_LIN_PSI table */
  unsigned int flags;      /* plan flags */
  unsigned int fft_flags;  /* FFTW planner flags */
  double *x;               /* nodes, x[j*d + t] in [0, 0.5) */
  fftw_plan r2r_plan;      /* grid_a -> grid_b */
  fftw_r2r_kind *r2r_kinds; /* d entries, FFTW_REDFT00 */
  double **deconv_factors; /* PRE_PHI_HUT: 1/phi_hat(k), k = 0 .. N[t]-1 */
  double *psi;             /* window table of the chosen precomputation */
  int *psi_grid_index;     /* PRE_FULL_PSI: grid index of every stored value */
  int *psi_node_count;     /* PRE_FULL_PSI: stored values per node */
  double *g;               /* grid read (trafo) or written (adjoint) by the window step */
  double *g_hat;           /* grid written (trafo) or read (adjoint) by the deconvolution */
  double *grid_a;
  double *grid_b;          /* own buffer with OUT_OF_PLACE_FFT, else grid_a */
} melv_plan;

VEXA_API void melv_init_1d(melv_plan *plan, int N0, int M_total);
VEXA_API void melv_init_2d(melv_plan *plan, int N0, int N1, int M_total);
VEXA_API void melv_init_3d(melv_plan *plan, int N0, int N1, int N2, int M_total);
VEXA_API void melv_init(melv_plan *plan, int d, const int *N, int M_total);
VEXA_API void melv_init_guru(melv_plan *plan, int d, const int *N, int M_total, const int *n,
                             int m, unsigned int flags, unsigned int fft_flags);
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
  int N_total;             /* product of (N[t] - 1) */
  int M_total;
  double *f_hat;
  double *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;
  int *N;                  /* frequencies 1 .. N[t]-1 per dimension */
  int *n;                  /* lengths of the sine grid */
  int n_total;
  double *sigma;           /* (n[t] + 1) / N[t] */
  int m;
  double *b;
  int K;
  unsigned int flags;
  unsigned int fft_flags;
  double *x;
  fftw_plan r2r_plan;
  fftw_r2r_kind *r2r_kinds; /* d entries, FFTW_RODFT00 */
  double **deconv_factors;
  double *psi;             /* PRE_FULL_PSI: signed products */
  int *psi_grid_index;
  int *psi_node_count;
  double *g;
  double *g_hat;
  double *grid_a;
  double *grid_b;
} dorn_plan;

VEXA_API void dorn_init_1d(dorn_plan *plan, int N0, int M_total);
VEXA_API void dorn_init_2d(dorn_plan *plan, int N0, int N1, int M_total);
VEXA_API void dorn_init_3d(dorn_plan *plan, int N0, int N1, int N2, int M_total);
VEXA_API void dorn_init(dorn_plan *plan, int d, const int *N, int M_total);
VEXA_API void dorn_init_guru(dorn_plan *plan, int d, const int *N, int M_total, const int *n,
                             int m, unsigned int flags, unsigned int fft_flags);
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


/* ------------------------------------------------------------------------ */
/* Arbitrary frequencies (quib_)                                             */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Sparse-grid transform (hyle_)                                             */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* MRI field-inhomogeneity operators (mri_inh_)                              */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Associated Legendre recurrences                                           */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Fast polynomial transform (fpt_)                                          */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Spherical Fourier transform (sfera_)                                      */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Wigner-d recurrences                                                      */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* SO(3) Fourier transform (gyra_)                                           */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Iterative solvers (solver_)                                               */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Vector kernels, norms, printing and random data                           */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Damping factors, quadrature weights and special functions                 */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Spherical Delaunay triangulation (arguments by address, 1-based indices)  */
/* ------------------------------------------------------------------------ */



#ifdef __cplusplus
}
#endif

#endif /* VEXA_H */
