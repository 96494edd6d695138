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
 * Init checks the plans with vexa_mpi_check first; if they do not fit, every
 * rank reports the message through vexa_die (written to standard error when
 * no die hook is set) before anything is allocated. Init keeps a duplicate of
 * comm, released by finalize; the other calls use it. A solver record must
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

#ifdef __cplusplus
}
#endif

#endif /* VEXA_MPI_H */
