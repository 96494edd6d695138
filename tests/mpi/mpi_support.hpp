// What the MPI suites share: the rank layout, an uneven split of the nodes,
// data that depends only on a global index (so that a rank's plan and the
// serial plan on all nodes see the same values), and errors reduced over
// the ranks so that every rank reaches the same verdict.
#pragma once

#include <fftw3.h>
#include <mpi.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <string>

#include "vexa.h"

namespace vexa::testing::mpi {

// The solver methods the distributed solvers are held to, with and without
// weights and damping.
struct SolverMethod {
  const char *name;
  unsigned flags;
};

constexpr SolverMethod kSolverMethods[] = {
    {"CGNR", SOLVER_CGNR},
    {"CGNR, weights and damping", SOLVER_CGNR | SOLVER_WEIGHTS | SOLVER_DAMPING},
    {"CGNE", SOLVER_CGNE},
    {"CGNE, weights and damping", SOLVER_CGNE | SOLVER_WEIGHTS | SOLVER_DAMPING},
    {"steepest descent, weights", SOLVER_STEEPEST_DESCENT | SOLVER_WEIGHTS},
    {"Landweber with norms, damping", SOLVER_LANDWEBER | SOLVER_LANDWEBER_NORMS | SOLVER_DAMPING},
};

inline int rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

inline int ranks() {
  int p = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &p);
  return p;
}

// The nodes [begin, end) of this rank among M. With more than one rank the
// last one holds none and the others hold shares growing with the rank
// (1 : 2 : 3 ...), so no two ranks hold the same number.
struct Range {
  int begin, end;
  int count() const { return end - begin; }
};

inline Range split(int M, int r = rank(), int p = ranks()) {
  if (p == 1) return {0, M};
  if (r == p - 1) return {M, M};
  const int parts = (p - 1) * p / 2;  // 1 + 2 + ... + (p - 1)
  const auto edge = [&](int q) {
    return static_cast<int>(static_cast<long long>(M) * (q * (q + 1) / 2) / parts);
  };
  return {edge(r), edge(r + 1)};
}

// A uniform value in [0, 1) determined by (stream, index): splitmix64.
inline double uniform(std::uint64_t stream, std::uint64_t index) {
  std::uint64_t z = stream * 0x9E3779B97F4A7C15ULL + index + 0x632BE59BD9B4E019ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

inline double sum_over_ranks(double x) {
  double s = 0.0;
  MPI_Allreduce(&x, &s, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return s;
}

inline double max_over_ranks(double x) {
  double s = 0.0;
  MPI_Allreduce(&x, &s, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return s;
}

// Squared distance and squared norm of two element arrays.
inline void accumulate(const fftw_complex *got, const fftw_complex *want, int n, double &diff,
                       double &norm) {
  for (int i = 0; i < n; ++i) {
    const double re = got[i][0] - want[i][0], im = got[i][1] - want[i][1];
    diff += re * re + im * im;
    norm += want[i][0] * want[i][0] + want[i][1] * want[i][1];
  }
}

inline void accumulate(const double *got, const double *want, int n, double &diff, double &norm) {
  for (int i = 0; i < n; ++i) {
    diff += (got[i] - want[i]) * (got[i] - want[i]);
    norm += want[i] * want[i];
  }
}

// ||got - want|| / ||want|| where every rank holds its own part of both.
template <typename T>
double split_relative_error(const T *got, const T *want, int n) {
  double diff = 0.0, norm = 0.0;
  accumulate(got, want, n, diff, norm);
  return std::sqrt(sum_over_ranks(diff) / sum_over_ranks(norm));
}

// The same for arrays every rank holds whole: the worst rank.
template <typename T>
double replicated_relative_error(const T *got, const T *want, int n) {
  double diff = 0.0, norm = 0.0;
  accumulate(got, want, n, diff, norm);
  return max_over_ranks(std::sqrt(diff / norm));
}

// Runs call() with a die hook that leaves it by a long jump, as a program
// that wants to survive the failure would. True when call() ended in
// vexa_die; its message is then in *message.
inline std::jmp_buf die_escape;
inline std::string die_message;

inline void leave_by_jump(const char *message) {
  die_message = message;
  std::longjmp(die_escape, 1);
}

template <typename Call>
bool dies(Call &&call, std::string *message) {
  die_message.clear();
  vexa_die_hook = leave_by_jump;
  if (setjmp(die_escape) != 0) {
    vexa_die_hook = nullptr;
    *message = die_message;
    return true;
  }
  call();
  vexa_die_hook = nullptr;
  message->clear();
  return false;
}

// Whether every rank saw the same outcome, counted over the ranks.
inline double count_over_ranks(bool value) {
  return sum_over_ranks(value ? 1.0 : 0.0);
}

}  // namespace vexa::testing::mpi
