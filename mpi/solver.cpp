// Distributed solvers: the serial solver's steps with the sums over samples
// and the adjoint's output summed over the ranks. Allocation and release are
// the serial solver's own (each rank sizes its sample vectors by its own
// M_total); what is added is the communicator, kept per solver record.
#include <mpi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "check.hpp"
#include "collective.hpp"
#include "solver/solver_steps.hpp"
#include "util/memory.hpp"
#include "vexa_mpi.h"

namespace {

using namespace vexa::detail::mpi;

// The reductions of the serial steps over the ranks of comm: samples split
// and coefficients replicated (the plans of vexa_mpi_solver_init_advanced_*)
// or split as well (the distributed grid's plan).
struct SplitSamples {
  MPI_Comm comm;
  double samples(double local_sum) const { return sum_over_ranks(local_sum, comm); }
  template <typename Storage>
  void coefficients(Storage *values, int count) const {
    sum_over_ranks(values, count, comm);
  }
  double coefficient_sums(double local_sum) const { return local_sum; }
};

struct SplitBoth {
  MPI_Comm comm;
  double samples(double local_sum) const { return sum_over_ranks(local_sum, comm); }
  template <typename Storage>
  void coefficients(Storage *, int) const {}
  double coefficient_sums(double local_sum) const { return sum_over_ranks(local_sum, comm); }
};

// The communicator of every live distributed solver, keyed by the address of
// its record: the step interface takes the record alone. A handful of
// entries, searched linearly; the table is released when it empties, so a
// program that finalizes every solver holds no block of this library.
struct Entry {
  const void *solver;
  MPI_Comm comm;
  bool split_coefficients;
};

struct Registry {
  Entry *entries = nullptr;
  int count = 0;
  int capacity = 0;
};

Registry registry;

void remember(const void *solver, MPI_Comm comm, bool split_coefficients) {
  if (registry.count == registry.capacity) {
    const int capacity = registry.capacity == 0 ? 4 : 2 * registry.capacity;
    Entry *grown = vexa::detail::allocate<Entry>(static_cast<std::size_t>(capacity));
    if (registry.count > 0)
      std::memcpy(grown, registry.entries,
                  sizeof(Entry) * static_cast<std::size_t>(registry.count));
    vexa_free(registry.entries);
    registry.entries = grown;
    registry.capacity = capacity;
  }
  registry.entries[registry.count++] = {solver, comm, split_coefficients};
}

// The entry of a live solver, or -1.
int entry_of(const void *solver) {
  for (int i = 0; i < registry.count; ++i)
    if (registry.entries[i].solver == solver) return i;
  return -1;
}

int find(const void *solver) {
  const int i = entry_of(solver);
  if (i < 0) vexa_die("vexa_mpi: solver record not initialised by vexa_mpi_solver_init_advanced\n");
  return i;
}

const Entry &entry(const void *solver) {
  return registry.entries[find(solver)];
}

// False for a record that is not live (finalized already).
bool forget(const void *solver) {
  const int i = entry_of(solver);
  if (i < 0) return false;
  MPI_Comm_free(&registry.entries[i].comm);
  registry.entries[i] = registry.entries[--registry.count];
  if (registry.count == 0) {
    vexa_free(registry.entries);
    registry = Registry{};
  }
  return true;
}

// Every rank sees the same verdict, so either all ranks stop here or none.
void refuse(const char *message) {
  static char line[256];
  std::snprintf(line, sizeof line, "%s\n", message);
  if (vexa_die_hook == nullptr) {
    std::fputs(line, stderr);
    std::fflush(stderr);
  }
  vexa_die(line);
}

// The serial init with the communicator remembered, once every rank passed
// the same flags.
template <typename Plan, typename Header>
void start(Plan *plan, Header *mv, unsigned int flags, MPI_Comm comm,
           void (*serial_init)(Plan *, Header *, unsigned int), bool split_coefficients) {
  const std::uint64_t arguments[1] = {flags};
  if (!same_on_every_rank(arguments, comm)) refuse("vexa_mpi: the ranks' solver flags differ");
  MPI_Comm own;
  MPI_Comm_dup(comm, &own);
  serial_init(plan, mv, flags);
  remember(plan, own, split_coefficients);
}

template <typename Plan, typename Header>
void init_advanced(Plan *plan, Header *mv, unsigned int flags, MPI_Comm comm,
                   void (*serial_init)(Plan *, Header *, unsigned int)) {
  if (const char *message = check(mv, comm)) refuse(message);
  start(plan, mv, flags, comm, serial_init, false);
}

// The solver of the distributed grid's plan, whose header the serial
// solver drives like any other plan's: the plan's own adjoint gives each
// rank the complete sums of its coefficients, so only the norms are summed.
void start(solver_plan_complex *plan, vexa_mpi_plan *grid, unsigned int flags) {
  auto *header = reinterpret_cast<matvec_plan_complex *>(grid);
  start(plan, header, flags, grid->comm, solver_init_advanced_complex, true);
}

template <typename Plan>
void before_loop(Plan *plan) {
  const Entry &e = entry(plan);
  if (e.split_coefficients)
    vexa::detail::solver::Solver(*plan, SplitBoth{e.comm}).before_loop();
  else
    vexa::detail::solver::Solver(*plan, SplitSamples{e.comm}).before_loop();
}

template <typename Plan>
void step(Plan *plan) {
  const Entry &e = entry(plan);
  if (e.split_coefficients)
    vexa::detail::solver::Solver(*plan, SplitBoth{e.comm}).step();
  else
    vexa::detail::solver::Solver(*plan, SplitSamples{e.comm}).step();
}

// A second call finds the record forgotten and does nothing, as the serial
// finalize does.
template <typename Plan>
void finalize(Plan *plan, void (*serial_finalize)(Plan *)) {
  if (forget(plan)) serial_finalize(plan);
}

}  // namespace

extern "C" {

void vexa_mpi_solver_init_advanced_complex(solver_plan_complex *plan, matvec_plan_complex *mv,
                                           unsigned int flags, MPI_Comm comm) {
  init_advanced(plan, mv, flags, comm, solver_init_advanced_complex);
}

void vexa_mpi_solver_init_grid_complex(solver_plan_complex *plan, vexa_mpi_plan *grid,
                                       unsigned int flags) {
  start(plan, grid, flags);
}

void vexa_mpi_solver_before_loop_complex(solver_plan_complex *plan) {
  before_loop(plan);
}

void vexa_mpi_solver_loop_one_step_complex(solver_plan_complex *plan) {
  step(plan);
}

void vexa_mpi_solver_finalize_complex(solver_plan_complex *plan) {
  finalize(plan, solver_finalize_complex);
}

void vexa_mpi_solver_init_advanced_double(solver_plan_double *plan, matvec_plan_double *mv,
                                          unsigned int flags, MPI_Comm comm) {
  init_advanced(plan, mv, flags, comm, solver_init_advanced_double);
}

void vexa_mpi_solver_before_loop_double(solver_plan_double *plan) {
  before_loop(plan);
}

void vexa_mpi_solver_loop_one_step_double(solver_plan_double *plan) {
  step(plan);
}

void vexa_mpi_solver_finalize_double(solver_plan_double *plan) {
  finalize(plan, solver_finalize_double);
}

}  // extern "C"
