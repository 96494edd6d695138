// The four-step line FFT (see split_line_fft.hpp).
#include "vexa/split_line_fft.hpp"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>

#include "util/memory.hpp"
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

// Columns j2 ... j2 + count - 1: n1 points each, n2 apart, in place.
fftw_plan column_plan(const SplitLineFft &p, int count, int sign, unsigned flags) {
  fftw_iodim transform{p.n1, p.n2, p.n2};
  fftw_iodim loop{count, 1, 1};
  return fftw_plan_guru_dft(1, &transform, 1, &loop, p.in, p.in, sign, flags);
}

// Rows k1 ... k1 + count - 1: n2 contiguous points each, into out at
// stride n1 (row k1 starts at out + k1).
fftw_plan row_plan(const SplitLineFft &p, int count, int sign, unsigned flags) {
  fftw_iodim transform{p.n2, 1, p.n1};
  fftw_iodim loop{count, p.n2, 1};
  return fftw_plan_guru_dft(1, &transform, 1, &loop, p.in, p.out, sign, flags);
}

void fill_twiddles(double *table, int count, long long step, int n, int sign) {
  for (int i = 0; i < count; ++i) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>((step * i) % n) / n;
    table[2 * i] = std::cos(angle);
    table[2 * i + 1] = sign * std::sin(angle);
  }
}

}  // namespace

bool make_split_line_fft(SplitLineFft &plan, int n, fftw_complex *in, fftw_complex *out, int sign,
                         unsigned flags) {
  plan = SplitLineFft{};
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
  plan.columns = column_plan(plan, plan.column_chunk, sign, flags);
  const int column_rest = plan.n2 % plan.column_chunk;
  if (column_rest) plan.column_tail = column_plan(plan, column_rest, sign, flags);
  plan.rows = row_plan(plan, plan.row_chunk, sign, flags);
  const int row_rest = plan.n1 % plan.row_chunk;
  if (row_rest) plan.row_tail = row_plan(plan, row_rest, sign, flags);
  if (!plan.columns || !plan.rows || (column_rest && !plan.column_tail) ||
      (row_rest && !plan.row_tail)) {
    destroy_split_line_fft(plan);
    return false;
  }
  // a = q n2 + r: w^a = w^(q n2) w^r, q < n1 (a < n), r < n2.
  plan.coarse = allocate<double>(2 * static_cast<std::size_t>(plan.n1));
  plan.fine = allocate<double>(2 * static_cast<std::size_t>(plan.n2));
  fill_twiddles(plan.coarse, plan.n1, plan.n2, n, sign);
  fill_twiddles(plan.fine, plan.n2, 1, n, sign);
  return true;
}

void execute_split_line_fft(const SplitLineFft &p, int threads) {
  const int column_pieces = (p.n2 + p.column_chunk - 1) / p.column_chunk;
  run_tasks(column_pieces, threads, [&](int piece, int) {
    const int first = piece * p.column_chunk;
    const int count = first + p.column_chunk <= p.n2 ? p.column_chunk : p.n2 - first;
    fftw_complex *at = p.in + first;
    fftw_execute_dft(count == p.column_chunk ? p.columns : p.column_tail, at, at);
    // The twiddles of these columns, row by row: a = j2 k1 mod n as
    // q n2 + r, stepped by k1 = step_q n2 + step_r along the row.
    for (int k1 = 1; k1 < p.n1; ++k1) {
      double *row = &p.in[static_cast<std::size_t>(k1) * p.n2][0];
      const long long a0 = static_cast<long long>(first) * k1 % p.n;
      int q = static_cast<int>(a0 / p.n2), r = static_cast<int>(a0 % p.n2);
      const int step_q = k1 / p.n2, step_r = k1 % p.n2;
      for (int j2 = first; j2 < first + count; ++j2) {
        const double *c = p.coarse + 2 * q, *f = p.fine + 2 * r;
        r += step_r;
        q += step_q;
        if (r >= p.n2) {
          r -= p.n2;
          ++q;
        }
        if (q >= p.n1) q -= p.n1;
        const double wr = c[0] * f[0] - c[1] * f[1], wi = c[0] * f[1] + c[1] * f[0];
        const double xr = row[2 * j2], xi = row[2 * j2 + 1];
        row[2 * j2] = xr * wr - xi * wi;
        row[2 * j2 + 1] = xr * wi + xi * wr;
      }
    }
  });
  const int row_pieces = (p.n1 + p.row_chunk - 1) / p.row_chunk;
  run_tasks(row_pieces, threads, [&](int piece, int) {
    const int first = piece * p.row_chunk;
    const int count = first + p.row_chunk <= p.n1 ? p.row_chunk : p.n1 - first;
    fftw_execute_dft(count == p.row_chunk ? p.rows : p.row_tail,
                     p.in + static_cast<std::size_t>(first) * p.n2, p.out + first);
  });
}

void destroy_split_line_fft(SplitLineFft &plan) {
  for (fftw_plan *f : {&plan.columns, &plan.column_tail, &plan.rows, &plan.row_tail}) {
    if (*f) fftw_destroy_plan(*f);
    *f = nullptr;
  }
  vexa_free(plan.coarse);
  vexa_free(plan.fine);
  plan.coarse = plan.fine = nullptr;
}

}  // namespace vexa::detail::core
