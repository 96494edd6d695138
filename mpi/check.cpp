// Do the ranks' plans make one operator? The header shows the coefficient
// count and the two operations, so that is what is compared. An operation is
// identified across processes by the object it lives in (file name) and its
// offset from the object's load address: under address-space randomisation
// the same routine has a different address in every process, but the same
// offset. Every rank contributes its values to one reduction (agree), so
// every rank reaches the same verdict.
#include "check.hpp"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

#include "collective.hpp"
#include "vexa_mpi.h"

namespace vexa::detail::mpi {
namespace {

using Operation = void (*)(void *);

// FNV-1a over the file name without its directory, so that the same library
// installed under different prefixes on different hosts still matches.
std::uint64_t name_hash(const char *path) {
  const char *slash = std::strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  std::uint64_t h = 1469598103934665603ULL;
  for (const char *c = name; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ULL;
  return h;
}

struct Identity {
  std::uint64_t object;
  std::uint64_t offset;
};

Identity identify(Operation op) {
  const auto address = reinterpret_cast<std::uintptr_t>(op);
  if (op == nullptr) return {0, 0};
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(address), &info) != 0 && info.dli_fname != nullptr)
    return {name_hash(info.dli_fname), address - reinterpret_cast<std::uintptr_t>(info.dli_fbase)};
  // Not in a loaded object that the dynamic linker knows: only the address
  // itself is left, which is the same everywhere in a non-relocated program.
  return {1, address};
}

enum : std::uint64_t { complex_plan = 1, real_plan = 2 };

template <typename Header>
const char *check_header(const Header *plan, std::uint64_t element, MPI_Comm comm) {
  const Identity trafo = identify(plan->trafo_op), adjoint = identify(plan->adjoint_op);
  constexpr int count = 6;
  const std::uint64_t mine[count] = {
      element,        trafo.object,
      trafo.offset,   adjoint.object,
      adjoint.offset, static_cast<std::uint64_t>(static_cast<std::int64_t>(plan->N_total))};
  bool same[count];
  agree(mine, same, comm);
  if (!(same[0] && same[1] && same[2] && same[3] && same[4]))
    return "vexa_mpi: the ranks hold plans of different kinds (trafo_op, adjoint_op or element "
           "type differ)";
  if (!same[5]) return "vexa_mpi: the ranks' plans differ in N_total";
  return nullptr;
}

}  // namespace

const char *check(const matvec_plan_complex *plan, MPI_Comm comm) {
  return check_header(plan, complex_plan, comm);
}

const char *check(const matvec_plan_double *plan, MPI_Comm comm) {
  return check_header(plan, real_plan, comm);
}

}  // namespace vexa::detail::mpi

extern "C" {

const char *vexa_mpi_check(matvec_plan_complex *plan, MPI_Comm comm) {
  return vexa::detail::mpi::check(plan, comm);
}

const char *vexa_mpi_check_double(matvec_plan_double *plan, MPI_Comm comm) {
  return vexa::detail::mpi::check(plan, comm);
}

}  // extern "C"
