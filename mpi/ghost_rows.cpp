// Ghost rows exchanged in one all-to-all. Rank q reads the rows
// (end_q + i) mod n0, i = 0 ... G-1, where end_q is the end of its slab; a
// row's owner sends it to q (forward) or receives q's partial sums for it
// and adds them (adjoint). Both directions use the same table: per rank the
// counts and offsets of rows sent and received, the slab rows sent in send
// order, and where each ghost row is stored (the ghost array is kept in the
// order the rows arrive, so it is the receive buffer of the forward exchange
// and the send buffer of the adjoint one; only the slab rows sent pass
// through a buffer).
#include "ghost_rows.hpp"

#include <cstddef>
#include <cstring>

#include "util/complex.hpp"
#include "util/memory.hpp"

namespace vexa::detail::mpi {
namespace {

struct Table {
  int *send_counts, *send_offsets, *receive_counts, *receive_offsets, *position_of_ghost;
};

Table table(const vexa_mpi_plan *p) {
  int *e = p->exchange;
  const int r = p->ranks;
  return {e, e + r, e + 2 * r, e + 3 * r, e + 4 * r};
}

int ghost_count(const vexa_mpi_plan *p, int q) {
  return p->slab_starts[q + 1] > p->slab_starts[q] ? 2 * p->m + 1 : 0;
}

int sent_total(const Table &t, int ranks) {
  return ranks == 0 ? 0 : t.send_offsets[ranks - 1] + t.send_counts[ranks - 1];
}

// One row of the grid as an MPI type, so that counts stay in rows.
MPI_Datatype row_type(const vexa_mpi_plan *p) {
  MPI_Datatype type;
  MPI_Type_contiguous(static_cast<int>(2 * row_length(p)), MPI_DOUBLE, &type);
  MPI_Type_commit(&type);
  return type;
}

fftw_complex *slab_row(vexa_mpi_plan *p, int row) {
  return p->grid + static_cast<std::size_t>(row) * row_length(p);
}

}  // namespace

// The slabs cover rows 0 ... n0 - 1 in rank order; the search stops at the
// last rank whatever the row, so it never reads past the table.
int owner_of_row(const vexa_mpi_plan *p, int row) {
  int q = 0;
  while (q + 1 < p->ranks && !(row >= p->slab_starts[q] && row < p->slab_starts[q + 1])) ++q;
  return q;
}

const int *ghost_positions(const vexa_mpi_plan *p) {
  return table(p).position_of_ghost;
}

std::size_t row_length(const vexa_mpi_plan *p) {
  std::size_t length = static_cast<std::size_t>(p->n[1]);
  if (p->d == 3) length *= static_cast<std::size_t>(p->n[2]);
  return length;
}

void plan_ghost_exchange(vexa_mpi_plan *p) {
  const int ranks = p->ranks, me = p->rank, G = p->ghost_rows, n0 = p->n[0];
  p->exchange = allocate<int>(4 * static_cast<std::size_t>(ranks) + static_cast<std::size_t>(G));
  Table t = table(p);
  for (int q = 0; q < ranks; ++q) t.send_counts[q] = t.receive_counts[q] = 0;
  // What this rank sends: the rows of its slab among every rank's ghosts.
  for (int q = 0; q < ranks; ++q)
    for (int i = 0; i < ghost_count(p, q); ++i)
      if (owner_of_row(p, (p->slab_starts[q + 1] + i) % n0) == me) ++t.send_counts[q];
  for (int i = 0; i < G; ++i)
    ++t.receive_counts[owner_of_row(p, (p->slab_start + p->slab_rows + i) % n0)];
  int sent = 0, received = 0;
  for (int q = 0; q < ranks; ++q) {
    t.send_offsets[q] = sent;
    t.receive_offsets[q] = received;
    sent += t.send_counts[q];
    received += t.receive_counts[q];
  }
  p->send_rows = allocate<int>(static_cast<std::size_t>(sent));
  int k = 0;
  for (int q = 0; q < ranks; ++q)
    for (int i = 0; i < ghost_count(p, q); ++i) {
      const int row = (p->slab_starts[q + 1] + i) % n0;
      if (owner_of_row(p, row) == me) p->send_rows[k++] = row - p->slab_start;
    }
  int *filled = allocate<int>(static_cast<std::size_t>(ranks));
  for (int q = 0; q < ranks; ++q) filled[q] = 0;
  for (int i = 0; i < G; ++i) {
    const int o = owner_of_row(p, (p->slab_start + p->slab_rows + i) % n0);
    t.position_of_ghost[i] = t.receive_offsets[o] + filled[o]++;
  }
  vexa_free(filled);
  p->exchange_buffer = allocate<fftw_complex>(static_cast<std::size_t>(sent) * row_length(p));
}

void release_ghost_exchange(vexa_mpi_plan *p) {
  vexa::detail::release(p->exchange_buffer);
  vexa::detail::release(p->send_rows);
  vexa::detail::release(p->exchange);
}

void fill_ghost_rows(vexa_mpi_plan *p) {
  const Table t = table(p);
  const std::size_t L = row_length(p), bytes = L * sizeof(fftw_complex);
  const int sent = sent_total(t, p->ranks);
  fftw_complex *send = p->exchange_buffer;
  for (int k = 0; k < sent; ++k) std::memcpy(send + k * L, slab_row(p, p->send_rows[k]), bytes);
  MPI_Datatype row = row_type(p);
  MPI_Alltoallv(send, t.send_counts, t.send_offsets, row, p->ghost, t.receive_counts,
                t.receive_offsets, row, p->comm);
  MPI_Type_free(&row);
}

void add_ghost_rows(vexa_mpi_plan *p) {
  const Table t = table(p);
  const std::size_t L = row_length(p);
  const int sent = sent_total(t, p->ranks);
  fftw_complex *arriving = p->exchange_buffer;
  MPI_Datatype row = row_type(p);
  MPI_Alltoallv(p->ghost, t.receive_counts, t.receive_offsets, row, arriving, t.send_counts,
                t.send_offsets, row, p->comm);
  MPI_Type_free(&row);
  for (int k = 0; k < sent; ++k) {
    complex *target = as_complex(slab_row(p, p->send_rows[k]));
    const complex *source = as_complex(arriving + k * L);
    for (std::size_t i = 0; i < L; ++i) target[i] += source[i];
  }
}

}  // namespace vexa::detail::mpi
