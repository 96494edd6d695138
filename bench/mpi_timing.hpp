// Timing across MPI ranks: a step takes as long as its slowest rank.
#pragma once

#include <mpi.h>

inline double slowest(double seconds) {
  double y = 0.0;
  MPI_Allreduce(&seconds, &y, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return y;
}
