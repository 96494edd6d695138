// Row-column FFT of an oversampled grid without the padding's lines (see
// padded_fft.hpp for which lines each pass needs).
#include "vexa/padded_fft.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vexa::detail::core {

namespace {

std::size_t stride_of(const PaddedFft &p, int t) {
  std::size_t s = 1;
  for (int u = std::min(p.d, 3) - 1; u > t; --u) s *= static_cast<std::size_t>(p.n[u]);
  return s;
}

// Calls visit(offset) with the first element of every corner block of the
// kept ranges of dimensions s .. t-1 (2^t blocks, all of one shape).
template <typename Visit>
void for_each_corner(const PaddedFft &p, int t, int s, std::size_t offset, Visit &&visit) {
  if (s >= t || s >= 2) {
    visit(offset);
    return;
  }
  const std::size_t stride = stride_of(p, s);
  for_each_corner(p, t, s + 1, offset, visit);
  if (p.N[s] < p.n[s])
    for_each_corner(p, t, s + 1, offset + static_cast<std::size_t>(p.n[s] - p.N[s] / 2) * stride,
                    visit);
}

// The guru plan of pass t over one corner block: dimensions s < t run over
// their N_s / 2 low positions (a whole dimension when N_s = n_s), the
// others over all n_s.
fftw_plan plan_pass(const PaddedFft &p, int t, fftw_complex *source, fftw_complex *target,
                    int sign, unsigned flags) {
  const int line_stride = static_cast<int>(stride_of(p, t));
  fftw_iodim transform{p.n[t], line_stride, line_stride};
  fftw_iodim loops[2];
  int rank = 0;
  for (int s = 0; s < p.d; ++s) {
    if (s == t) continue;
    const int count = s < t && p.N[s] < p.n[s] ? p.N[s] / 2 : p.n[s];
    const int stride = static_cast<int>(stride_of(p, s));
    loops[rank++] = fftw_iodim{count, stride, stride};
  }
  return fftw_plan_guru_dft(1, &transform, rank, loops, source, target, sign, flags);
}

// Zeros of the forward result on the lines that the first pass skips: out
// positions with some index s < d-1 in the padding.
void zero_padding_lines(const PaddedFft &p, int s, std::size_t offset) {
  if (s >= p.d - 1 || s >= 2) return;
  // Kept positions [0, N/2) and [n - N/2, n); the padding between them.
  const std::size_t stride = stride_of(p, s);
  const int half = p.N[s] / 2;
  if (p.n[s] > p.N[s])
    std::memset(p.out + offset + static_cast<std::size_t>(half) * stride, 0,
                sizeof(fftw_complex) * static_cast<std::size_t>(p.n[s] - p.N[s]) * stride);
  for (int i = 0; i < half; ++i) zero_padding_lines(p, s + 1, offset + i * stride);
  for (int i = p.n[s] - half; i < p.n[s]; ++i) zero_padding_lines(p, s + 1, offset + i * stride);
}

}  // namespace

bool make_padded_fft(PaddedFft &plan, int d, const int *n, const int *N, fftw_complex *in,
                     fftw_complex *out, int sign, unsigned flags, bool transposed) {
  plan = PaddedFft{};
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
  plan.in = in;
  plan.out = out;
  // The first pass reads in and writes out, the others work in place on out.
  const int first = transposed ? 0 : d - 1;
  for (int t = 0; t < d; ++t) {
    plan.pass[t] = plan_pass(plan, t, t == first ? in : out, out, sign, flags);
    if (plan.pass[t] == nullptr) {
      destroy_padded_fft(plan);
      return false;
    }
  }
  return true;
}

void execute_padded_fft(const PaddedFft &p) {
  const int d = p.d;
  for (int step = 0; step < d; ++step) {
    const int t = p.transposed ? step : d - 1 - step;
    const bool first = step == 0;
    if (first && !p.transposed && !p.in_place) zero_padding_lines(p, 0, 0);
    for_each_corner(p, t, 0, 0, [&](std::size_t offset) {
      fftw_execute_dft(p.pass[t], (first ? p.in : p.out) + offset, p.out + offset);
    });
  }
}

void destroy_padded_fft(PaddedFft &plan) {
  for (fftw_plan &pass : plan.pass) {
    if (pass) fftw_destroy_plan(pass);
    pass = nullptr;
  }
}

}  // namespace vexa::detail::core
