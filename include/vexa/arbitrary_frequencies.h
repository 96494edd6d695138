/*
 * vexa/arbitrary_frequencies.h: sums with arbitrary frequencies.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 */
#ifndef VEXA_ARBITRARY_FREQUENCIES_H
#define VEXA_ARBITRARY_FREQUENCIES_H

#include "core.h"

#ifdef __cplusplus
extern "C" {
#endif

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
  int N_total; /* number of frequencies (length of f_hat) */
  int M_total; /* number of nodes (length of f) */
  fftw_complex *f_hat;
  fftw_complex *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;                 /* dimension */
  double *sigma;         /* N1[t] / N[t] */
  double *a;             /* 2m / N1[t] + 1 */
  int *N;                /* frequency scales */
  int *N1;               /* spreading-grid points per unit of frequency */
  int *aN1;              /* bandwidths of the inner core plan */
  int m;                 /* window cut-off: 2m+2 grid points per dimension */
  double *b;             /* window shapes pi (2 - 1/sigma[t]) */
  int K;                 /* PRE_LIN_PSI: intervals of the window table */
  int aN1_total;         /* product of aN1[t] */
  vexa_plan *inner_plan; /* owned core plan on the scaled nodes */
  unsigned int flags;
  int *n;                 /* the N1 array itself */
  double *x;              /* nodes, x[j*d + t] */
  double *v;              /* frequencies, v[k*d + t] */
  double *deconv_factors; /* PRE_PHI_HUT: one factor per node */
  double *psi;            /* window values of the spreading step */
  int *psi_grid_index;    /* PRE_FULL_PSI: grid index of every stored value */
  int *psi_freq_count;    /* PRE_FULL_PSI: stored values per frequency */
  fftw_complex *F;        /* the spreading grid: the inner plan's f_hat */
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
/* Threads of its core plan (docs/threads.md). */
VEXA_API void quib_set_threads(quib_plan *plan, int threads);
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

#ifdef __cplusplus
}
#endif

#endif /* VEXA_ARBITRARY_FREQUENCIES_H */
