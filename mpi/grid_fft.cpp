#include "grid_fft.hpp"

#include <fftw3-mpi.h>

#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include "util/memory.hpp"
#include "vexa/slab_engine.hpp"

namespace vexa::detail::mpi {
namespace {

// The line plans of one direction: along dimension 2 (one line, 3-d only),
// dimension 0 (the n2 interleaved lines of one spectrum row) and dimension
// 1 (those of one slab row). Unaligned: they run on every row's address.
struct Lines {
  fftw_plan along_2, along_0, along_1;
};

struct GridFft {
  Lines forward, backward;
  int threads;
  int coefficient_count;   // spectrum rows of this rank that hold coefficients
  int *coefficient_rows;   // which (local row numbers)
  int *coefficient_lines;  // the N0 rows of dimension 0 that hold coefficients
};

GridFft *fft_of(const vexa_mpi_plan *p) {
  return static_cast<GridFft *>(p->grid_fft);
}

inline int wrap(int i, int n) {
  const int r = i % n;
  return r < 0 ? r + n : r;
}

std::size_t depth(const vexa_mpi_plan *p) {
  return p->d == 3 ? static_cast<std::size_t>(p->n[2]) : 1;
}

// `count` interleaved lines of `length` (element stride count, distance 1),
// run at every `step`-th element of plan->grid. FFTW may run a plan on
// another array only with the alignment it was made for: one whose steps
// keep that alignment is made for it (contiguous lines ran faster so here),
// any other, and every plan of interleaved lines (whose aligned variants
// ran slower here), unaligned.
fftw_plan lines(const vexa_mpi_plan *p, int length, int count, std::size_t step, int sign) {
  const bool aligned =
      count == 1 && fftw_alignment_of(reinterpret_cast<double *>(p->grid + step)) ==
                        fftw_alignment_of(reinterpret_cast<double *>(p->grid));
  const unsigned flags = p->fft_flags | (aligned ? 0U : FFTW_UNALIGNED);
  int n[1] = {length};
  return fftw_plan_many_dft(1, n, count, p->grid, nullptr, count, 1, p->grid, nullptr, count, 1,
                            sign, flags);
}

Lines make_lines(const vexa_mpi_plan *p, int sign) {
  const std::size_t n2 = depth(p);
  const int count = static_cast<int>(n2);
  return {p->d == 3 ? lines(p, p->n[2], 1, n2, sign) : nullptr,
          lines(p, p->n[0], count, p->n[0] * n2, sign),
          lines(p, p->n[1], count, p->n[1] * n2, sign)};
}

void destroy(Lines &l) {
  for (fftw_plan *plan : {&l.along_2, &l.along_0, &l.along_1}) {
    if (*plan) fftw_destroy_plan(*plan);
    *plan = nullptr;
  }
}

// task(i) for i < count on the plan's threads, through the core's pool.
template <typename Task>
void run(const vexa_mpi_plan *p, int count, Task &&task) {
  using Callable = std::remove_reference_t<Task>;
  const auto call = [](void *c, int index, int) { (*static_cast<Callable *>(c))(index); };
  vexa_internal_run_tasks(count, fft_of(p)->threads, call, &task);
}

// The spectrum rows that hold coefficients: dimension 2 on their
// coefficient lines, then dimension 0 (forward), or the other way round.
void spectrum_pass(const vexa_mpi_plan *p, const Lines &l, bool forward) {
  const GridFft &f = *fft_of(p);
  const std::size_t n2 = depth(p), plane = static_cast<std::size_t>(p->n[0]) * n2;
  run(p, f.coefficient_count, [&](int task) {
    fftw_complex *row = p->grid + static_cast<std::size_t>(f.coefficient_rows[task]) * plane;
    const auto along_2 = [&] {
      if (!l.along_2) return;
      for (int i0 = 0; i0 < p->N[0]; ++i0) {
        fftw_complex *line = row + static_cast<std::size_t>(f.coefficient_lines[i0]) * n2;
        fftw_execute_dft(l.along_2, line, line);
      }
    };
    if (forward) along_2();
    fftw_execute_dft(l.along_0, row, row);
    if (!forward) along_2();
  });
}

// Dimension 1 on every row of the slab.
void slab_pass(const vexa_mpi_plan *p, const Lines &l) {
  const std::size_t plane = static_cast<std::size_t>(p->n[1]) * depth(p);
  run(p, p->slab_rows, [&](int task) {
    fftw_complex *row = p->grid + static_cast<std::size_t>(task) * plane;
    fftw_execute_dft(l.along_1, row, row);
  });
}

}  // namespace

void plan_grid_fft(vexa_mpi_plan *p) {
  GridFft *f = allocate<GridFft>(1);
  p->grid_fft = f;
  f->threads = 0;
  const int d = p->d, N0 = p->N[0], N1 = p->N[1], n0 = p->n[0], n1 = p->n[1];
  const ptrdiff_t n2 = static_cast<ptrdiff_t>(depth(p));
  ptrdiff_t sizes[3] = {p->n[0], p->n[1], n2}, rows = 0, start = 0, spectrum_rows = 0,
            spectrum_start = 0;
  fftw_mpi_local_size_transposed(d, sizes, p->comm, &rows, &start, &spectrum_rows, &spectrum_start);
  f->coefficient_rows = allocate<int>(static_cast<std::size_t>(N1));
  f->coefficient_lines = allocate<int>(static_cast<std::size_t>(N0));
  f->coefficient_count = 0;
  for (int i1 = 0; i1 < N1; ++i1) {
    const int row = wrap(i1 - N1 / 2, n1) - static_cast<int>(spectrum_start);
    if (row >= 0 && row < spectrum_rows) f->coefficient_rows[f->coefficient_count++] = row;
  }
  for (int i0 = 0; i0 < N0; ++i0) f->coefficient_lines[i0] = wrap(i0 - N0 / 2, n0);
  f->forward = make_lines(p, FFTW_FORWARD);
  f->backward = make_lines(p, FFTW_BACKWARD);
  // An n1 x n0 matrix of 2 n2 doubles per element, split by rows of n1,
  // becomes the n0 x n1 matrix split by rows of n0, and back.
  double *grid = reinterpret_cast<double *>(p->grid);
  const unsigned flags = p->fft_flags & ~FFTW_DESTROY_INPUT;
  p->fft_forward_plan = fftw_mpi_plan_many_transpose(
      n1, n0, 2 * n2, FFTW_MPI_DEFAULT_BLOCK, FFTW_MPI_DEFAULT_BLOCK, grid, grid, p->comm, flags);
  p->fft_backward_plan = fftw_mpi_plan_many_transpose(
      n0, n1, 2 * n2, FFTW_MPI_DEFAULT_BLOCK, FFTW_MPI_DEFAULT_BLOCK, grid, grid, p->comm, flags);
}

void release_grid_fft(vexa_mpi_plan *p) {
  if (p->fft_backward_plan) fftw_destroy_plan(p->fft_backward_plan);
  if (p->fft_forward_plan) fftw_destroy_plan(p->fft_forward_plan);
  p->fft_backward_plan = p->fft_forward_plan = nullptr;
  GridFft *f = fft_of(p);
  if (f == nullptr) return;
  destroy(f->forward);
  destroy(f->backward);
  vexa::detail::release(f->coefficient_rows);
  vexa::detail::release(f->coefficient_lines);
  vexa_free(f);
  p->grid_fft = nullptr;
}

void set_grid_fft_threads(vexa_mpi_plan *p, int threads) {
  if (GridFft *f = fft_of(p)) f->threads = threads < 0 ? 0 : threads;
}

void forward_grid_fft(vexa_mpi_plan *p) {
  spectrum_pass(p, fft_of(p)->forward, true);
  fftw_execute(p->fft_forward_plan);
  slab_pass(p, fft_of(p)->forward);
}

void backward_grid_fft(vexa_mpi_plan *p) {
  slab_pass(p, fft_of(p)->backward);
  fftw_execute(p->fft_backward_plan);
  spectrum_pass(p, fft_of(p)->backward, false);
}

}  // namespace vexa::detail::mpi
