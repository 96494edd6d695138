/*
 * vexa/single.h: the core non-uniform transform in single precision.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 *
 * The same sums as vexa_plan (vexa/core.h),
 *   forward  f_j     = sum_{k in I_N} f_hat_k e^{-2 pi i k.x_j},
 *   adjoint  f_hat_k = sum_j f_j e^{+2 pi i k.x_j},
 * with float samples and coefficients (fftwf_complex) and FFTW's float
 * library. The window is the tolerance plans' (the exponential of a
 * semicircle, vexa_init_eps); its shape, fits and deconvolution factors are
 * computed in double and rounded where the float data meet them. See
 * docs/single_precision.md for when to use which nodes.
 */
#ifndef VEXA_SINGLE_H
#define VEXA_SINGLE_H

#include "core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nodes in double: with this flag the plan reads its nodes from x_double
 * (ALLOC_X allocates it, x stays NULL); without it from the float x.
 * Rounding a coordinate to float moves it by up to 2^-25, which turns the
 * phase 2 pi k x of the highest frequencies k ~ N/2 by about N 2^-24: at
 * N = 512 that alone is a relative error near 3e-5 in every sample. */
#define VEXAF_DOUBLE_NODES (1U << 24)

/* The flags a float plan reads: ALLOC_X, ALLOC_F_HAT, ALLOC_F,
 * CREATE_FFT_PLAN, SORT_NODES and VEXAF_DOUBLE_NODES. Its deconvolution
 * factors are always stored (PRE_PHI_HUT); other core flags are cleared at
 * init. With SORT_NODES, vexaf_precompute_one_psi sorts the nodes by grid
 * cell (call it after every change of the nodes; before it the order is the
 * identity), which keeps the window step in cache on large grids;
 * vexaf_init_eps adds SORT_NODES when the grid exceeds 2 MB. */
#define VEXAF_DEFAULT_FLAGS (ALLOC_X | ALLOC_F_HAT | ALLOC_F | CREATE_FFT_PLAN)

typedef struct {
  /* header, laid out as vexa_plan's */
  int N_total;          /* number of frequencies, product of N[t] */
  int M_total;          /* number of nodes */
  fftwf_complex *f_hat; /* N_total coefficients, row-major, last index fastest */
  fftwf_complex *f;     /* M_total samples */
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;                        /* dimension */
  int *N;                       /* bandwidths, d entries */
  double *sigma;                /* oversampling factors n[t] / N[t] */
  int *n;                       /* oversampled FFT lengths */
  int n_total;                  /* product of n[t] */
  int m;                        /* window cut-off: 2m+2 grid points per dimension */
  unsigned int flags;           /* plan flags */
  unsigned int fft_flags;       /* FFTW planner flags */
  float *x;                     /* nodes, x[j*d + t] in [-0.5, 0.5); NULL with VEXAF_DOUBLE_NODES */
  double *x_double;             /* VEXAF_DOUBLE_NODES: the nodes in double; else NULL */
  fftwf_plan fft_forward_plan;  /* in place on g */
  fftwf_plan fft_backward_plan; /* in place on g */
  double **deconv_factors;      /* 1/phi_hat per dimension, in double */
  fftwf_complex *g;             /* the oversampled grid, n_total values */
  int *sorted_index;            /* SORT_NODES: M pairs (grid-cell key, node index) */
  void *window;                 /* the window's shape and fits */
  void *passes;                 /* d = 2, 3: the FFTs without the padding's lines; NULL: FFTW's */
  int threads;                  /* vexaf_set_threads: 0 = the caller's thread alone */
} vexaf_plan;

/* A plan at cut-off m on the oversampled lengths n[t] (even, > 2m+2, >=
 * N[t]), its window fitted to 5e-8 relative to a row's peak (below float's
 * rounding). Sizes it cannot hold end the process through vexa_die, as for
 * vexa_init_guru. A plan without FFTW plans (no CREATE_FFT_PLAN, or FFTW
 * refused), with m < 0, or whose window does not fit (m >= N[t] or 2m+2 >=
 * n[t]) computes the exact sums in its fast routines. */
VEXA_API void vexaf_init_guru(vexaf_plan *plan, int d, const int *N, int M, const int *n, int m,
                              unsigned int flags, unsigned int fft_flags);
/* A plan that reaches the relative l2 error eps (forward and adjoint,
 * against the exact sums of the float data) at the least predicted time,
 * oversampled by at least 2 where the deconvolution would otherwise lift
 * the float rounding near eps. Returns VEXA_EPS_REACHED;
 * VEXA_EPS_BELOW_FLOOR when eps is below vexaf_best_eps(d, sigma);
 * VEXA_EPS_INVALID_ARGUMENT (null plan, d < 1 or d > 8, N[t] odd or < 2,
 * M < 0, eps not finite or <= 0). On any code but VEXA_EPS_REACHED nothing
 * is allocated and the plan is left untouched. */
VEXA_API int vexaf_init_eps(vexaf_plan *plan, int d, const int *N, int M, double eps,
                            unsigned int flags, unsigned int fft_flags);
/* The smallest eps vexaf_init_eps accepts in dimension d: three times the
 * measured float rounding of the FFT and the window sums at sigma >= 2 (the
 * plans for such an eps oversample that much, so sigma does not change it);
 * -1 when d < 1 or sigma is not a finite number > 1. */
VEXA_API double vexaf_best_eps(int d, double sigma);
/* A float plan evaluates its window at every run and keeps no table: this
 * call sorts the nodes with SORT_NODES and otherwise does nothing. */
VEXA_API void vexaf_precompute_one_psi(vexaf_plan *plan);
/* The fast transforms. A node with a coordinate that is not finite gets a
 * NaN sample (forward) and adds nothing (adjoint); coordinates outside
 * [-0.5, 0.5) are taken modulo 1. */
VEXA_API void vexaf_trafo(vexaf_plan *plan);
VEXA_API void vexaf_adjoint(vexaf_plan *plan);
/* The exact sums, accumulated in double and rounded to float once. */
VEXA_API void vexaf_trafo_direct(vexaf_plan *plan);
VEXA_API void vexaf_adjoint_direct(vexaf_plan *plan);
/* Null, or the first problem found: f, f_hat or the nodes null, a node
 * outside [-0.5, 0.5), sigma[t] <= 1 or N[t] odd. vexaf_check(NULL) returns
 * "Plan is null.". */
VEXA_API const char *vexaf_check(vexaf_plan *plan);
/* Releases what init allocated and leaves those pointers null; a second call
 * and vexaf_finalize(NULL) do nothing. */
VEXA_API void vexaf_finalize(vexaf_plan *plan);
/* Up to `threads` threads run the plan's window step, deconvolution and
 * FFT passes, with results bit for bit the same for every count >= 1; 0
 * returns the plan to its caller's thread alone (the same results too),
 * except in 1-d on lines of 2^16 points or more: there a count >= 1 runs
 * the FFT in fixed pieces into a second grid of n values (allocated here,
 * released by 0), whose results differ from the caller's thread alone by
 * float rounding. */
VEXA_API void vexaf_set_threads(vexaf_plan *plan, int threads);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SINGLE_H */
