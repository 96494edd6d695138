/*
 * vexa/core.h: the core non-uniform transform.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 */
#ifndef VEXA_CORE_H
#define VEXA_CORE_H

#include "foundations.h"

#ifdef __cplusplus
extern "C" {
#endif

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

/* Flag sets. Each allocates x, f_hat and f and creates the FFTW plans; they
 * differ in the window table, which costs memory and node set-up time and
 * saves run time (2-d, N = 512^2, M = 10^6, plans of vexa_init_eps at 3e-7,
 * medians of 5: bench/peer_workloads).
 * - VEXA_DEFAULT_FLAGS_1D (2001) and VEXA_DEFAULT_FLAGS_ND (4049, the same
 *   with SORT_NODES): the flags of the simple inits for d < 2 and d >= 2.
 *   PRE_PSI stores (2m+2) d window values per node: the set-up takes 3 times
 *   as long (25 against 8.6 ms) and the plan 2.6 times the memory (220
 *   against 83 MB), for runs 6 % faster (26.6 against 28.4 ns per node). It
 *   pays when one set of nodes is transformed many times.
 * - VEXA_EPS_FLAGS (1985): no window table, the choice for vexa_init_eps,
 *   whose plans evaluate their window at every run and sort their nodes
 *   when the grid exceeds 2 MB. Plans of vexa_init_guru (the Kaiser-Bessel
 *   window) need the table: without it they ran at 950 against 218 ns per
 *   node (same case, m = 8, bench/core_bench).
 * The choice of m and n depends on the flags (a table changes the predicted
 * cost), so one accuracy may give other m and n with and without PRE_PSI.
 * A flag word without ALLOC_X, ALLOC_F_HAT or ALLOC_F leaves that array to
 * the caller (vexa_check names the one missing); without CREATE_FFT_PLAN the
 * fast routines compute the exact sums. */
#define VEXA_DEFAULT_FLAGS_1D \
  (PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN)
#define VEXA_DEFAULT_FLAGS_ND (VEXA_DEFAULT_FLAGS_1D | SORT_NODES)
#define VEXA_EPS_FLAGS (VEXA_DEFAULT_FLAGS_1D & ~PRE_PSI)
/* The FFTW planner flags of the simple inits (65). FFTW_MEASURE instead plans
 * longer at init for faster FFTs. */
#define VEXA_FFTW_FLAGS (FFTW_ESTIMATE | FFTW_DESTROY_INPUT)

/* Warning: FG_PSI and PRE_FG_PSI do NOT approximate the trigonometric sums.
 * They build every window row from its first value by the factorisation
 * w[i] = w[0] exp(2 a i / b) exp(-i^2 / b), an identity of the Gaussian
 * window only; with this library's Kaiser-Bessel window the rows are not
 * window values, and the transforms compute a different operator (its
 * forward and adjoint are still exact transposes of each other). Use
 * PRE_PSI, PRE_FULL_PSI, PRE_LIN_PSI or plain evaluation for the sums. */

typedef struct {
  /* header */
  int N_total;         /* number of frequencies, product of N[t] */
  int M_total;         /* number of nodes */
  fftw_complex *f_hat; /* N_total coefficients, row-major, last index fastest */
  fftw_complex *f;     /* M_total samples */
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;                  /* dimension */
  int *N;                 /* bandwidths, d entries */
  double *sigma;          /* oversampling factors n[t] / N[t] */
  int *n;                 /* oversampled FFT lengths */
  int n_total;            /* product of n[t] */
  int m;                  /* window cut-off: 2m+2 grid points per dimension */
  double *b;              /* window shape parameters */
  int K;                  /* intervals of the PRE_LIN_PSI table */
  unsigned int flags;     /* plan flags */
  unsigned int fft_flags; /* FFTW planner flags */
  double *x;              /* nodes, x[j*d + t] in [-0.5, 0.5) */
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
  int *sorted_index; /* SORT_NODES: M pairs (grid-cell key, node index) */
  void *window;      /* plans of vexa_init_eps: their own window (see there); NULL
                        for the other inits, whose window is Kaiser-Bessel */
  void *threads;     /* vexa_set_threads: the plan's threads; NULL: none given,
                        every transform runs on the caller's thread alone */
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
 * transform before it, or after x changed, gives wrong numbers at worst).
 * Refused: flags whose rows come from the factorised evaluation (FG_PSI or
 * PRE_FG_PSI without PRE_PSI or PRE_FULL_PSI; exact for a Gaussian window
 * only, they reach no eps) give VEXA_EPS_INVALID_ARGUMENT. With PRE_LIN_PSI
 * deciding the rows, the window gets 3/4 of eps and the table the rest: K =
 * (m+2) s with s the least power of two >= sqrt(d / eps) (at least M, a
 * multiple of m+2), not vexa_m2K(m); VEXA_EPS_BELOW_FLOOR when its (K+1) d
 * doubles would reach 2^31 bytes, or when PRE_FULL_PSI's M (2m+2)^d entries
 * would pass INT_MAX (the cosine, sine and MRI inits refuse that too). */
VEXA_API int vexa_init_eps(vexa_plan *plan, int d, const int *N, int M, double eps,
                           unsigned int flags, unsigned int fft_flags);
/* The smallest eps the choice accepts for dimension d and oversampling
 * factor sigma (the rounding floor with a margin); -1 when d < 1 or
 * sigma is not a finite number > 1. */
VEXA_API double vexa_best_eps(int d, double sigma);
/* The default K of a PRE_LIN_PSI table, (m+2) 2^c with c = 1, 3, 7, 9, 14,
 * 17, 20, 23, 24 for m = 0 ... 8 (24 beyond): sized for the rounding floor
 * (1.34e9 bytes per dimension at m = 8). From m = 126 on, where that passes
 * INT_MAX, the largest multiple of m+2 below INT_MAX. */
VEXA_API int vexa_m2K(int m);
/* Null, or the first problem found: f, x, f_hat null; with PRE_LIN_PSI
 * K < M_total; a node outside [-0.5, 0.5); sigma[t] <= 1 or N[t] odd; with
 * PRE_LIN_PSI a K that is not a multiple of m+2 (the interpolation steps
 * through the table in units of K/(m+2); another K reads it at the wrong
 * distances). A table of s = K/(m+2) intervals per grid unit adds a
 * relative error of about d/(4 s^2) to the window's. */
VEXA_API const char *vexa_check(vexa_plan *plan);
VEXA_API void vexa_finalize(vexa_plan *plan);
/* Threads of one plan's transforms (docs/threads.md): after any init, up to
 * `threads` threads run its trafo and adjoint, with results bit for bit the
 * same for every count >= 1; 0 returns the plan to its caller's thread
 * alone. vexa_get_threads returns the count given, 1 for a plan given none. */
VEXA_API void vexa_set_threads(vexa_plan *plan, int threads);
VEXA_API int vexa_get_threads(const vexa_plan *plan);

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

#ifdef __cplusplus
}
#endif

#endif /* VEXA_CORE_H */
