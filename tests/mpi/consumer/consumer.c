/* Links the installed companion library: the group's adjoint of one sample
 * per rank at x = 0 is the number of ranks in every coefficient. */
#include <stdio.h>

#include "vexa_mpi.h"

int main(int argc, char **argv) {
  int ranks, rank, k, ok = 1;
  vexa_plan plan;
  MPI_Init(&argc, &argv);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  vexa_init_1d(&plan, 8, 1);
  plan.x[0] = 0.0;
  vexa_precompute_one_psi(&plan);
  plan.f[0][0] = 1.0;
  plan.f[0][1] = 0.0;
  if (vexa_mpi_check((matvec_plan_complex *)&plan, MPI_COMM_WORLD) != NULL) ok = 0;
  vexa_mpi_adjoint((matvec_plan_complex *)&plan, MPI_COMM_WORLD);
  for (k = 0; k < 8; ++k)
    if (plan.f_hat[k][0] < ranks - 1e-9 || plan.f_hat[k][0] > ranks + 1e-9) ok = 0;
  if (rank == 0) printf("consumer %s %d\n", ok ? "ok" : "wrong", ranks);
  vexa_finalize(&plan);
  MPI_Finalize();
  return ok ? 0 : 1;
}
