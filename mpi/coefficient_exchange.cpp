// One all-to-all of the coefficients between the caller's rows of dimension
// 0 and the transposed spectrum. Every rank knows every rank's coefficient
// rows and spectrum rows, so both sides walk the same order without a
// message about it: the elements for rank q are, for each coefficient row of
// the sender (in its order), the coefficient columns i1 whose spectrum row
// (i1 - N1/2 mod n1) rank q holds (increasing), each with its N2 values.
#include "coefficient_exchange.hpp"

#include <cstddef>
#include <cstring>

#include "util/complex.hpp"
#include "util/memory.hpp"

namespace vexa::detail::mpi {
namespace {

struct Exchange {
  int *spectrum_starts;     // ranks + 1: rank q holds spectrum rows [s_q, s_q+1) of dim 1
  int *coefficient_starts;  // per rank: its coefficient_start
  int *coefficient_rows;    // per rank: its coefficient_rows
  int *columns;             // the N1 columns i1, grouped by the rank that holds them
  int *column_starts;       // ranks + 1: rank q's columns are columns[c_q ... c_q+1)
  int *coefficient_counts, *coefficient_offsets;  // elements on this rank's coefficient side
  int *spectrum_counts, *spectrum_offsets;        // elements on this rank's spectrum side
  int *integers;                                  // the block all of the above live in
  fftw_complex *coefficient_side;                 // N_total elements, in exchange order
  fftw_complex *spectrum_side;                    // this rank's spectrum share, in exchange order
};

Exchange *exchange_of(const vexa_mpi_plan *p) {
  return static_cast<Exchange *>(p->coefficient_exchange);
}

inline int wrap(int i, int n) {
  const int r = i % n;
  return r < 0 ? r + n : r;
}

// Elements of one coefficient column (i0, i1): N2 in 3-d, 1 in 2-d.
int depth(const vexa_mpi_plan *p) {
  return p->d == 3 ? p->N[2] : 1;
}

// visit(element of the spectrum side, element of plan->grid, factor) once
// for every element of this rank's spectrum side; the factor is
// prod_t 1/phi_hat_t(k_t), multiplied in the order t = 0, 1, 2. A sender's
// elements are its rows by this rank's columns, and the columns are the
// grid's outer index: the walk takes them in tiles of rows, so that it
// writes the grid a tile's rows at a time instead of one element per column
// (each element is computed alone, so the order changes no bit).
template <typename Visit>
void for_each_spectrum_element(const vexa_mpi_plan *p, Visit visit) {
  constexpr int tile = 16;
  const Exchange &e = *exchange_of(p);
  const int N0 = p->N[0], N1 = p->N[1], N2 = depth(p), n0 = p->n[0], n1 = p->n[1];
  const int n2 = p->d == 3 ? p->n[2] : 1, me = p->rank;
  const int first = e.column_starts[me], columns = e.column_starts[me + 1] - first;
  const double *c0 = p->deconv_factors, *c1 = c0 + N0, *c2 = c1 + N1;
  for (int q = 0; q < p->ranks; ++q) {
    const int rows = e.coefficient_rows[q];
    for (int r0 = 0; r0 < rows; r0 += tile)
      for (int c = 0; c < columns; ++c) {
        const int i1 = e.columns[first + c];
        const std::size_t j1 =
            static_cast<std::size_t>(wrap(i1 - N1 / 2, n1) - e.spectrum_starts[me]);
        for (int r = r0; r < rows && r < r0 + tile; ++r) {
          const int i0 = (e.coefficient_starts[q] + r) % N0;
          const std::size_t line = (j1 * n0 + static_cast<std::size_t>(wrap(i0 - N0 / 2, n0))) *
                                   static_cast<std::size_t>(n2);
          std::size_t k = static_cast<std::size_t>(e.spectrum_offsets[q]) +
                          (static_cast<std::size_t>(r) * columns + c) * N2;
          const double c01 = c0[i0] * c1[i1];
          if (p->d == 2) {
            visit(k, line, c01);
            continue;
          }
          for (int i2 = 0; i2 < N2; ++i2) visit(k++, line + wrap(i2 - N2 / 2, n2), c01 * c2[i2]);
        }
      }
  }
}

// visit(element of the coefficient side, element of f_hat, count) for each
// run of count elements contiguous on both sides: consecutive columns of one
// holder (at most two runs per row, one per sign of k1).
template <typename Visit>
void for_each_coefficient_run(const vexa_mpi_plan *p, Visit visit) {
  const Exchange &e = *exchange_of(p);
  const std::size_t N1 = static_cast<std::size_t>(p->N[1]), N2 = static_cast<std::size_t>(depth(p));
  std::size_t k = 0;
  for (int q = 0; q < p->ranks; ++q)
    for (int r = 0; r < p->coefficient_rows; ++r)
      for (int c = e.column_starts[q]; c < e.column_starts[q + 1];) {
        int end = c + 1;
        while (end < e.column_starts[q + 1] && e.columns[end] == e.columns[end - 1] + 1) ++end;
        const std::size_t count = static_cast<std::size_t>(end - c) * N2;
        visit(k, (static_cast<std::size_t>(r) * N1 + static_cast<std::size_t>(e.columns[c])) * N2,
              count);
        k += count;
        c = end;
      }
}

}  // namespace

void plan_coefficient_exchange(vexa_mpi_plan *p, int spectrum_rows) {
  const int ranks = p->ranks, N1 = p->N[1], n1 = p->n[1];
  const std::size_t R = static_cast<std::size_t>(ranks);
  Exchange *e = allocate<Exchange>(1);
  p->coefficient_exchange = e;
  e->integers = allocate<int>(8 * R + 2 + static_cast<std::size_t>(N1));
  int *next = e->integers;
  const auto take = [&next](std::size_t count) {
    int *block = next;
    next += count;
    return block;
  };
  e->spectrum_starts = take(R + 1);
  e->coefficient_starts = take(R);
  e->coefficient_rows = take(R);
  e->columns = take(static_cast<std::size_t>(N1));
  e->column_starts = take(R + 1);
  e->coefficient_counts = take(R);
  e->coefficient_offsets = take(R);
  e->spectrum_counts = take(R);
  e->spectrum_offsets = take(R);

  int *all = allocate<int>(3 * R);
  const int mine[3] = {spectrum_rows, p->coefficient_start, p->coefficient_rows};
  MPI_Allgather(mine, 3, MPI_INT, all, 3, MPI_INT, p->comm);
  // FFTW's spectrum rows are consecutive blocks in rank order, as its slabs.
  e->spectrum_starts[0] = 0;
  for (int q = 0; q < ranks; ++q) {
    e->spectrum_starts[q + 1] = e->spectrum_starts[q] + all[3 * q];
    e->coefficient_starts[q] = all[3 * q + 1];
    e->coefficient_rows[q] = all[3 * q + 2];
  }
  vexa_free(all);

  // Columns by holder: rank q holds column i1 when its spectrum rows hold
  // i1 - N1/2 mod n1. Within one holder the columns stay increasing.
  int placed = 0;
  for (int q = 0; q < ranks; ++q) {
    e->column_starts[q] = placed;
    for (int i1 = 0; i1 < N1; ++i1) {
      const int row = wrap(i1 - N1 / 2, n1);
      if (row >= e->spectrum_starts[q] && row < e->spectrum_starts[q + 1])
        e->columns[placed++] = i1;
    }
  }
  e->column_starts[ranks] = placed;

  const int N2 = depth(p), me = p->rank;
  int sent = 0, received = 0;
  for (int q = 0; q < ranks; ++q) {
    e->coefficient_offsets[q] = sent;
    e->coefficient_counts[q] =
        p->coefficient_rows * (e->column_starts[q + 1] - e->column_starts[q]) * N2;
    sent += e->coefficient_counts[q];
    e->spectrum_offsets[q] = received;
    e->spectrum_counts[q] =
        e->coefficient_rows[q] * (e->column_starts[me + 1] - e->column_starts[me]) * N2;
    received += e->spectrum_counts[q];
  }
  e->coefficient_side = allocate<fftw_complex>(static_cast<std::size_t>(sent));
  e->spectrum_side = allocate<fftw_complex>(static_cast<std::size_t>(received));
}

void release_coefficient_exchange(vexa_mpi_plan *p) {
  Exchange *e = exchange_of(p);
  if (e == nullptr) return;
  vexa::detail::release(e->spectrum_side);
  vexa::detail::release(e->coefficient_side);
  vexa::detail::release(e->integers);
  vexa_free(e);
  p->coefficient_exchange = nullptr;
}

void spread_coefficients(vexa_mpi_plan *p) {
  Exchange &e = *exchange_of(p);
  const complex *f_hat = as_complex(p->f_hat);
  complex *outgoing = as_complex(e.coefficient_side);
  for_each_coefficient_run(p, [&](std::size_t k, std::size_t c, std::size_t count) {
    std::memcpy(outgoing + k, f_hat + c, sizeof(complex) * count);
  });
  MPI_Alltoallv(e.coefficient_side, e.coefficient_counts, e.coefficient_offsets,
                MPI_C_DOUBLE_COMPLEX, e.spectrum_side, e.spectrum_counts, e.spectrum_offsets,
                MPI_C_DOUBLE_COMPLEX, p->comm);
  const std::size_t rows =
      static_cast<std::size_t>(e.spectrum_starts[p->rank + 1] - e.spectrum_starts[p->rank]);
  const std::size_t plane = static_cast<std::size_t>(p->n[0]) * (p->d == 3 ? p->n[2] : 1);
  std::memset(p->grid, 0, sizeof(fftw_complex) * rows * plane);
  complex *grid = as_complex(p->grid);
  const complex *arrived = as_complex(e.spectrum_side);
  for_each_spectrum_element(
      p, [&](std::size_t k, std::size_t g, double factor) { grid[g] = factor * arrived[k]; });
}

void gather_coefficients(vexa_mpi_plan *p) {
  Exchange &e = *exchange_of(p);
  const complex *grid = as_complex(p->grid);
  complex *outgoing = as_complex(e.spectrum_side);
  for_each_spectrum_element(
      p, [&](std::size_t k, std::size_t g, double factor) { outgoing[k] = factor * grid[g]; });
  MPI_Alltoallv(e.spectrum_side, e.spectrum_counts, e.spectrum_offsets, MPI_C_DOUBLE_COMPLEX,
                e.coefficient_side, e.coefficient_counts, e.coefficient_offsets,
                MPI_C_DOUBLE_COMPLEX, p->comm);
  complex *f_hat = as_complex(p->f_hat);
  const complex *arrived = as_complex(e.coefficient_side);
  for_each_coefficient_run(p, [&](std::size_t k, std::size_t c, std::size_t count) {
    std::memcpy(f_hat + c, arrived + k, sizeof(complex) * count);
  });
}

}  // namespace vexa::detail::mpi
