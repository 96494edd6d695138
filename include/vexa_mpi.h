/* vexa_mpi: many single-threaded plans run as one operator over MPI.
 *
 * The model: every rank of a communicator holds a plan of the same kind and
 * the same coefficient count, with its own share of the nodes (any split; a
 * rank may hold none). The coefficients are replicated, the samples are not:
 * rank r owns the samples of its own M_total nodes. The operator of the group
 * is the serial plan on the union of the nodes, taken in rank order.
 *
 * Every routine here is collective: all ranks of the communicator call it
 * with their own plan, in the same order. Like the transforms themselves,
 * vexa_mpi_trafo and vexa_mpi_adjoint validate nothing; run vexa_mpi_check
 * once after init (the solvers do it themselves).
 *
 * Link with -lvexa_mpi -lvexa and compile with the MPI compiler wrapper (or
 * through the CMake target vexa::vexa_mpi / pkg-config vexa_mpi). */
#ifndef VEXA_MPI_H
#define VEXA_MPI_H

#include <mpi.h>

#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Transforms                                                                */
/* ------------------------------------------------------------------------ */

/* f_hat of rank root is broadcast into every rank's f_hat, then every rank
 * computes the samples at its own nodes into its f. */
VEXA_API void vexa_mpi_trafo(matvec_plan_complex *plan, int root, MPI_Comm comm);
VEXA_API void vexa_mpi_trafo_double(matvec_plan_double *plan, int root, MPI_Comm comm);

/* Every rank runs the adjoint of its own samples, then f_hat is replaced by
 * the sum over the ranks: every rank holds the adjoint of all samples. */
VEXA_API void vexa_mpi_adjoint(matvec_plan_complex *plan, MPI_Comm comm);
VEXA_API void vexa_mpi_adjoint_double(matvec_plan_double *plan, MPI_Comm comm);

/* Null when the ranks' plans fit together, otherwise the same static message
 * on every rank. Plans fit when they agree in N_total and are of the same
 * kind: their trafo_op and their adjoint_op are the same functions (the same
 * routine of the same shared object or program on every rank; function
 * addresses themselves differ between processes under address-space
 * randomisation and are compared as offsets into their object). A complex
 * and a real plan never fit. What the header cannot show (for example two
 * core plans of one N_total but different shapes) is not detected. */
VEXA_API const char *vexa_mpi_check(matvec_plan_complex *plan, MPI_Comm comm);
VEXA_API const char *vexa_mpi_check_double(matvec_plan_double *plan, MPI_Comm comm);

/* ------------------------------------------------------------------------ */
/* Distributed solvers                                                       */
/* ------------------------------------------------------------------------ */

/* The serial solvers on the union of the nodes, with the same record, flags
 * and calling order: every method and option of solver_init_advanced_*.
 * Each rank's solver vectors in sample space (rhs, residual, weights,
 * direction_image) hold its own samples; the coefficient-space vectors
 * (iterate, damping, directions) are replicated and the caller fills them
 * alike on every rank. Norms over samples are summed over the ranks, so
 * alpha, beta and every dot_* field are the same everywhere.
 *
 * Init checks the plans with vexa_mpi_check first, and that every rank
 * passed the same flags; if not, every rank reports the message through
 * vexa_die (written to standard error when no die hook is set) before
 * anything is allocated. Init keeps a duplicate of comm, released by
 * finalize; the other calls use it; finalize of a finalized solver does
 * nothing. A solver record must
 * not be moved between init and finalize, and one thread at a time drives
 * the distributed solvers of a process. */
VEXA_API void vexa_mpi_solver_init_advanced_complex(solver_plan_complex *plan,
                                                    matvec_plan_complex *mv, unsigned int flags,
                                                    MPI_Comm comm);
VEXA_API void vexa_mpi_solver_before_loop_complex(solver_plan_complex *plan);
VEXA_API void vexa_mpi_solver_loop_one_step_complex(solver_plan_complex *plan);
VEXA_API void vexa_mpi_solver_finalize_complex(solver_plan_complex *plan);

VEXA_API void vexa_mpi_solver_init_advanced_double(solver_plan_double *plan, matvec_plan_double *mv,
                                                   unsigned int flags, MPI_Comm comm);
VEXA_API void vexa_mpi_solver_before_loop_double(solver_plan_double *plan);
VEXA_API void vexa_mpi_solver_loop_one_step_double(solver_plan_double *plan);
VEXA_API void vexa_mpi_solver_finalize_double(solver_plan_double *plan);

/* ------------------------------------------------------------------------ */
/* Distributed grid: the core transform with its oversampled grid in slabs   */
/* ------------------------------------------------------------------------ */

/* A 2-d or 3-d core transform whose oversampled grid is split over the ranks
 * in slabs along dimension 0, as FFTW's MPI planner lays them out: rank r
 * owns grid rows [slab_start, slab_start + slab_rows). The coefficients are
 * split the same way: a rank holds the coefficient rows k0 whose grid row
 * (k0 mod n[0]) it owns, which are the rows k0 + N[0]/2 in
 * [coefficient_start, coefficient_start + coefficient_rows), all of N[1]
 * (x N[2]) coefficients each, in the serial plan's order. A node belongs to
 * the rank that owns the first grid row of its window support,
 * floor(n[0] x0) - m (mod n[0]); vexa_mpi_plan_owner tells which, and the
 * caller gives every rank its own nodes. Supports that reach past the slab
 * read (forward) or add into (adjoint) ghost rows exchanged with the ranks
 * that own them; a slab may be thinner than the support.
 *
 * Same sums as the core plan with the same N, n, m (and its default window
 * table; the plans of vexa_mpi_plan_init_eps: as vexa_init_eps's plan);
 * init, precompute, trafo, adjoint and finalize are collective.
 * Nodes x[j*d + t] in [-0.5, 0.5) (as in the serial plans, any other finite
 * coordinate is reduced periodically, a node with one that is not finite has
 * a NaN sample and no share in the adjoint); N[t] even, n[t] > N[t], n[t] >= 2m + 2,
 * 1 <= m <= 31 (the transforms do nothing with a larger m). */
typedef struct {
  /* header */
  int N_total;         /* coefficients of this rank: coefficient_rows * N[1] (* N[2]) */
  int M_total;         /* nodes of this rank */
  fftw_complex *f_hat; /* this rank's coefficient rows */
  fftw_complex *f;     /* this rank's samples */
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;                  /* 2 or 3 */
  int N[3];               /* bandwidths */
  int n[3];               /* oversampled lengths */
  int m;                  /* window cut-off: 2m+2 grid points per dimension */
  double b[3];            /* shape parameters of the default window */
  unsigned int fft_flags; /* FFTW planner flags */
  MPI_Comm comm;          /* duplicate of the caller's communicator */
  int rank, ranks;
  int slab_start, slab_rows;               /* this rank's grid rows of dimension 0 */
  int coefficient_start, coefficient_rows; /* this rank's coefficient rows */
  int ghost_rows;         /* rows read past the slab: 2m + 1 (0 for an empty slab) */
  int *slab_starts;       /* ranks + 1 entries: rank q owns [slab_starts[q], slab_starts[q+1]) */
  double *x;              /* this rank's nodes */
  double *deconv_factors; /* 1/phi_hat, N[0] + N[1] (+ N[2]) values */
  fftw_complex *grid;     /* FFTW's local array (the slab and FFTW's scratch), at least
                             slab_rows + ghost_rows rows: the window step's block; the
                             spectrum side of the FFTs is FFTW's transposed layout */
  fftw_complex *ghost;    /* ghost_rows rows that follow the slab, in exchange order */
  fftw_plan fft_forward_plan;  /* FFTW's global transposes of the FFTs: spectrum to slabs */
  fftw_plan fft_backward_plan; /* and slabs to spectrum */
  int *exchange;               /* counts and offsets of the ghost-row exchange, in rows */
  int *send_rows;              /* slab rows sent (forward) or received and added (adjoint) */
  fftw_complex *exchange_buffer;
  void *engine;               /* the core plan of this rank's nodes (their window rows and
                                 grid-cell order), whose window step runs on the slab; its
                                 window is the serial plan's (see vexa_mpi_plan_init_eps) */
  int *engine_nodes;          /* node of the engine's node k, for the nodes whose support
                                 starts in the slab (vexa_mpi_plan_precompute) */
  int precomputed;            /* nonzero once vexa_mpi_plan_precompute ran */
  void *coefficient_exchange; /* the coefficient rows to and from FFTW's transposed
                                 spectrum (split along dimension 1) */
  void *grid_fft;             /* the FFTs' line plans between FFTW's transposes
                                 (fft_forward_plan, fft_backward_plan) */
} vexa_mpi_plan;

/* Defaults: n[t] = 2 vexa_next_power_of_2(N[t]), m = 8, FFTW_ESTIMATE.
 * d, N, n, m and fft_flags must be the same on every rank (M is each rank's
 * own); if they are not, every rank ends in vexa_die with
 * "vexa_mpi_plan_init_guru: the ranks' d, N, n, m or fft_flags differ"
 * before anything is allocated. */
VEXA_API void vexa_mpi_plan_init(vexa_mpi_plan *plan, int d, const int *N, int M, MPI_Comm comm);
VEXA_API void vexa_mpi_plan_init_guru(vexa_mpi_plan *plan, int d, const int *N, int M, const int *n,
                                      int m, unsigned int fft_flags, MPI_Comm comm);
/* For a requested accuracy: the plan of vexa_init_eps with the window table
 * this plan keeps (PRE_PSI) for the nodes of all ranks, distributed. Its
 * window, cut-off and grid lengths are those of that serial plan (the
 * tolerance plans' own window, not vexa_choose_parameters' choice for the
 * default one), and so are its sums. The same return code on every rank; on
 * any code but VEXA_EPS_REACHED nothing is allocated. d, N, eps (bit for bit)
 * and fft_flags must be the same on every rank: if any differs, or any
 * rank's plan or N is null or its M negative, every rank gets
 * VEXA_EPS_INVALID_ARGUMENT. */
VEXA_API int vexa_mpi_plan_init_eps(vexa_mpi_plan *plan, int d, const int *N, int M, double eps,
                                    unsigned int fft_flags, MPI_Comm comm);
/* The rank that holds node x (d coordinates); the same answer on every rank. */
VEXA_API int vexa_mpi_plan_owner(const vexa_mpi_plan *plan, const double *x);
/* Window rows and grid-cell order of this rank's nodes, from a copy of
 * them: the transforms use the nodes as they were here, so rerun after the
 * nodes change. */
VEXA_API void vexa_mpi_plan_precompute(vexa_mpi_plan *plan);
/* The threads of this rank's window step (the serial plans' vexa_set_threads
 * on the rank's nodes) and of its FFT line passes (one row per task):
 * results do not depend on the count > 0; 0 runs the serial schedule. Not
 * collective; may differ between ranks. */
VEXA_API void vexa_mpi_plan_set_threads(vexa_mpi_plan *plan, int threads);
VEXA_API void vexa_mpi_plan_trafo(vexa_mpi_plan *plan);
VEXA_API void vexa_mpi_plan_adjoint(vexa_mpi_plan *plan);
/* Null, or a static message (the same on every rank) for sizes the plan
 * cannot serve. */
VEXA_API const char *vexa_mpi_plan_check(vexa_mpi_plan *plan);
/* Releases what init made and leaves the pointers null and comm
 * MPI_COMM_NULL: finalize of a finalized plan does nothing. */
VEXA_API void vexa_mpi_plan_finalize(vexa_mpi_plan *plan);

/* The distributed solvers over a distributed grid's plan (collective over
 * its communicator): the serial solvers on the union of the nodes, as
 * vexa_mpi_solver_init_advanced_complex's, with the coefficient-space
 * vectors (iterate, damping, adj_residual, direction) split like the plan's
 * f_hat (this rank's coefficient rows, N_total of them) and the
 * sample-space ones like its f. Step with vexa_mpi_solver_before_loop_complex
 * and vexa_mpi_solver_loop_one_step_complex, release with
 * vexa_mpi_solver_finalize_complex (before the plan). */
VEXA_API void vexa_mpi_solver_init_grid_complex(solver_plan_complex *plan, vexa_mpi_plan *grid,
                                                unsigned int flags);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_MPI_H */
