// The four-step line FFT (see split_line_fft.hpp).
#include "vexa/split_line_fft.hpp"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>

#include "util/memory.hpp"
#include "util/scratch.hpp"
#include "util/thread_pool.hpp"

namespace vexa::detail::core {

namespace {

// Pieces of each step: enough for sixteen threads to share evenly.
constexpr int pieces = 64;

// The divisor of n nearest to sqrt(n) from below.
int middle_factor(int n) {
  int best = 1;
  for (int f = 1; static_cast<long long>(f) * f <= n; ++f)
    if (n % f == 0) best = f;
  return best;
}

// Lines per piece, even (pieces an even number of points apart keep the
// planned arrays' alignment) unless one piece takes every line.
int chunk_of(int lines) {
  int chunk = (lines + pieces - 1) / pieces;
  if (chunk % 2 != 0 && chunk < lines) ++chunk;
  return chunk;
}

// Lines a buffer holds: adjacent columns (rows) whose points fill whole
// cache lines of the grid together (8 complex values: two lines of 64 bytes).
constexpr int block = 8;

// Complex values of one thread's buffer.
template <typename Real>
std::size_t buffer_size(const BasicSplitLineFft<Real> &p) {
  return static_cast<std::size_t>(block) * static_cast<std::size_t>(p.n1 > p.n2 ? p.n1 : p.n2);
}

// One line of `length` contiguous points, planned on scratch arrays (the
// planner may write them) for arrays of any alignment.
template <typename Real>
typename FftwOf<Real>::plan line_plan(int length, bool in_place, int sign, unsigned flags) {
  using complex = typename FftwOf<Real>::complex;
  complex *a = allocate<complex>(static_cast<std::size_t>(length));
  complex *b = in_place ? a : allocate<complex>(static_cast<std::size_t>(length));
  typename FftwOf<Real>::plan plan =
      FftwOf<Real>::dft_1d(length, a, b, sign, flags | FFTW_UNALIGNED);
  if (!in_place) vexa_free(b);
  vexa_free(a);
  return plan;
}

template <typename Real>
void fill_twiddles(Real *table, int count, long long step, int n, int sign) {
  for (int i = 0; i < count; ++i) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>((step * i) % n) / n;
    table[2 * i] = static_cast<Real>(std::cos(angle));
    table[2 * i + 1] = static_cast<Real>(sign * std::sin(angle));
  }
}

}  // namespace

template <typename Real>
bool make_split_line_fft(BasicSplitLineFft<Real> &plan, int n, typename FftwOf<Real>::complex *in,
                         typename FftwOf<Real>::complex *out, int sign, unsigned flags) {
  plan = BasicSplitLineFft<Real>{};
  if (n <= 0 || !in || !out || in == out) return false;
  const int n1 = middle_factor(n);
  if (n1 < 16 || n / n1 < 16) return false;
  plan.n = n;
  plan.n1 = n1;
  plan.n2 = n / n1;
  plan.in = in;
  plan.out = out;
  plan.column_chunk = chunk_of(plan.n2);
  plan.row_chunk = chunk_of(plan.n1);
  plan.column = line_plan<Real>(plan.n1, true, sign, flags);
  plan.row = line_plan<Real>(plan.n2, false, sign, flags);
  if (!plan.column || !plan.row) {
    destroy_split_line_fft(plan);
    return false;
  }
  // a = q n2 + r: w^a = w^(q n2) w^r, q < n1 (a < n), r < n2.
  plan.coarse = allocate<Real>(2 * static_cast<std::size_t>(plan.n1));
  plan.fine = allocate<Real>(2 * static_cast<std::size_t>(plan.n2));
  fill_twiddles(plan.coarse, plan.n1, plan.n2, n, sign);
  fill_twiddles(plan.fine, plan.n2, 1, n, sign);
  return true;
}

template <typename Real>
void execute_split_line_fft(const BasicSplitLineFft<Real> &p, int threads) {
  using Fftw = FftwOf<Real>;
  using complex = typename Fftw::complex;
  const std::size_t slot_size = buffer_size(p);
  const int slots = threads > 1 ? threads : 1;
  RunBlock<complex> buffers(slot_size * static_cast<std::size_t>(slots));
  const std::size_t n2 = static_cast<std::size_t>(p.n2), n1 = static_cast<std::size_t>(p.n1);
  const int column_pieces = (p.n2 + p.column_chunk - 1) / p.column_chunk;
  run_tasks(column_pieces, threads, [&](int piece, int slot) {
    complex *buffer = buffers.data() + slot_size * static_cast<std::size_t>(slot);
    const int end = piece * p.column_chunk + p.column_chunk < p.n2
                        ? piece * p.column_chunk + p.column_chunk
                        : p.n2;
    for (int first = piece * p.column_chunk; first < end; first += block) {
      const int count = end - first < block ? end - first : block;
      // Column first + c at buffer + c n1.
      for (std::size_t j1 = 0; j1 < n1; ++j1) {
        const complex *from = p.in + j1 * n2 + static_cast<std::size_t>(first);
        for (int c = 0; c < count; ++c) {
          buffer[static_cast<std::size_t>(c) * n1 + j1][0] = from[c][0];
          buffer[static_cast<std::size_t>(c) * n1 + j1][1] = from[c][1];
        }
      }
      for (int c = 0; c < count; ++c) {
        complex *column = buffer + static_cast<std::size_t>(c) * n1;
        Fftw::execute_dft(p.column, column, column);
      }
      // Back with the twiddles w^(j2 k1): a = j2 k1 mod n as q n2 + r, one
      // step of j2 < n2 per row k1.
      int q[block], r[block];
      for (int c = 0; c < count; ++c) q[c] = r[c] = 0;
      for (std::size_t k1 = 0; k1 < n1; ++k1) {
        complex *to = p.in + k1 * n2 + static_cast<std::size_t>(first);
        for (int c = 0; c < count; ++c) {
          const Real *cw = p.coarse + 2 * q[c], *fw = p.fine + 2 * r[c];
          const Real wr = cw[0] * fw[0] - cw[1] * fw[1], wi = cw[0] * fw[1] + cw[1] * fw[0];
          const Real *x = buffer[static_cast<std::size_t>(c) * n1 + k1];
          const Real xr = x[0], xi = x[1];
          to[c][0] = xr * wr - xi * wi;
          to[c][1] = xr * wi + xi * wr;
          r[c] += first + c;
          if (r[c] >= p.n2) {
            r[c] -= p.n2;
            if (++q[c] >= p.n1) q[c] -= p.n1;
          }
        }
      }
    }
  });
  const int row_pieces = (p.n1 + p.row_chunk - 1) / p.row_chunk;
  run_tasks(row_pieces, threads, [&](int piece, int slot) {
    complex *buffer = buffers.data() + slot_size * static_cast<std::size_t>(slot);
    const int end =
        piece * p.row_chunk + p.row_chunk < p.n1 ? piece * p.row_chunk + p.row_chunk : p.n1;
    for (int first = piece * p.row_chunk; first < end; first += block) {
      const int count = end - first < block ? end - first : block;
      // Row first + c into buffer + c n2, then X[k1 + n1 k2] = row k1's k2.
      for (int c = 0; c < count; ++c)
        Fftw::execute_dft(p.row, p.in + static_cast<std::size_t>(first + c) * n2,
                          buffer + static_cast<std::size_t>(c) * n2);
      for (std::size_t k2 = 0; k2 < n2; ++k2) {
        complex *to = p.out + k2 * n1 + static_cast<std::size_t>(first);
        for (int c = 0; c < count; ++c) {
          to[c][0] = buffer[static_cast<std::size_t>(c) * n2 + k2][0];
          to[c][1] = buffer[static_cast<std::size_t>(c) * n2 + k2][1];
        }
      }
    }
  });
}

template <typename Real>
void destroy_split_line_fft(BasicSplitLineFft<Real> &plan) {
  for (typename FftwOf<Real>::plan *f : {&plan.column, &plan.row}) {
    if (*f) FftwOf<Real>::destroy(*f);
    *f = nullptr;
  }
  vexa_free(plan.coarse);
  vexa_free(plan.fine);
  plan.coarse = plan.fine = nullptr;
}

#define VEXA_SPLIT_LINE_FFT(Real)                                                                  \
  template bool make_split_line_fft<Real>(BasicSplitLineFft<Real> &, int, FftwOf<Real>::complex *, \
                                          FftwOf<Real>::complex *, int, unsigned);                 \
  template void execute_split_line_fft<Real>(const BasicSplitLineFft<Real> &, int);                \
  template void destroy_split_line_fft<Real>(BasicSplitLineFft<Real> &);
VEXA_SPLIT_LINE_FFT(double)
VEXA_SPLIT_LINE_FFT(float)
#undef VEXA_SPLIT_LINE_FFT

}  // namespace vexa::detail::core
