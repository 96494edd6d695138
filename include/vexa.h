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



/* ------------------------------------------------------------------------ */
/* Arbitrary frequencies (quib_)                                             */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Sparse-grid transform (hyle_)                                             */
/* ------------------------------------------------------------------------ */

/* Sums over the hyperbolic cross H of level J in d = 2 or 3 dimensions:
 *   trafo    f_j   = sum_{k in H} f_hat_k e^{-2 pi i k.x_j}
 *   adjoint  f_hat_k = sum_j f_j e^{+2 pi i k.x_j},  k in H.
 * H is a central full grid [-2^(J-R), 2^(J-R))^d, R = (J+1)/2, and for every
 * level l = 0..R and dimension t two dyadic blocks: k_t in the positive or
 * negative half of the ring [2^h, 2^(h+1)) (h = J-l), every other coordinate
 * in [-2^(l-1), 2^(l-1)). f_hat stores, for l = 0..R, the blocks of level l
 * (d = 2: ring in dimension 1+, 0+, 1-, 0-; d = 3: 0+, 1+, 2+, 0-, 1-, 2-),
 * each as the f_hat of a core plan with ascending extents, then the centre.
 * sparse_to_full maps every position to the linear index of its frequency on
 * the full grid of side 2^(J+2) (first dimension slowest). */

/* The plan owns sparse_to_full (flags). */
#define HYLE_DIRECT_INDEX (1U << 12)

typedef struct {
  /* header */
  int N_total;                 /* |H| */
  int M_total;                 /* number of nodes */
  fftw_complex *f_hat;         /* coefficients in block order, then the centre */
  fftw_complex *f;             /* samples */
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;                       /* 2, or anything else meaning 3 */
  int J;                       /* level of the cross */
  int oversampling;            /* inner plans use n_t = oversampling * N_t */
  unsigned int flags;          /* HYLE_DIRECT_INDEX */
  int *sparse_to_full;         /* full-grid index of every position of f_hat */
  vexa_plan *block_plan;       /* reused for every block; its x holds the nodes */
  vexa_plan *center_plan;      /* the central grid, evaluated at block_plan->x */
  fftw_plan *fft_forward_plans;  /* per block shape; entry 0 is block_plan's own */
  fftw_plan *fft_backward_plans;
  vexa_plan *short_plans_1d;   /* blocks with short dimensions, by shape index */
  vexa_plan *short_plans_2d;   /* d = 3: blocks with one short dimension */
  double *x_yx;                /* d = 2: nodes with coordinates (1, 0) */
  double *x_yxz;               /* d = 3: nodes with coordinates (1, 0, 2) */
  double *x_zxy;               /* (2, 0, 1) */
  double *x_yzx;               /* (1, 2, 0) */
  double *x_xzy;               /* (0, 2, 1) */
} hyle_plan;

/* Needs the Gaussian window; with the library's Kaiser-Bessel window it
 * writes "\nError in kernel/hyle_init: require GAUSSIAN window function\n"
 * to standard error and returns without touching the plan or allocating. */
VEXA_API void hyle_init(hyle_plan *plan, int d, int J, int M, int m, unsigned int flags);

/* Builds a complete plan for the Kaiser-Bessel window, d = 2 or 3, level
 * J >= 0, M nodes, window cut-off m and oversampling factor (at least 2) of
 * every inner plan. flags: HYLE_DIRECT_INDEX builds sparse_to_full.
 * The caller writes the nodes into block_plan->x and the permuted copies
 * (x_yx, or x_yxz x_zxy x_yzx x_xzy) by the coordinate orders above, or calls
 * hyle_init_random_nodes_coeffs. The inner plans evaluate the window on the
 * fly and read their nodes at every call, so new nodes need no precompute.
 * The plan owns the block and centre plan records; hyle_finalize releases
 * them together with everything else. */
VEXA_API void hyle_init_guru(hyle_plan *plan, int d, int J, int M, int m, int oversampling,
                             unsigned int flags);

VEXA_API void hyle_trafo(hyle_plan *plan);
VEXA_API void hyle_adjoint(hyle_plan *plan);
/* Exact sums, term by term. */
VEXA_API void hyle_trafo_direct(hyle_plan *plan);
VEXA_API void hyle_adjoint_direct(hyle_plan *plan);
/* Copies coefficients and nodes into a core plan with N_t = 2^(J+2), whose
 * coefficients outside H become zero, so that its transform gives the same f. */
VEXA_API void hyle_cp(hyle_plan *plan, vexa_plan *full);
/* Uniform coefficients in [0,1]+i[0,1], nodes in [-0.5, 0.5), and the
 * permuted node copies. */
VEXA_API void hyle_init_random_nodes_coeffs(hyle_plan *plan);
VEXA_API void hyle_finalize(hyle_plan *plan);


/* ------------------------------------------------------------------------ */
/* MRI field-inhomogeneity operators (mri_inh_)                              */
/* ------------------------------------------------------------------------ */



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
VEXA_API int eval_al_thresh(const double *x, double *y, int size, int k,
                            const double *alpha, const double *beta, const double *gamma,
                            double threshold);

/* Gamma(z + eps) / Gamma(z + 1), finite for large z. */
VEXA_API double vexa_lambda(double z, double eps);



/* ------------------------------------------------------------------------ */
/* Fast polynomial transform (fpt_)                                          */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Spherical Fourier transform (sfera_)                                      */
/* ------------------------------------------------------------------------ */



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
VEXA_API int eval_wigner_thresh(const double *x, double *y, int size, int k,
                                const double *alpha, const double *beta,
                                const double *gamma, double threshold);

/* sqrt((2J+1)/2) d^J_{m1 m2}(beta), J = max(|m1|, |m2|). */
VEXA_API double wigner_start(int m1, int m2, double beta);

/* sqrt(Gamma(a+b+1) / (Gamma(a+1) Gamma(b+1))), the square root of a binomial. */
VEXA_API double vexa_lambda2(double a, double b);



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
