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

// The reductions of the serial steps over the ranks of comm.
struct SplitSamples {
  MPI_Comm comm;
  double samples(double local_sum) const { return sum_over_ranks(local_sum, comm); }
  template <typename Storage>
  void coefficients(Storage *values, int count) const {
    sum_over_ranks(values, count, comm);
  }
};

// The communicator of every live distributed solver, keyed by the address of
// its record: the step interface takes the record alone. A handful of
// entries, searched linearly; the table is released when it empties, so a
// program that finalizes every solver holds no block of this library.
struct Entry {
  const void *solver;
  MPI_Comm comm;
};

struct Registry {
  Entry *entries = nullptr;
  int count = 0;
  int capacity = 0;
};

Registry registry;

void remember(const void *solver, MPI_Comm comm) {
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
  registry.entries[registry.count++] = {solver, comm};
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

MPI_Comm communicator(const void *solver) {
  return registry.entries[find(solver)].comm;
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

template <typename Plan, typename Header>
void init_advanced(Plan *plan, Header *mv, unsigned int flags, MPI_Comm comm,
                   void (*serial_init)(Plan *, Header *, unsigned int)) {
  if (const char *message = check(mv, comm)) refuse(message);
  const std::uint64_t arguments[1] = {flags};
  if (!same_on_every_rank(arguments, comm)) refuse("vexa_mpi: the ranks' solver flags differ");
  MPI_Comm own;
  MPI_Comm_dup(comm, &own);
  serial_init(plan, mv, flags);
  remember(plan, own);
}

template <typename Plan>
void before_loop(Plan *plan) {
  vexa::detail::solver::Solver(*plan, SplitSamples{communicator(plan)}).before_loop();
}

template <typename Plan>
void step(Plan *plan) {
  vexa::detail::solver::Solver(*plan, SplitSamples{communicator(plan)}).step();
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
