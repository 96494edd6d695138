/*
 * vexa/sphere.h: the spherical Fourier transform.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 */
#ifndef VEXA_SPHERE_H
#define VEXA_SPHERE_H

#include "core.h"
#include "polynomial_transform.h"

#ifdef __cplusplus
extern "C" {
#endif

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
  int N_total;         /* (2N+2)^2 */
  int M_total;         /* number of points */
  fftw_complex *f_hat; /* coefficients, layout above */
  fftw_complex *f;     /* M_total samples */
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int N;                    /* bandwidth */
  double *x;                /* points, 2 M_total doubles */
  unsigned int flags;       /* plan flags */
  vexa_plan core_plan;      /* two-dimensional core plan (not under SFERA_WITHOUT_FAST) */
  fftw_complex *f_hat_work; /* copy of f_hat under SFERA_KEEP_F_HAT, else f_hat; NULL
                             for the plans of sfera_init_eps that work in f */
  void *legendre_stage;     /* plans of sfera_init_eps that evaluate the Legendre
                             functions themselves (see there); NULL otherwise */
} sfera_plan;

/* The process-wide precomputation shared by every plan: bandwidth limit N
 * (rounded up to a power of two), stability threshold of the polynomial
 * transforms, SFERA_WITHOUT_DIRECT / SFERA_WITHOUT_FAST, and the flags of the
 * polynomial transform set. A second call while ready is ignored; a larger
 * limit needs sfera_forget first. No transform may run concurrently with
 * another or with these two. */
VEXA_API void sfera_precompute(int N, double threshold, unsigned int flags, unsigned int fpt_flags);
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
/* Threads of its core plan and, for a plan of sfera_init_eps, of its own
   polynomial stage (docs/threads.md). */
VEXA_API void sfera_set_threads(sfera_plan *plan, int threads);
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
 * the rounding of the fast and the direct sums, a few units of the last
 * place times N (within 1.2 times 3e-16 N is refused: 9.2e-14 at N = 256,
 * 3.7e-13 at N = 1024), or past N = 1300 the polynomial transforms' rounding at the
 * threshold of the precomputation present at init (1000 when there is
 * none; 2e-12 to 3e-12 there, thresholds above 10^4 promise nothing).
 * Returns VEXA_EPS_REACHED; VEXA_EPS_BELOW_FLOOR (eps within 1.2 times that
 * floor, or below the core's) or VEXA_EPS_INVALID_ARGUMENT (N < 0, M < 0,
 * eps not finite or <= 0) with nothing allocated and the plan untouched. Up
 * to N = 4 the transforms are the direct sums (which need sfera_precompute)
 * and every eps is reached. */
VEXA_API int sfera_init_eps(sfera_plan *plan, int N, int M, double eps, unsigned int flags);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SPHERE_H */
