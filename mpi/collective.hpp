// The two collectives the companion library is made of: the coefficients of
// one rank copied to all, and an array summed over all ranks in place. Both
// work on the library's element types (fftw_complex, double).
#pragma once

#include <fftw3.h>
#include <mpi.h>

namespace vexa::detail::mpi {

inline MPI_Datatype element_type(const fftw_complex *) {
  return MPI_C_DOUBLE_COMPLEX;
}
inline MPI_Datatype element_type(const double *) {
  return MPI_DOUBLE;
}

template <typename Storage>
void broadcast(Storage *values, int count, int root, MPI_Comm comm) {
  MPI_Bcast(values, count, element_type(values), root, comm);
}

// Complex sums are sums of the real and of the imaginary parts, so the
// complex type with MPI_SUM adds exactly what two double sums would.
template <typename Storage>
void sum_over_ranks(Storage *values, int count, MPI_Comm comm) {
  MPI_Allreduce(MPI_IN_PLACE, values, count, element_type(values), MPI_SUM, comm);
}

inline double sum_over_ranks(double value, MPI_Comm comm) {
  double sum = 0.0;
  MPI_Allreduce(&value, &sum, 1, MPI_DOUBLE, MPI_SUM, comm);
  return sum;
}

}  // namespace vexa::detail::mpi
