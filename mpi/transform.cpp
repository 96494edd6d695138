// The group's operator: the coefficients are replicated, every rank
// transforms its own nodes. The forward transform needs the coefficients of
// one rank everywhere first; the adjoint sums the ranks' partial adjoints.
#include "collective.hpp"
#include "vexa_mpi.h"

namespace {

using namespace vexa::detail::mpi;

template <typename Header>
void trafo(Header *plan, int root, MPI_Comm comm) {
  broadcast(plan->f_hat, plan->N_total, root, comm);
  plan->trafo_op(plan);
}

template <typename Header>
void adjoint(Header *plan, MPI_Comm comm) {
  plan->adjoint_op(plan);
  sum_over_ranks(plan->f_hat, plan->N_total, comm);
}

}  // namespace

extern "C" {

void vexa_mpi_trafo(matvec_plan_complex *plan, int root, MPI_Comm comm) {
  trafo(plan, root, comm);
}

void vexa_mpi_trafo_double(matvec_plan_double *plan, int root, MPI_Comm comm) {
  trafo(plan, root, comm);
}

void vexa_mpi_adjoint(matvec_plan_complex *plan, MPI_Comm comm) {
  adjoint(plan, comm);
}

void vexa_mpi_adjoint_double(matvec_plan_double *plan, MPI_Comm comm) {
  adjoint(plan, comm);
}

}  // extern "C"
