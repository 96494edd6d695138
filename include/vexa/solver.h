/*
 * vexa/solver.h: the iterative solvers.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 */
#ifndef VEXA_SOLVER_H
#define VEXA_SOLVER_H

#include "foundations.h"

#ifdef __cplusplus
extern "C" {
#endif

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
  matvec_plan_complex *matvec; /* the operator A, not owned */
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

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SOLVER_H */
