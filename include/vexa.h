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

/* Marks a routine that never returns to its caller. */
#if defined(__GNUC__) || defined(__clang__)
#define VEXA_NORETURN __attribute__((noreturn))
#else
#define VEXA_NORETURN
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
VEXA_API VEXA_NORETURN void vexa_die(const char *s);
VEXA_API VEXA_NORETURN void vexa_assertion_failed(const char *condition, int line, const char *file);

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

/* Warning: FG_PSI and PRE_FG_PSI do NOT approximate the trigonometric sums.
 * They build every window row from its first value by the factorisation
 * w[i] = w[0] exp(2 a i / b) exp(-i^2 / b), an identity of the Gaussian
 * window only; with this library's Kaiser-Bessel window the rows are not
 * window values, and the transforms compute a different operator (its
 * forward and adjoint are still exact transposes of each other). Use
 * PRE_PSI, PRE_FULL_PSI, PRE_LIN_PSI or plain evaluation for the sums. */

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
  void *window;            /* plans of vexa_init_eps: their own window (see there); NULL
                              for the other inits, whose window is Kaiser-Bessel */
} vexa_plan;

/* What the plan routines guarantee beyond the sums, whatever the caller does:
 * - Of several window-table flags (PRE_FULL_PSI, PRE_PSI, PRE_FG_PSI,
 *   PRE_LIN_PSI) init keeps the first in this order and clears the others.
 * - Sizes a plan cannot hold (d or M negative, some N[t] or n[t] not
 *   positive, N_total, n_total, 2m+2 or the PRE_FULL_PSI entries past
 *   INT_MAX, a negative K) end the process through vexa_die with a message
 *   that names the size.
 * - The node order is the identity from init on, and a precompute routine
 *   whose table flag is not set does nothing: transforms run before the
 *   precomputation, or after the nodes changed, give wrong numbers at
 *   worst, never a memory error.
 * - The fast routines compute the exact sums on a plan without FFTW plans
 *   (made without CREATE_FFT_PLAN, or refused by FFTW), with m < 0, or with
 *   d = 0 (one coefficient: f[j] = f_hat[0]).
 * - vexa_finalize leaves every pointer it released null, so a second call
 *   does nothing; vexa_finalize(NULL) returns, and vexa_check(NULL) returns
 *   "Plan is null.". */
VEXA_API void vexa_init_1d(vexa_plan *plan, int N0, int M);
VEXA_API void vexa_init_2d(vexa_plan *plan, int N0, int N1, int M);
VEXA_API void vexa_init_3d(vexa_plan *plan, int N0, int N1, int N2, int M);
VEXA_API void vexa_init(vexa_plan *plan, int d, const int *N, int M);
VEXA_API void vexa_init_guru(vexa_plan *plan, int d, const int *N, int M, const int *n, int m,
                             unsigned int flags, unsigned int fft_flags);
VEXA_API void vexa_init_lin(vexa_plan *plan, int d, const int *N, int M, const int *n, int m, int K,
                            unsigned int flags, unsigned int fft_flags);

/* -- Core transform: parameters for a requested accuracy ------------------ */

/* Return codes of the _choose_parameters and _init_eps routines. */
#define VEXA_EPS_REACHED 0          /* parameters predicted to reach eps */
#define VEXA_EPS_BELOW_FLOOR 1      /* eps is below the reachable floor */
#define VEXA_EPS_INVALID_ARGUMENT 2 /* d < 1, N[t] < 2 or odd, M < 0, eps not finite or <= 0 */

/* The cut-off m and the oversampled lengths n[t] (d entries) for which the
 * fast transform of vexa_init_guru (the Kaiser-Bessel window) with the
 * given core flags reaches a relative l2 error
 * <= eps (forward and adjoint, uniformly random nodes and coefficients) at
 * the least predicted time. n[t] is even, has prime factors 2, 3, 5, 7 only
 * and lies in [1.25 N[t], 3 N[t]] (n[t] >= 1.5 N[t] when eps < 1e-11, where
 * small oversampling loses digits to rounding). The prediction uses an error
 * law C_d exp(-2 pi m sqrt(1 - 1/sigma)) and a cost model whose constants were
 * measured (a window term per node and dimension power, the FFT per
 * n log2 n). The flags are only read (PRE_FULL_PSI adds its table's cost).
 * Returns VEXA_EPS_REACHED; VEXA_EPS_BELOW_FLOOR with the most accurate m and
 * n when eps is below every floor vexa_best_eps gives for these lengths;
 * VEXA_EPS_INVALID_ARGUMENT (or null N, m, n) with m and n untouched. */
VEXA_API int vexa_choose_parameters(int d, const int *N, int M, double eps, unsigned int flags,
                                    int *m, int *n);
/* A plan that reaches eps (relative l2, forward and adjoint, as above) at
 * the least predicted time. Same return codes; on any code but
 * VEXA_EPS_REACHED nothing is allocated and the plan is left untouched.
 * Its window is its own unless the flags ask for a table of the
 * Kaiser-Bessel window (FG_PSI, PRE_FG_PSI, PRE_LIN_PSI, PRE_FULL_PSI; then
 * the plan is vexa_init_guru's at vexa_choose_parameters' m and n): the
 * exponential of a semicircle, exp(beta (sqrt(1 - (u/(m+1))^2) - 1)) at grid
 * distance u on the same 2m+2 points per dimension, beta = 0.99 pi
 * (1 - 1/(2 sigma[t])) (2m+2), which reaches the error of the Kaiser-Bessel
 * window of cut-off m + 1; its deconvolution factors are computed by
 * quadrature, its values by a polynomial fit (to a twentieth of eps over
 * the deconvolution's gain) at every run, or stored with PRE_PSI. The field
 * window is then non-null and b holds the Kaiser-Bessel shapes, unused.
 * Such a plan without a table sorts its nodes (SORT_NODES is added to
 * flags) when its grid exceeds 2 MB, and with SORT_NODES its precompute
 * routine sorts the nodes and keeps a copy of them in that order: call
 * vexa_precompute_one_psi after every change of x, as for the tables (a
 * transform before it, or after x changed, gives wrong numbers at worst). */
VEXA_API int vexa_init_eps(vexa_plan *plan, int d, const int *N, int M, double eps,
                           unsigned int flags, unsigned int fft_flags);
/* The smallest eps the choice accepts for dimension d and oversampling
 * factor sigma (the rounding floor with a margin); -1 when d < 1 or
 * sigma is not a finite number > 1. */
VEXA_API double vexa_best_eps(int d, double sigma);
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

/* Window tables for the current nodes (PRE_LIN_PSI depends on m, K, n, b only).
 * The node-dependent routines (fg, psi, full) first sort the nodes when
 * SORT_NODES is set. Rerun after every change of x. vexa_precompute_one_psi
 * calls, in the order lin, fg, psi, full, each routine whose flag is set. */
VEXA_API void vexa_precompute_lin_psi(vexa_plan *plan);
VEXA_API void vexa_precompute_fg_psi(vexa_plan *plan);
VEXA_API void vexa_precompute_psi(vexa_plan *plan);
VEXA_API void vexa_precompute_full_psi(vexa_plan *plan);
VEXA_API void vexa_precompute_one_psi(vexa_plan *plan);

/* The fast transform for plans of dimension 1, 2 and 3 (vexa_trafo and
 * vexa_adjoint hand over to them). A plan whose window does not fit the grid
 * (m >= N[t] or 2m+2 >= n[t]) gets the direct sums. */
VEXA_API void vexa_trafo_1d(vexa_plan *plan);
VEXA_API void vexa_trafo_2d(vexa_plan *plan);
VEXA_API void vexa_trafo_3d(vexa_plan *plan);
VEXA_API void vexa_adjoint_1d(vexa_plan *plan);
VEXA_API void vexa_adjoint_2d(vexa_plan *plan);
VEXA_API void vexa_adjoint_3d(vexa_plan *plan);

/* Stable radix sorts of n (key, value) pairs by key, 9-bit digits; keys holds
 * 2n ints, tmp is scratch of 2n ints, r the highest key bit that may be set.
 * The sorted pairs end in keys. */
VEXA_API void vexa_sort_node_indices_radix_lsdf(int n, int *keys, int *tmp, int r);
VEXA_API void vexa_sort_node_indices_radix_msdf(int n, int *keys, int *tmp, int r);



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

/* -- Cosine transform: plan for a requested accuracy ---------------------- */

/* melv_init_guru with the cut-off m and the grid lengths n[t] that reach a
 * relative l2 error <= eps (melv_trafo and melv_adjoint against the direct
 * sums, uniformly random nodes and coefficients) at the least predicted
 * time: n[t] - 1 even, FFT-friendly (factors 2, 3, 5, 7), in
 * [1.25 N[t], 3 N[t]]. The flags and fft_flags are the caller's. Return codes
 * and refusals as vexa_init_eps (nothing allocated, the plan untouched). */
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

/* -- Sine transform: plan for a requested accuracy ------------------------ */

/* As melv_init_eps for the sine plan (dorn_init_guru): n[t] + 1 even and
 * FFT-friendly, the error measured on the sine sums. */
VEXA_API int dorn_init_eps(dorn_plan *plan, int d, const int *N, int M_total, double eps,
                           unsigned int flags, unsigned int fft_flags);


/* ------------------------------------------------------------------------ */
/* Arbitrary frequencies (quib_)                                             */
/* ------------------------------------------------------------------------ */

/* Sums whose frequencies are arbitrary as well as their nodes:
 *   trafo    f[j]     = sum_k f_hat[k] exp(-2 pi i sum_t N[t] v[k*d+t] x[j*d+t])
 *   adjoint  f_hat[k] = sum_j f[j]     exp(+2 pi i sum_t N[t] v[k*d+t] x[j*d+t])
 * with v and x in [-1/2, 1/2)^d. The fast routines spread the coefficients
 * onto an equispaced frequency grid of N1[t] points per unit (aN1[t] points
 * in all), evaluate that grid's trigonometric polynomial at the nodes x/sigma
 * with an owned core plan, and divide by the window's Fourier factor at each
 * node. They scale x by 1/sigma and back in place, which may change the last
 * bit of a coordinate; quib_adjoint leaves f multiplied by the node factors.
 * With PRE_PHI_HUT, quib_precompute_phi_hut (or quib_precompute_one_psi)
 * makes the node factors; until then they are computed on the spot. The
 * spreading visits the frequencies in their given order: frequencies stored
 * in grid-cell order (sorted by floor(N1[t] v)) spread several times faster
 * than randomly ordered ones on grids larger than the cache.
 * In this module bit 11 means ALLOC_V, not SORT_NODES. */
#define ALLOC_V (1U << 11)

typedef struct {
  /* header */
  int N_total;              /* number of frequencies (length of f_hat) */
  int M_total;              /* number of nodes (length of f) */
  fftw_complex *f_hat;
  fftw_complex *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;                    /* dimension */
  double *sigma;            /* N1[t] / N[t] */
  double *a;                /* 2m / N1[t] + 1 */
  int *N;                   /* frequency scales */
  int *N1;                  /* spreading-grid points per unit of frequency */
  int *aN1;                 /* bandwidths of the inner core plan */
  int m;                    /* window cut-off: 2m+2 grid points per dimension */
  double *b;                /* window shapes pi (2 - 1/sigma[t]) */
  int K;                    /* PRE_LIN_PSI: intervals of the window table */
  int aN1_total;            /* product of aN1[t] */
  vexa_plan *inner_plan;    /* owned core plan on the scaled nodes */
  unsigned int flags;
  int *n;                   /* the N1 array itself */
  double *x;                /* nodes, x[j*d + t] */
  double *v;                /* frequencies, v[k*d + t] */
  double *deconv_factors;   /* PRE_PHI_HUT: one factor per node */
  double *psi;              /* window values of the spreading step */
  int *psi_grid_index;      /* PRE_FULL_PSI: grid index of every stored value */
  int *psi_freq_count;      /* PRE_FULL_PSI: stored values per frequency */
  fftw_complex *F;          /* the spreading grid: the inner plan's f_hat */
} quib_plan;

VEXA_API void quib_init(quib_plan *plan, int d, int N_total, int M_total, const int *N);
VEXA_API void quib_init_1d(quib_plan *plan, int N, int M_total);
VEXA_API void quib_init_guru(quib_plan *plan, int d, int N_total, int M_total, const int *N,
                             const int *N1, int m, unsigned int flags);
VEXA_API void quib_precompute_phi_hut(quib_plan *plan);
VEXA_API void quib_precompute_psi(quib_plan *plan);
VEXA_API void quib_precompute_lin_psi(quib_plan *plan);
VEXA_API void quib_precompute_full_psi(quib_plan *plan);
VEXA_API void quib_precompute_one_psi(quib_plan *plan);
VEXA_API void quib_trafo(quib_plan *plan);
VEXA_API void quib_adjoint(quib_plan *plan);
VEXA_API void quib_trafo_direct(quib_plan *plan);
VEXA_API void quib_adjoint_direct(quib_plan *plan);
VEXA_API void quib_finalize(quib_plan *plan);

/* -- Arbitrary frequencies: plan for a requested accuracy ----------------- */

/* quib_init_guru with the spreading grid N1[t] (even, FFT-friendly, in
 * [1.25 N[t], 3 N[t]]) and the cut-off m, shared by the spreading window and
 * the inner core plan, that reach a relative l2 error <= eps for quib_trafo
 * and quib_adjoint against the direct sums (uniformly random nodes and
 * frequencies in [-1/2, 1/2)^d, random coefficients) at the least predicted
 * time; each of the two window stages gets half of eps. N[t] >= 1 (any
 * parity). Return codes and refusals as vexa_init_eps (N_total < 0 is an
 * invalid argument as well). */
VEXA_API int quib_init_eps(quib_plan *plan, int d, int N_total, int M_total, const int *N,
                           double eps, unsigned int flags);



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
 * each as the f_hat of a core plan with ascending extents, then the center.
 * sparse_to_full maps every position to the linear index of its frequency on
 * the full grid of side 2^(J+2) (first dimension slowest). */

/* The plan owns sparse_to_full (flags). */
#define HYLE_DIRECT_INDEX (1U << 12)

typedef struct {
  /* header */
  int N_total;                 /* |H| */
  int M_total;                 /* number of nodes */
  fftw_complex *f_hat;         /* coefficients in block order, then the center */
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
 * hyle_init_random_nodes_coeffs. The transforms read the nodes at every
 * call and keep no table across calls, so new nodes need no precompute.
 * With oversampling 2, a cut-off m = 2^k - 1 leaves the blocks with shortest
 * extent 2^k to the exact sums; other m or a larger factor avoid that.
 * The plan owns the block and center plan records; hyle_finalize releases
 * them together with everything else. */
VEXA_API void hyle_init_guru(hyle_plan *plan, int d, int J, int M, int m, int oversampling,
                             unsigned int flags);

VEXA_API void hyle_trafo(hyle_plan *plan);
VEXA_API void hyle_adjoint(hyle_plan *plan);
/* Exact sums, term by term. These and hyle_cp read sparse_to_full, or
 * build it for the call when the plan was made without HYLE_DIRECT_INDEX. */
VEXA_API void hyle_trafo_direct(hyle_plan *plan);
VEXA_API void hyle_adjoint_direct(hyle_plan *plan);
/* Copies coefficients and nodes into a core plan with N_t = 2^(J+2), whose
 * coefficients outside H become zero, so that its transform gives the same f. */
VEXA_API void hyle_cp(hyle_plan *plan, vexa_plan *full);
/* Uniform coefficients in [0,1]+i[0,1], nodes in [-0.5, 0.5] (rand()), and the
 * permuted node copies. */
VEXA_API void hyle_init_random_nodes_coeffs(hyle_plan *plan);
VEXA_API void hyle_finalize(hyle_plan *plan);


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
 * The 2d1d operators run N_extra + 1 two-dimensional core transforms; each
 * call replaces the header's output array (f for the trafo, f_hat for the
 * adjoint) by a new one and releases the old one through vexa_free, so read
 * the array through the header after every call. mri_inh_3d_adjoint leaves
 * f divided by the window's Fourier factor at t_j. N_extra should be even. */
typedef struct {
  /* header */
  int N_total;              /* N[0] * N[1] image coefficients */
  int M_total;              /* samples */
  fftw_complex *f_hat;
  fftw_complex *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  vexa_plan core_plan;      /* the 2-d core plan */
  int N_extra;              /* grid size of the extra dimension */
  double sigma_extra;       /* its oversampling factor */
  double *times;            /* t_j, M_total read-out times */
  double *field_map;        /* w_k, N_total field values */
} mri_inh_2d1d_plan;

typedef struct {
  /* header */
  int N_total;              /* N[0] * N[1] image coefficients */
  int M_total;              /* samples */
  fftw_complex *f_hat;      /* own array; the core plan keeps N[0] N[1] N[2] values */
  fftw_complex *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  vexa_plan core_plan;      /* the 3-d core plan; a node's third coordinate is t_j */
  int N_extra;              /* grid size of the extra dimension (N[2]) */
  double sigma_extra;       /* its oversampling factor */
  double *times;            /* not used (null): the times are core_plan.x[3j + 2] */
  double *field_map;        /* w_k, N_total field values */
} mri_inh_3d_plan;

VEXA_API void mri_inh_2d1d_init_guru(mri_inh_2d1d_plan *plan, const int *N, int M, const int *n,
                                     int m, double sigma, unsigned int flags,
                                     unsigned int fft_flags);
VEXA_API void mri_inh_2d1d_trafo(mri_inh_2d1d_plan *plan);
VEXA_API void mri_inh_2d1d_adjoint(mri_inh_2d1d_plan *plan);
VEXA_API void mri_inh_2d1d_finalize(mri_inh_2d1d_plan *plan);
VEXA_API void mri_inh_3d_init_guru(mri_inh_3d_plan *plan, const int *N, int M, const int *n, int m,
                                   double sigma, unsigned int flags, unsigned int fft_flags);
VEXA_API void mri_inh_3d_trafo(mri_inh_3d_plan *plan);
VEXA_API void mri_inh_3d_adjoint(mri_inh_3d_plan *plan);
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
 * (t_max outside [0, 1/2) or omega_max < 0 is an invalid argument). */
VEXA_API int mri_inh_2d1d_init_eps(mri_inh_2d1d_plan *plan, const int *N, int M, double t_max,
                                   double omega_max, double eps, unsigned int flags,
                                   unsigned int fft_flags);
VEXA_API int mri_inh_3d_init_eps(mri_inh_3d_plan *plan, const int *N, int M, double t_max,
                                 double omega_max, double eps, unsigned int flags,
                                 unsigned int fft_flags);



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
  int length;                     /* N = 2^level_count */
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
VEXA_API void fpt_precompute(fpt_transform_set set, int m, double *alpha, double *beta,
                             double *gamma, int k_start, double threshold);
VEXA_API void fpt_finalize(fpt_transform_set set);

/* Coefficients x of degrees k_start .. k_end in the recurrence basis to the
 * k_end+1 Chebyshev coefficients (or values at Chebyshev nodes) y. */
VEXA_API void fpt_trafo(fpt_transform_set set, int m, fftw_complex *x, fftw_complex *y,
                        int k_end, unsigned int flags);
VEXA_API void fpt_trafo_direct(fpt_transform_set set, int m, fftw_complex *x,
                               fftw_complex *y, int k_end, unsigned int flags);
/* The transposes: y (k_end+1 entries) is read, x (k_end-k_start+1) written. */
VEXA_API void fpt_transposed(fpt_transform_set set, int m, fftw_complex *x, fftw_complex *y,
                             int k_end, unsigned int flags);
VEXA_API void fpt_transposed_direct(fpt_transform_set set, int m, fftw_complex *x,
                                    fftw_complex *y, int k_end, unsigned int flags);




/* ------------------------------------------------------------------------ */
/* Spherical Fourier transform (sfera_)                                      */
/* ------------------------------------------------------------------------ */

/* Spherical harmonics Y(k, n)(theta, phi) = c(|n|) sin^|n|(theta)
 * p(k, |n|)(cos theta) e^{i n phi}, 0 <= |n| <= k <= N, that is
 * sqrt((k-|n|)!/(k+|n|)!) P_k^|n|(cos theta) e^{i n phi} without the
 * Condon-Shortley phase (orthonormal under SFERA_ORTHONORMAL). Node j is
 * x[2j] = phi / (2 pi) in [-1/2, 1/2), x[2j+1] = theta / (2 pi) in [0, 1/2].
 * f_hat is a (2N+2) x (2N+2) row-major array; coefficient (k, n) sits at
 * (2N+2)(N+1-n) + N+1+k. The other entries are working space. */
#define SFERA_ORTHONORMAL (1U << 0)
#define SFERA_CORE_EXACT (1U << 1)
#define SFERA_FPT_EXACT (1U << 2)
#define SFERA_OWN_X (1U << 3)
#define SFERA_OWN_F_HAT (1U << 5)
#define SFERA_OWN_F (1U << 6)
#define SFERA_KEEP_F_HAT (1U << 7)
#define SFERA_WITHOUT_DIRECT (1U << 13)
#define SFERA_WITHOUT_FAST (1U << 14)
#define SFERA_CLEAR_PADDING (1U << 16)

typedef struct {
  /* header */
  int N_total;               /* (2N+2)^2 */
  int M_total;               /* number of points */
  fftw_complex *f_hat;       /* coefficients, layout above */
  fftw_complex *f;           /* M_total samples */
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int N;                     /* bandwidth */
  double *x;                 /* points, 2 M_total doubles */
  unsigned int flags;        /* plan flags */
  vexa_plan core_plan;       /* two-dimensional core plan (not under SFERA_WITHOUT_FAST) */
  fftw_complex *f_hat_work;  /* copy of f_hat under SFERA_KEEP_F_HAT, else f_hat; NULL
                              for the plans of sfera_init_eps that work in f */
  void *legendre_stage;      /* plans of sfera_init_eps that evaluate the Legendre
                              functions themselves (see there); NULL otherwise */
} sfera_plan;

/* The process-wide precomputation shared by every plan: bandwidth limit N
 * (rounded up to a power of two), stability threshold of the polynomial
 * transforms, SFERA_WITHOUT_DIRECT / SFERA_WITHOUT_FAST, and the flags of the
 * polynomial transform set. A second call while ready is ignored; a larger
 * limit needs sfera_forget first. No transform may run concurrently with
 * another or with these two. */
VEXA_API void sfera_precompute(int N, double threshold, unsigned int flags,
                               unsigned int fpt_flags);
VEXA_API void sfera_forget(void);

VEXA_API void sfera_init(sfera_plan *plan, int N, int M);
VEXA_API void sfera_init_advanced(sfera_plan *plan, int N, int M, unsigned int flags);
VEXA_API void sfera_init_guru(sfera_plan *plan, int N, int M, unsigned int flags,
                              unsigned int core_flags, int core_cutoff);
/* Hands the points to the core plan; rerun after every change of x. */
VEXA_API void sfera_precompute_x(sfera_plan *plan);

/* Fast transform and adjoint; they do nothing without a fast precomputation
 * or when N exceeds its limit (unless the plan has a legendre_stage of its
 * own), and use the direct sums for N <= 4. Without SFERA_KEEP_F_HAT
 * sfera_trafo overwrites f_hat. */
VEXA_API void sfera_trafo(sfera_plan *plan);
VEXA_API void sfera_adjoint(sfera_plan *plan);
VEXA_API void sfera_trafo_direct(sfera_plan *plan);
VEXA_API void sfera_adjoint_direct(sfera_plan *plan);
VEXA_API void sfera_finalize(sfera_plan *plan);

/* -- Spherical transform: plan for a requested accuracy ------------------- */

/* A spherical plan whose sfera_trafo and sfera_adjoint reach a relative l2
 * error <= eps against sfera_trafo_direct and sfera_adjoint_direct (many
 * random points and coefficients). The core plan is a tolerance plan of the
 * core transform (its own window, no window table, nodes sorted by
 * sfera_precompute_x) whose cut-off and grid lengths are chosen for speed.
 * Up to N of about 1300 the plan evaluates the Legendre functions itself
 * (legendre_stage: their recurrences, O(N^3) per transform, exact to
 * rounding) and needs no sfera_precompute; beyond, it runs the precomputed
 * polynomial transforms, and sfera_precompute is the caller's. The floor is
 * the points' own rounding, which keeps any two evaluations about N units of
 * the last place apart (7e-16 N is refused: 1.8e-13 at N = 256, 7.2e-13 at
 * N = 1024), or past N = 1300 the polynomial transforms' rounding at the
 * threshold of the precomputation present at init (1000 when there is
 * none; 2e-12 to 3e-12 there, thresholds above 10^4 promise nothing).
 * Returns VEXA_EPS_REACHED; VEXA_EPS_BELOW_FLOOR (eps within 1.2 times that
 * floor, or below the core's) or VEXA_EPS_INVALID_ARGUMENT (N < 0, M < 0,
 * eps not finite or <= 0) with nothing allocated and the plan untouched. Up
 * to N = 4 the transforms are the direct sums (which need sfera_precompute)
 * and every eps is reached. */
VEXA_API int sfera_init_eps(sfera_plan *plan, int N, int M, double eps, unsigned int flags);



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
                                      unsigned int core_flags, int core_cutoff,
                                      int threshold, int fft_length);
VEXA_API void gyra_precompute(gyra_plan *plan);
VEXA_API void gyra_trafo(gyra_plan *plan);
VEXA_API void gyra_adjoint(gyra_plan *plan);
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
VEXA_API void SO3_fpt_transposed(fftw_complex *values, fpt_transform_set set, int N, int k,
                                 int m, unsigned int flags);

/* Offset of column n within the group of order m in the coefficient layout
 * of bandwidth B: sum_{n'=-B}^{n-1} (B + 1 - max(|n'|, |m|)), 0 for n <= -B. */
VEXA_API int posN(int n, int m, int B);



/* ------------------------------------------------------------------------ */
/* Iterative solvers (solver_)                                               */
/* ------------------------------------------------------------------------ */

/* One step per call of an iterative solver for A f_hat ~ y, where A is the
 * trafo_op of any plan header and A^H its adjoint_op. The caller fills rhs,
 * the initial guess in iterate, weights and damping when their flags are set
 * and, for Landweber, alpha; then calls before_loop once and loop_one_step as
 * often as wanted, watching dot_residual (there is no stopping rule). A zero
 * denominator yields the IEEE quotient. Exactly one method bit should be set;
 * with none CGNR is used, with several the lowest one. */
#define SOLVER_LANDWEBER (1U << 0)
#define SOLVER_STEEPEST_DESCENT (1U << 1)
#define SOLVER_CGNR (1U << 2)
#define SOLVER_CGNE (1U << 3)
#define SOLVER_LANDWEBER_NORMS (1U << 4)
#define SOLVER_WEIGHTS (1U << 5)
#define SOLVER_DAMPING (1U << 6)

typedef struct {
  matvec_plan_complex *matvec;   /* the operator A, not owned */
  unsigned int flags;
  double *weights;               /* W, M_total sample weights (SOLVER_WEIGHTS) */
  double *damping;               /* damping factors, N_total (SOLVER_DAMPING) */
  fftw_complex *rhs;             /* y, M_total */
  fftw_complex *iterate;         /* current approximation, N_total */
  fftw_complex *residual;        /* r = y - A iterate, M_total */
  fftw_complex *adj_residual;    /* z = A^H W r, N_total; the direction array but for CGNR */
  fftw_complex *direction;       /* search direction p, N_total */
  fftw_complex *direction_image; /* v = A (damped p), M_total; steepest descent, CGNR */
  double alpha;                  /* step length */
  double beta;                   /* conjugate-gradient coefficient */
  double dot_residual;           /* ||r||^2 weighted by W */
  double dot_residual_old;       /* previous dot_residual (CGNE) */
  double dot_adj_residual;       /* ||z||^2 weighted by the damping */
  double dot_adj_residual_old;   /* previous dot_adj_residual (CGNR) */
  double dot_direction;          /* ||p||^2 weighted by the damping (CGNE) */
  double dot_direction_image;    /* ||v||^2 weighted by W (steepest descent, CGNR) */
} solver_plan_complex;

typedef struct {
  matvec_plan_double *matvec;
  unsigned int flags;
  double *weights;
  double *damping;
  double *rhs;
  double *iterate;
  double *residual;
  double *adj_residual;
  double *direction;
  double *direction_image;
  double alpha;
  double beta;
  double dot_residual;
  double dot_residual_old;
  double dot_adj_residual;
  double dot_adj_residual_old;
  double dot_direction;
  double dot_direction_image;
} solver_plan_double;

VEXA_API void solver_init_advanced_complex(solver_plan_complex *plan, matvec_plan_complex *mv,
                                           unsigned int flags);
VEXA_API void solver_init_complex(solver_plan_complex *plan, matvec_plan_complex *mv);
VEXA_API void solver_before_loop_complex(solver_plan_complex *plan);
VEXA_API void solver_loop_one_step_complex(solver_plan_complex *plan);
VEXA_API void solver_finalize_complex(solver_plan_complex *plan);

VEXA_API void solver_init_advanced_double(solver_plan_double *plan, matvec_plan_double *mv,
                                          unsigned int flags);
VEXA_API void solver_init_double(solver_plan_double *plan, matvec_plan_double *mv);
VEXA_API void solver_before_loop_double(solver_plan_double *plan);
VEXA_API void solver_loop_one_step_double(solver_plan_double *plan);
VEXA_API void solver_finalize_double(solver_plan_double *plan);

/* ------------------------------------------------------------------------ */
/* Vector kernels, norms, printing and random data                           */
/* ------------------------------------------------------------------------ */

/* A length n <= 0 is an empty vector. Real scalars and weights multiply real
 * and imaginary parts alike. Copies and updates write x (first argument) as a
 * plain loop in increasing index would, so x and y may be the same array. */

/* Squared norms: sum |x_k|^2, sum w_k |x_k|^2, sum w2_k^2 |x_k|^2 and
 * sum w_k w2_k^2 |x_k|^2. */
VEXA_API double vexa_dot_complex(fftw_complex *x, int n);
VEXA_API double vexa_dot_double(const double *x, int n);
VEXA_API double vexa_dot_w_complex(fftw_complex *x, const double *w, int n);
VEXA_API double vexa_dot_w_double(const double *x, const double *w, int n);
VEXA_API double vexa_dot_w2_complex(fftw_complex *x, const double *w2, int n);
VEXA_API double vexa_dot_w_w2_complex(fftw_complex *x, const double *w, const double *w2, int n);

/* Copies: x = y, x = a y, x = w y. */
VEXA_API void vexa_cp_complex(fftw_complex *x, fftw_complex *y, int n);
VEXA_API void vexa_cp_double(double *x, const double *y, int n);
VEXA_API void vexa_cp_a_complex(fftw_complex *x, double a, fftw_complex *y, int n);
VEXA_API void vexa_cp_a_double(double *x, double a, const double *y, int n);
VEXA_API void vexa_cp_w_complex(fftw_complex *x, const double *w, fftw_complex *y, int n);
VEXA_API void vexa_cp_w_double(double *x, const double *w, const double *y, int n);

/* Updates in place: x = a x + y, x = x + a y, x = a x + b y, x = x + a w y,
 * x = a x + w y. */
VEXA_API void vexa_upd_axpy_complex(fftw_complex *x, double a, fftw_complex *y, int n);
VEXA_API void vexa_upd_axpy_double(double *x, double a, const double *y, int n);
VEXA_API void vexa_upd_xpay_complex(fftw_complex *x, double a, fftw_complex *y, int n);
VEXA_API void vexa_upd_xpay_double(double *x, double a, const double *y, int n);
VEXA_API void vexa_upd_axpby_complex(fftw_complex *x, double a, fftw_complex *y, double b,
                                     int n);
VEXA_API void vexa_upd_axpby_double(double *x, double a, const double *y, double b, int n);
VEXA_API void vexa_upd_xpawy_complex(fftw_complex *x, double a, const double *w,
                                     fftw_complex *y, int n);
VEXA_API void vexa_upd_xpawy_double(double *x, double a, const double *w, const double *y,
                                    int n);
VEXA_API void vexa_upd_axpwy_complex(fftw_complex *x, double a, const double *w,
                                     fftw_complex *y, int n);
VEXA_API void vexa_upd_axpwy_double(double *x, double a, const double *w, const double *y,
                                    int n);

/* Along every axis t of the N[0] x ... x N[d-1] array (last index fastest)
 * exchanges the first N[t]/2 entries with the next N[t]/2. For even N[t] this
 * is the cyclic half shift; for odd N[t] the last entry stays in place. */
VEXA_API void vexa_fftshift_complex(fftw_complex *x, int d, int *N);
VEXA_API void vexa_fftshift_complex_int(fftw_complex *x, int d, int *N);

/* Relative errors of y against the reference x (the denominators are norms
 * of x): max|x-y| / max|x|, max|x-y| / sum_{j<m} |z_j| and
 * ||x-y||_2 / ||x||_2. A null y measures x itself. Zero denominators give
 * the IEEE quotient (NaN for an empty or zero x). */
VEXA_API double vexa_error_l_infty_complex(fftw_complex *x, fftw_complex *y, int n);
VEXA_API double vexa_error_l_infty_double(const double *x, const double *y, int n);
VEXA_API double vexa_error_l_infty_1_complex(fftw_complex *x, fftw_complex *y, int n,
                                             fftw_complex *z, int m);
VEXA_API double vexa_error_l_infty_1_double(const double *x, const double *y, int n,
                                            const double *z, int m);
VEXA_API double vexa_error_l_2_complex(fftw_complex *x, fftw_complex *y, int n);
VEXA_API double vexa_error_l_2_double(const double *x, const double *y, int n);

/* Print x to standard output: with a caption text in rows of eight (double)
 * or four (complex) entries, with a null text one entry per line. A null x
 * prints "null pointer" and ends the process with exit(-1). */
VEXA_API void vexa_vpr_double(const double *x, int n, const char *text);
VEXA_API void vexa_vpr_complex(fftw_complex *x, int n, const char *text);

/* Uniform variates u = rand() / RAND_MAX in [0, 1] from the standard
 * generator. A complex entry takes three draws (real part, one unused,
 * imaginary part); the other vector routines one draw per entry. */
VEXA_API double vexa_drand48(void);
VEXA_API void vexa_srand48(int seed);
VEXA_API void vexa_vrand_unit_complex(fftw_complex *x, int n);
VEXA_API void vexa_vrand_shifted_unit_double(double *x, int n);
VEXA_API void vexa_vrand_real(double *x, int n, double a, double b);

/* ------------------------------------------------------------------------ */
/* Damping factors, quadrature weights and special functions                 */
/* ------------------------------------------------------------------------ */

/* Damping factors for the coefficient index kk of a bandwidth N
 * (kk = -N/2 ... N/2 - 1), all symmetric about kk = -1/2: the Fejer factor
 * by its formula in |2 kk + 1|, the others as sums of a base function at
 * |kk| and |kk + 1|. */
VEXA_API double vexa_modified_fejer(int N, int kk);
VEXA_API double vexa_modified_jackson2(int N, int kk);
VEXA_API double vexa_modified_jackson4(int N, int kk);
VEXA_API double vexa_modified_sobolev(double mu, int kk);
VEXA_API double vexa_modified_multiquadric(double mu, double c, int kk);

/* Voronoi weights of M >= 2 ascending nodes x into w. */
VEXA_API void vexa_voronoi_weights_1d(double *w, const double *x, int M);

/* sin(x)/x, 1 at 0. */
VEXA_API double vexa_sinc(double x);

/* Cardinal B-spline of order k (degree k-1) on the knots 0, 1, ..., k. */
VEXA_API double vexa_bsplines(int k, double x);

/* ------------------------------------------------------------------------ */
/* Spherical Delaunay triangulation (arguments by address, 1-based indices)  */
/* ------------------------------------------------------------------------ */

/* Nodes are unit vectors X(k), Y(k), Z(k), k = 1..N. The triangulation is
 * stored as adjacency lists: LIST holds neighbour indices, LPTR links each
 * entry to the next one of the same node (counterclockwise seen from outside
 * the sphere), LEND(k) points to the last neighbour of node k and LNEW to the
 * first free entry. A boundary node has its last neighbour negated. LIST and
 * LPTR need 6N - 12 entries. Every pointer and index is 1-based, every
 * argument is passed by address, errors are returned in IER (0 = success).
 * The point-location generator keeps its seeds between calls, so no routine
 * of this family may run concurrently with another. */

/* Construction. */
VEXA_API int trmesh_(int *n, double *x, double *y, double *z, int *list, int *lptr, int *lend,
                     int *lnew, int *near, int *next, double *dist, int *ier);
VEXA_API int addnod_(int *nst, int *k, double *x, double *y, double *z, int *list, int *lptr,
                     int *lend, int *lnew, int *ier);
VEXA_API int intadd_(int *kk, int *i1, int *i2, int *i3, int *list, int *lptr, int *lend,
                     int *lnew);
VEXA_API int bdyadd_(int *kk, int *i1, int *i2, int *list, int *lptr, int *lend, int *lnew);
VEXA_API int covsph_(int *kk, int *n0, int *list, int *lptr, int *lend, int *lnew);
VEXA_API int trfind_(int *nst, double *p, int *n, double *x, double *y, double *z, int *list,
                     int *lptr, int *lend, double *b1, double *b2, double *b3, int *i1, int *i2,
                     int *i3);
/* Replaces the diagonal io1-io2 of a quadrilateral by in1-in2; in1 lies left
 * of io1->io2 and in2 right of it. LP21 = 0 when in1 and in2 are adjacent. */
VEXA_API int swap_(int *in1, int *in2, int *io1, int *io2, int *list, int *lptr, int *lend,
                   int *lp21);
/* 1 when the diagonal io1-io2 should be replaced by in1-in2 (same layout as
 * swap_): the Delaunay empty-circumcircle test, strict. */
VEXA_API int swptst_(int *in1, int *in2, int *io1, int *io2, double *x, double *y, double *z);
VEXA_API int optim_(double *x, double *y, double *z, int *na, int *list, int *lptr, int *lend,
                    int *nit, int *iwk, int *ier);
VEXA_API int left_(double *x1, double *y1, double *z1, double *x2, double *y2, double *z2,
                   double *x0, double *y0, double *z0);
VEXA_API int insert_(int *k, int *lp, int *list, int *lptr, int *lnew);
VEXA_API int lstptr_(int *lpl, int *nb, int *list, int *lptr);
VEXA_API int nbcnt_(int *lpl, int *lptr);
VEXA_API int jrand_(int *n, int *ix, int *iy, int *iz);
VEXA_API double store_(double *x);
VEXA_API int trans_(int *n, double *rlat, double *rlon, double *x, double *y, double *z);
VEXA_API int scoord_(double *px, double *py, double *pz, double *plat, double *plon,
                     double *pnrm);

/* Queries and derived structures. */
VEXA_API int nearnd_(double *p, int *ist, int *n, double *x, double *y, double *z, int *list,
                     int *lptr, int *lend, double *al);
VEXA_API int getnp_(double *x, double *y, double *z, int *list, int *lptr, int *lend, int *l,
                    int *npts, double *df, int *ier);
VEXA_API int circum_(double *v1, double *v2, double *v3, double *c, int *ier);
VEXA_API double areas_(double *v1, double *v2, double *v3);
/* Voronoi vertices XC, YC, ZC, RC (2N - 4 each) and, through LISTC (one entry
 * per LIST entry, 6N - 12), the vertices of every node's region. With a
 * boundary the outside is covered by NB - 2 triangles (LTRI, 6 x NCOL) whose
 * arcs are added to LIST and LPTR, so that every node's list closes (the
 * lists then describe that covering of the sphere, not the bounded
 * triangulation). */
VEXA_API int crlist_(int *n, int *ncol, double *x, double *y, double *z, int *list, int *lend,
                     int *lptr, int *lnew, int *ltri, int *listc, int *nb, double *xc,
                     double *yc, double *zc, double *rc, int *ier);
VEXA_API int bnodes_(int *n, int *list, int *lptr, int *lend, int *nodes, int *nb, int *na,
                     int *nt);
VEXA_API int trlist_(int *n, int *list, int *lptr, int *lend, int *nrow, int *nt, int *ltri,
                     int *ier);
VEXA_API int intrsc_(double *p1, double *p2, double *cn, double *p, int *ier);
VEXA_API int inside_(double *p, int *lv, double *xv, double *yv, double *zv, int *nv,
                     int *listv, int *ier);
VEXA_API int delnb_(int *n0, int *nb, int *n, int *list, int *lptr, int *lend, int *lnew,
                    int *lph);
VEXA_API int delarc_(int *n, int *io1, int *io2, int *list, int *lptr, int *lend, int *lnew,
                     int *ier);
/* On success LWK is the number of new arcs left in IWK (2 x LWK). */
VEXA_API int delnod_(int *k, int *n, double *x, double *y, double *z, int *list, int *lptr,
                     int *lend, int *lnew, int *lwk, int *iwk, int *ier);
/* LWK returns the number of arcs that crossed IN1-IN2; IWK then holds the
 * new arcs other than IN1-IN2 (LWK - 1 of them). */
VEXA_API int edge_(int *in1, int *in2, double *x, double *y, double *z, int *lwk, int *iwk,
                   int *list, int *lptr, int *lend, int *ier);



#ifdef __cplusplus
}
#endif

#endif /* VEXA_H */
