// Whether the plans of all ranks make one operator (see vexa_mpi_check).
#pragma once

#include <mpi.h>

#include "vexa.h"

namespace vexa::detail::mpi {

const char *check(const matvec_plan_complex *plan, MPI_Comm comm);
const char *check(const matvec_plan_double *plan, MPI_Comm comm);

}  // namespace vexa::detail::mpi
