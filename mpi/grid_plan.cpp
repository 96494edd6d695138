// The distributed-grid plan: slab layout from FFTW's MPI planner, the
// coefficient rows that go with it, node ownership, check and finalize.
#include <fftw3-mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "coefficient_exchange.hpp"
#include "collective.hpp"
#include "ghost_rows.hpp"
#include "grid_fft.hpp"
#include "util/grid_cell.hpp"
#include "util/memory.hpp"
#include "util/window.hpp"
#include "vexa/slab_engine.hpp"
#include "vexa_mpi.h"

namespace {

using vexa::detail::allocate;
using namespace vexa::detail::mpi;

void trafo_op(void *plan) {
  vexa_mpi_plan_trafo(static_cast<vexa_mpi_plan *>(plan));
}
void adjoint_op(void *plan) {
  vexa_mpi_plan_adjoint(static_cast<vexa_mpi_plan *>(plan));
}

// Coefficient row i0 (frequency k0 = i0 - N0/2) lives on grid row k0 mod n0.
// The rows of a slab are a cyclic run of i0: the non-negative frequencies of
// the slab and, after them cyclically, the negative ones (a slab that
// reaches both ends of the frequency range starts at its first negative
// one; a slab with all rows starts at i0 = 0, the serial order).
bool in_slab(const vexa_mpi_plan *p, int i0) {
  int row = (i0 - p->N[0] / 2) % p->n[0];
  if (row < 0) row += p->n[0];
  return row >= p->slab_start && row < p->slab_start + p->slab_rows;
}

void coefficient_rows(vexa_mpi_plan *p) {
  const int N0 = p->N[0];
  p->coefficient_rows = 0;
  p->coefficient_start = 0;
  for (int i0 = 0; i0 < N0; ++i0) {
    if (!in_slab(p, i0)) continue;
    ++p->coefficient_rows;
    if (!in_slab(p, (i0 + N0 - 1) % N0)) p->coefficient_start = i0;
  }
  if (p->coefficient_rows == N0) p->coefficient_start = 0;
}

// The arguments that make one distributed plan, which every rank must pass
// alike (M, each rank's own node count, is not among them). The sizes are
// read only where d says they exist.
struct PlanArguments {
  static constexpr int count = 10;
  std::uint64_t values[count];

  PlanArguments(int d, const int *N, const int *n, int m, double eps, unsigned fft_flags) {
    const bool dimension = d >= 2 && d <= 3;
    values[0] = bits_of(static_cast<long long>(d));
    for (int t = 0; t < 3; ++t) {
      const bool given = dimension && t < d;
      values[1 + t] = bits_of(static_cast<long long>(given && N ? N[t] : 0));
      values[4 + t] = bits_of(static_cast<long long>(given && n ? n[t] : 0));
    }
    values[7] = bits_of(static_cast<long long>(m));
    values[8] = bits_of(eps);
    values[9] = fft_flags;
  }
};

// The guru init with the window of the serial plans for accuracy eps (> 0),
// or their default window (eps 0).
void init_with_window(vexa_mpi_plan *p, int d, const int *N, int M, const int *n, int m, double eps,
                      unsigned int fft_flags, MPI_Comm comm) {
  // Ranks with other sizes would lay out other slabs and wait in other
  // collectives: all of them stop here instead, before anything is made.
  if (!same_on_every_rank(PlanArguments(d, N, n, m, 0.0, fft_flags).values, comm))
    vexa_die("vexa_mpi_plan_init_guru: the ranks' d, N, n, m or fft_flags differ\n");
  fftw_mpi_init();
  p->d = d;
  p->m = m;
  p->fft_flags = fft_flags;
  p->M_total = M;
  ptrdiff_t sizes[3] = {1, 1, 1};
  for (int t = 0; t < 3; ++t) {
    p->N[t] = t < d ? N[t] : 1;
    p->n[t] = t < d ? n[t] : 1;
    p->b[t] = t < d ? vexa::detail::window_shape(static_cast<double>(n[t]) / N[t]) : 0.0;
    sizes[t] = p->n[t];
  }
  MPI_Comm_dup(comm, &p->comm);
  MPI_Comm_rank(p->comm, &p->rank);
  MPI_Comm_size(p->comm, &p->ranks);

  // The spectrum side of both FFTs is FFTW's transposed layout (see
  // coefficient_exchange.hpp), the grid side its slabs of dimension 0.
  ptrdiff_t rows = 0, start = 0, spectrum_rows = 0, spectrum_start = 0;
  const ptrdiff_t local = fftw_mpi_local_size_transposed(d, sizes, p->comm, &rows, &start,
                                                         &spectrum_rows, &spectrum_start);
  p->slab_start = static_cast<int>(start);
  p->slab_rows = static_cast<int>(rows);
  int mine[2] = {p->slab_start, p->slab_rows};
  int *all = allocate<int>(2 * static_cast<std::size_t>(p->ranks));
  MPI_Allgather(mine, 2, MPI_INT, all, 2, MPI_INT, p->comm);
  // FFTW's slabs are consecutive blocks in rank order, the last ones
  // possibly empty.
  p->slab_starts = allocate<int>(static_cast<std::size_t>(p->ranks) + 1);
  p->slab_starts[0] = 0;
  for (int q = 0; q < p->ranks; ++q) p->slab_starts[q + 1] = p->slab_starts[q] + all[2 * q + 1];
  vexa_free(all);

  coefficient_rows(p);
  p->N_total = p->coefficient_rows * p->N[1] * p->N[2];
  p->ghost_rows = p->slab_rows > 0 ? 2 * m + 1 : 0;

  p->x = allocate<double>(static_cast<std::size_t>(M) * d);
  p->f = allocate<fftw_complex>(static_cast<std::size_t>(M));
  p->f_hat = allocate<fftw_complex>(static_cast<std::size_t>(p->N_total));
  // The engine: a core plan of this rank's nodes with the serial plan's
  // window, whose window step runs on the slab and its ghost rows.
  vexa_plan *engine = allocate<vexa_plan>(1);
  vexa_internal_slab_init(engine, d, p->N, M, p->n, m, eps);
  p->engine = engine;
  p->engine_nodes = allocate<int>(static_cast<std::size_t>(M));
  p->precomputed = 0;
  p->deconv_factors = allocate<double>(static_cast<std::size_t>(p->N[0] + p->N[1] + p->N[2]));
  double *c = p->deconv_factors;
  for (int t = 0; t < d; ++t) {
    vexa_internal_deconvolution_row(engine, t, c);
    c += p->N[t];
  }

  // FFTW's local array, long enough to hold the ghost rows after the slab:
  // the window step walks slab and ghosts as one block of rows.
  const std::size_t row = row_length(p);
  const std::size_t block = static_cast<std::size_t>(p->slab_rows + p->ghost_rows) * row;
  p->grid = allocate<fftw_complex>(std::max(static_cast<std::size_t>(local), block));
  p->ghost = allocate<fftw_complex>(static_cast<std::size_t>(p->ghost_rows) * row);
  plan_ghost_exchange(p);
  plan_coefficient_exchange(p, static_cast<int>(spectrum_rows));
  plan_grid_fft(p);
  p->trafo_op = trafo_op;
  p->adjoint_op = adjoint_op;
}

}  // namespace

extern "C" {

void vexa_mpi_plan_init_guru(vexa_mpi_plan *p, int d, const int *N, int M, const int *n, int m,
                             unsigned int fft_flags, MPI_Comm comm) {
  init_with_window(p, d, N, M, n, m, 0.0, fft_flags, comm);
}

void vexa_mpi_plan_init(vexa_mpi_plan *p, int d, const int *N, int M, MPI_Comm comm) {
  int n[3] = {1, 1, 1};
  for (int t = 0; t < d && t < 3; ++t) n[t] = 2 * vexa_next_power_of_2(N[t]);
  vexa_mpi_plan_init_guru(p, d, N, M, n, 8, FFTW_ESTIMATE, comm);
}

int vexa_mpi_plan_init_eps(vexa_mpi_plan *p, int d, const int *N, int M, double eps,
                           unsigned int fft_flags, MPI_Comm comm) {
  // The choice must be the same everywhere, so it sees the nodes of all
  // ranks; a negative count on any rank makes the request invalid on all.
  // Any other argument that differs between ranks (eps NaN on one of them,
  // another N) makes the request invalid on all, before anything is chosen.
  const bool valid = p != nullptr && N != nullptr && d >= 2 && d <= 3;
  long long counts[3] = {M, M < 0 ? 1 : 0, valid ? 0 : 1}, totals[3] = {0, 0, 0};
  MPI_Allreduce(counts, totals, 3, MPI_LONG_LONG, MPI_SUM, comm);
  const bool same = same_on_every_rank(
      PlanArguments(d, valid ? N : nullptr, nullptr, 0, eps, fft_flags).values, comm);
  if (!same || totals[2] > 0 || totals[1] > 0 || totals[0] > 2147483647LL)
    return VEXA_EPS_INVALID_ARGUMENT;
  // The serial tolerance plan with its window table: the same request to
  // the choice, the same window and fit.
  int m = 0, n[3] = {0, 0, 0};
  const int code = vexa_internal_slab_choose(d, N, static_cast<int>(totals[0]), eps, &m, n);
  if (code != VEXA_EPS_REACHED) return code;
  init_with_window(p, d, N, M, n, m, eps, fft_flags, comm);
  return code;
}

void vexa_mpi_plan_set_threads(vexa_mpi_plan *p, int threads) {
  if (p && p->engine) vexa_set_threads(static_cast<vexa_plan *>(p->engine), threads);
  if (p) set_grid_fft_threads(p, threads);
}

int vexa_mpi_plan_owner(const vexa_mpi_plan *p, const double *x) {
  // The first support row of the node's cell, with the serial plans'
  // periodic reduction of any coordinate (a non-finite one: row of cell 0).
  vexa::detail::GridCell cell;
  vexa::detail::grid_cell(x[0], p->n[0], p->m, cell);
  return owner_of_row(p, cell.start);
}

const char *vexa_mpi_plan_check(vexa_mpi_plan *p) {
  const char *message = nullptr;
  if (p->d != 2 && p->d != 3) return "vexa_mpi_plan: dimension must be 2 or 3";
  if (p->m < 1 || p->m > 31) return "vexa_mpi_plan: cut-off m must lie in 1 ... 31";
  for (int t = 0; t < p->d; ++t) {
    if (p->N[t] % 2 != 0) return "vexa_mpi_plan: bandwidths N must be even";
    if (p->n[t] <= p->N[t]) return "vexa_mpi_plan: oversampling factor too small";
    if (p->n[t] < 2 * p->m + 2) return "vexa_mpi_plan: grid shorter than the window support";
  }
  int outside = 0;
  for (int j = 0; j < p->M_total * p->d; ++j)
    if (!(p->x[j] >= -0.5 && p->x[j] < 0.5)) outside = 1;
  int misplaced = 0;
  for (int j = 0; j < p->M_total && !outside; ++j)
    if (vexa_mpi_plan_owner(p, p->x + static_cast<std::size_t>(j) * p->d) != p->rank) misplaced = 1;
  int flags[2] = {outside, misplaced};
  MPI_Allreduce(MPI_IN_PLACE, flags, 2, MPI_INT, MPI_MAX, p->comm);
  if (flags[0])
    message = "vexa_mpi_plan: a node lies outside [-0.5, 0.5)";
  else if (flags[1])
    message = "vexa_mpi_plan: a node is held by a rank that does not own it";
  return message;
}

// Every released pointer is left null and the communicator MPI_COMM_NULL,
// so a second call releases nothing (and calls no collective).
void vexa_mpi_plan_finalize(vexa_mpi_plan *p) {
  if (p == nullptr) return;
  using vexa::detail::release;
  release_coefficient_exchange(p);
  release_ghost_exchange(p);
  release_grid_fft(p);
  release(p->ghost);
  release(p->grid);
  release(p->engine_nodes);
  if (p->engine) vexa_finalize(static_cast<vexa_plan *>(p->engine));
  release(p->engine);
  p->precomputed = 0;
  release(p->deconv_factors);
  release(p->f_hat);
  release(p->f);
  release(p->x);
  release(p->slab_starts);
  if (p->comm != MPI_COMM_NULL) MPI_Comm_free(&p->comm);
}

}  // extern "C"
