// Row-column FFT of an oversampled grid without the padding's lines (see
// padded_fft.hpp for which lines each pass needs).
#include "vexa/padded_fft.hpp"

#include <cstddef>
#include <cstring>

#include "util/thread_pool.hpp"

namespace vexa::detail::core {

namespace {

// d, held to the array length in a form the compiler sees as a bound.
template <typename Real>
int dims(const BasicPaddedFft<Real> &p) {
  return p.d < 3 ? p.d : 3;
}

template <typename Real>
std::size_t stride_of(const BasicPaddedFft<Real> &p, int t) {
  std::size_t s = 1;
  for (int u = dims(p) - 1; u > t; --u) s *= static_cast<std::size_t>(p.n[u]);
  return s;
}

template <typename Real>
bool padded(const BasicPaddedFft<Real> &p, int s) {
  return p.N[s] < p.n[s];
}

// Whether the pass along dimension t covers only the kept range of
// dimension s: the dimensions not yet transformed (forward) or already
// transformed back (transposed), which are those on the pruned side of t.
template <typename Real>
bool prunes(const BasicPaddedFft<Real> &p, int t, int s) {
  return p.pruned == PrunedPasses::outer ? s > t : s < t;
}

// The dimension of pass `step` (0 first).
template <typename Real>
int dimension_of(const BasicPaddedFft<Real> &p, int step) {
  const bool ascending = (p.pruned == PrunedPasses::outer) != p.transposed;
  return ascending ? step : dims(p) - 1 - step;
}

// Calls visit(offset) with the first element of every corner block of the
// kept ranges of the padded dimensions s, s+1, ... that pass t prunes (2^k
// blocks for k such dimensions, all of one shape).
template <typename Real, typename Visit>
void for_each_corner(const BasicPaddedFft<Real> &p, int t, int s, std::size_t offset,
                     Visit &&visit) {
  while (s < dims(p) && !(prunes(p, t, s) && padded(p, s))) ++s;
  if (s >= dims(p)) {
    visit(offset);
    return;
  }
  const std::size_t high = static_cast<std::size_t>(p.n[s] - p.N[s] / 2) * stride_of(p, s);
  for_each_corner(p, t, s + 1, offset, visit);
  for_each_corner(p, t, s + 1, offset + high, visit);
}

// The guru plan of pass t over one corner block: the dimensions it prunes
// run over their N_s / 2 low positions (a whole dimension when N_s = n_s),
// the others over all n_s. With `outer` >= 0 the outermost loop runs over
// that many lines instead (a piece of the pass).
template <typename Real>
typename FftwOf<Real>::plan plan_pass(const BasicPaddedFft<Real> &p, int t,
                                      typename FftwOf<Real>::complex *source,
                                      typename FftwOf<Real>::complex *target, int sign,
                                      unsigned flags, int outer = -1) {
  using iodim = typename FftwOf<Real>::iodim;
  const int line_stride = static_cast<int>(stride_of(p, t));
  iodim transform{p.n[t], line_stride, line_stride};
  iodim loops[2];
  int rank = 0;
  for (int s = 0; s < dims(p); ++s) {
    if (s == t) continue;
    const int count = prunes(p, t, s) && padded(p, s) ? p.N[s] / 2 : p.n[s];
    const int stride = static_cast<int>(stride_of(p, s));
    loops[rank] = iodim{count, stride, stride};
    if (rank == 0 && outer >= 0) loops[rank].n = outer;
    ++rank;
  }
  return FftwOf<Real>::guru_dft(1, &transform, rank, loops, source, target, sign, flags);
}

// Lines of the outermost loop of pass t and their distance in elements.
template <typename Real>
void outer_loop(const BasicPaddedFft<Real> &p, int t, int &count, std::ptrdiff_t &stride) {
  const int s = t == 0 ? 1 : 0;
  count = prunes(p, t, s) && padded(p, s) ? p.N[s] / 2 : p.n[s];
  stride = static_cast<std::ptrdiff_t>(stride_of(p, s));
}

// Zeros of the forward result on the lines that the first pass (along
// dimension first) skips: out positions with an index in the padding of a
// dimension that pass prunes. Dimensions s, s+1, ... remain.
template <typename Real>
void zero_padding_lines(const BasicPaddedFft<Real> &p, int first, int s, std::size_t offset) {
  bool remaining = false;
  for (int u = s; u < dims(p); ++u) remaining = remaining || (prunes(p, first, u) && padded(p, u));
  if (!remaining) return;
  const std::size_t stride = stride_of(p, s);
  if (!(prunes(p, first, s) && padded(p, s))) {
    for (int i = 0; i < p.n[s]; ++i) zero_padding_lines(p, first, s + 1, offset + i * stride);
    return;
  }
  // Kept positions [0, N/2) and [n - N/2, n); the padding between them.
  const int half = p.N[s] / 2;
  std::memset(p.out + offset + static_cast<std::size_t>(half) * stride, 0,
              sizeof(*p.out) * static_cast<std::size_t>(p.n[s] - p.N[s]) * stride);
  for (int i = 0; i < half; ++i) zero_padding_lines(p, first, s + 1, offset + i * stride);
  for (int i = p.n[s] - half; i < p.n[s]; ++i)
    zero_padding_lines(p, first, s + 1, offset + i * stride);
}

}  // namespace

template <typename Real>
bool make_padded_fft(BasicPaddedFft<Real> &plan, int d, const int *n, const int *N,
                     typename FftwOf<Real>::complex *in, typename FftwOf<Real>::complex *out,
                     int sign, unsigned flags, bool transposed, PrunedPasses pruned, int pieces) {
  plan = BasicPaddedFft<Real>{};
  if (d < 1 || d > 3 || n == nullptr || N == nullptr || in == nullptr || out == nullptr)
    return false;
  for (int t = 0; t < d; ++t)
    if (N[t] < 2 || N[t] % 2 != 0 || n[t] < N[t]) return false;
  plan.d = d;
  for (int t = 0; t < d; ++t) {
    plan.n[t] = n[t];
    plan.N[t] = N[t];
  }
  plan.transposed = transposed;
  plan.in_place = in == out;
  plan.pruned = pruned;
  plan.in = in;
  plan.out = out;
  // The first pass reads in and writes out, the others work in place on out.
  const int first = dimension_of(plan, 0);
  plan.pieces = d >= 2 && pieces > 1 ? pieces : 1;
  for (int t = 0; t < d; ++t) {
    typename FftwOf<Real>::complex *source = t == first ? in : out;
    if (plan.pieces == 1) {
      plan.pass[t] = plan_pass(plan, t, source, out, sign, flags);
      if (plan.pass[t] == nullptr) {
        destroy_padded_fft(plan);
        return false;
      }
      continue;
    }
    // Pieces of an even number of elements apart keep the alignment of the
    // planned arrays.
    int count = 0;
    outer_loop(plan, t, count, plan.stride[t]);
    int chunk = (count + plan.pieces - 1) / plan.pieces;
    if (plan.stride[t] % 2 != 0 && chunk % 2 != 0 && chunk < count) ++chunk;
    plan.chunk[t] = chunk;
    plan.full[t] = count / chunk;
    const int rest = count - plan.full[t] * chunk;
    plan.pass[t] = plan_pass(plan, t, source, out, sign, flags, chunk);
    if (rest > 0) plan.tail[t] = plan_pass(plan, t, source, out, sign, flags, rest);
    if (plan.pass[t] == nullptr || (rest > 0 && plan.tail[t] == nullptr)) {
      destroy_padded_fft(plan);
      return false;
    }
  }
  return true;
}

template <typename Real>
void execute_padded_fft(const BasicPaddedFft<Real> &p) {
  execute_padded_fft(p, 1);
}

template <typename Real>
void execute_padded_fft(const BasicPaddedFft<Real> &p, int threads) {
  for (int step = 0; step < dims(p); ++step) {
    const int t = dimension_of(p, step);
    const bool first = step == 0;
    // In place, the skipped lines of the input are already the zeros.
    if (first && !p.transposed && !p.in_place) zero_padding_lines(p, t, 0, 0);
    std::size_t corners[8];
    int corner_count = 0;
    for_each_corner(p, t, 0, 0, [&](std::size_t offset) { corners[corner_count++] = offset; });
    const int pieces = p.pieces == 1 ? 1 : p.full[t] + (p.tail[t] ? 1 : 0);
    typename FftwOf<Real>::complex *source = first ? p.in : p.out;
    run_tasks(corner_count * pieces, threads, [&](int task, int) {
      const int piece = task % pieces;
      const std::size_t offset = corners[task / pieces] + static_cast<std::size_t>(piece) *
                                                              static_cast<std::size_t>(p.chunk[t]) *
                                                              static_cast<std::size_t>(p.stride[t]);
      const bool whole = p.pieces == 1 || piece < p.full[t];
      FftwOf<Real>::execute_dft(whole ? p.pass[t] : p.tail[t], source + offset, p.out + offset);
    });
  }
}

template <typename Real>
void destroy_padded_fft(BasicPaddedFft<Real> &plan) {
  for (auto &pass : plan.pass) {
    if (pass) FftwOf<Real>::destroy(pass);
    pass = nullptr;
  }
  for (auto &tail : plan.tail) {
    if (tail) FftwOf<Real>::destroy(tail);
    tail = nullptr;
  }
}

#define VEXA_PADDED_FFT_OF(Real)                                                             \
  template bool make_padded_fft<Real>(BasicPaddedFft<Real> &, int, const int *, const int *, \
                                      FftwOf<Real>::complex *, FftwOf<Real>::complex *, int, \
                                      unsigned, bool, PrunedPasses, int);                    \
  template void execute_padded_fft<Real>(const BasicPaddedFft<Real> &);                      \
  template void execute_padded_fft<Real>(const BasicPaddedFft<Real> &, int);                 \
  template void destroy_padded_fft<Real>(BasicPaddedFft<Real> &);
VEXA_PADDED_FFT_OF(double)
VEXA_PADDED_FFT_OF(float)
#undef VEXA_PADDED_FFT_OF

}  // namespace vexa::detail::core
