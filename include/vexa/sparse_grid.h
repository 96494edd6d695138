/*
 * vexa/sparse_grid.h: the sparse-grid transform.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 */
#ifndef VEXA_SPARSE_GRID_H
#define VEXA_SPARSE_GRID_H

#include "core.h"

#ifdef __cplusplus
extern "C" {
#endif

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
  int N_total;         /* |H| */
  int M_total;         /* number of nodes */
  fftw_complex *f_hat; /* coefficients in block order, then the center */
  fftw_complex *f;     /* samples */
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;                        /* 2, or anything else meaning 3 */
  int J;                        /* level of the cross */
  int oversampling;             /* inner plans use n_t = oversampling * N_t */
  unsigned int flags;           /* HYLE_DIRECT_INDEX */
  int *sparse_to_full;          /* full-grid index of every position of f_hat */
  vexa_plan *block_plan;        /* reused for every block; its x holds the nodes */
  vexa_plan *center_plan;       /* the central grid, evaluated at block_plan->x */
  fftw_plan *fft_forward_plans; /* per block shape; entry 0 is block_plan's own */
  fftw_plan *fft_backward_plans;
  vexa_plan *short_plans_1d; /* blocks with short dimensions, by shape index */
  vexa_plan *short_plans_2d; /* d = 3: blocks with one short dimension */
  double *x_yx;              /* d = 2: nodes with coordinates (1, 0) */
  double *x_yxz;             /* d = 3: nodes with coordinates (1, 0, 2) */
  double *x_zxy;             /* (2, 0, 1) */
  double *x_yzx;             /* (1, 2, 0) */
  double *x_xzy;             /* (0, 2, 1) */
  void *threads;             /* hyle_set_threads: the plan's threads; NULL: none given */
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
/* Threads of hyle_trafo and hyle_adjoint (docs/threads.md): after
 * hyle_init_guru, the center and the block pairs run on up to `threads`
 * threads, each on block plans of its own (made here, like an init's), with
 * results bit for bit the same for every count; 0 gives the plan back to its
 * caller's thread alone. hyle_get_threads: the count given, 1 for a plan
 * given none. */
VEXA_API void hyle_set_threads(hyle_plan *plan, int threads);
VEXA_API int hyle_get_threads(const hyle_plan *plan);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SPARSE_GRID_H */
