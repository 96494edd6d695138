// The collectives the companion library is made of: the coefficients of
// one rank copied to all, an array summed over all ranks in place (both on
// the library's element types, fftw_complex and double), and the test that
// every rank passed the same values.
#pragma once

#include <fftw3.h>
#include <mpi.h>

#include <cstdint>
#include <cstring>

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

// Whether each of Count values is the same on every rank, as every rank
// sees it: the minimum of v and of ~v in one reduction (~min(~v) is the
// maximum), so a rank that differs makes all of them stop, and none waits in
// a later collective for one that gave up.
template <int Count>
void agree(const std::uint64_t (&values)[Count], bool (&same)[Count], MPI_Comm comm) {
  std::uint64_t send[2 * Count], low[2 * Count];
  for (int i = 0; i < Count; ++i) {
    send[i] = values[i];
    send[Count + i] = ~values[i];
  }
  MPI_Allreduce(send, low, 2 * Count, MPI_UINT64_T, MPI_MIN, comm);
  for (int i = 0; i < Count; ++i) same[i] = low[i] == ~low[Count + i];
}

template <int Count>
bool same_on_every_rank(const std::uint64_t (&values)[Count], MPI_Comm comm) {
  bool same[Count];
  agree(values, same, comm);
  for (bool s : same)
    if (!s) return false;
  return true;
}

// The bits of a double, so that NaN on one rank and a number on another (or
// two different NaNs) count as different.
inline std::uint64_t bits_of(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline std::uint64_t bits_of(long long value) {
  return static_cast<std::uint64_t>(value);
}

}  // namespace vexa::detail::mpi
