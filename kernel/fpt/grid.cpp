// The Chebyshev grids of the cascade: twiddles, DFT plans on private buffers,
// and the transforms between Chebyshev coefficients and grid values.
#include "fpt/grid.hpp"

#include <cmath>
#include <cstddef>

#include "util/memory.hpp"
#include "vexa.h"

namespace vexa::detail::fpt {

namespace {

// Both plans act on two sequences of length L stored one after the other.
// Power-of-two lengths up to N are single codelets or short radix chains,
// for which FFTW's estimate is as fast as measuring and costs no set-up.
fftw_plan make_grid_plan(int length, complex *in, complex *out, int sign) {
  return fftw_plan_many_dft(1, &length, 2, reinterpret_cast<fftw_complex *>(in), nullptr, 1, length,
                            reinterpret_cast<fftw_complex *>(out), nullptr, 1, length, sign,
                            FFTW_ESTIMATE);
}

// Complex products written out in real arithmetic: std::complex's operator*
// guards against NaN results with a library call, which keeps these loops
// from vectorising.
inline complex times(complex w, complex z) {
  return {w.real() * z.real() - w.imag() * z.imag(), w.real() * z.imag() + w.imag() * z.real()};
}
inline complex times_conj(complex w, complex z) {
  return {w.real() * z.real() + w.imag() * z.imag(), w.real() * z.imag() - w.imag() * z.real()};
}

// V_k = conj(w_k) (X_k - i X_{L-k}) for one sequence X of `count` entries
// (zero beyond), count <= L/2 or count = L; V_0 = X_0, doubled on request.
// The pair k, L-k shares w: V_{L-k} = w_k (X_k + i X_{L-k}), and
// V_{L/2} = conj(w_{L/2}) (X_{L/2} - i X_{L/2}).
void spectrum_of(complex *V, const complex *X, int count, int L, const complex *w,
                 bool double_first) {
  V[0] = double_first ? 2.0 * X[0] : X[0];
  const int half = L / 2;
  if (count == L) {
    for (int k = 1; k < half; ++k) {
      const complex a = X[k], b = X[L - k];
      // -i b = (b.im, -b.re), +i b = (-b.im, b.re)
      V[k] = times_conj(w[k], complex(a.real() + b.imag(), a.imag() - b.real()));
      V[L - k] = times(w[k], complex(a.real() - b.imag(), a.imag() + b.real()));
    }
    const complex c = X[half];
    V[half] = times_conj(w[half], complex(c.real() + c.imag(), c.imag() - c.real()));
    return;
  }
  for (int k = 1; k < count; ++k) V[k] = times_conj(w[k], X[k]);
  for (int k = count; k <= L - count; ++k) V[k] = 0.0;
  // -i conj(w_k) X_{L-k}
  for (int k = L - count + 1; k < L; ++k) {
    const complex z = times_conj(w[k], X[L - k]);
    V[k] = complex(z.imag(), -z.real());
  }
}

}  // namespace

void create_grids(ChebyshevGrids &g, int count) {
  g = ChebyshevGrids{};
  g.count = count;
  if (count <= 0) return;
  const int longest = grid_length(count - 1);
  const std::size_t levels = static_cast<std::size_t>(count);
  const std::size_t total = 4 * ((std::size_t{1} << count) - 1);
  g.twiddles = allocate<complex>(total);
  g.stabilised = allocate<complex>(2 * total);
  g.stabilised_used = allocate<bool>(levels);
  g.spectrum = allocate<complex>(2 * static_cast<std::size_t>(longest));
  g.grid = allocate<complex>(2 * static_cast<std::size_t>(longest));
  g.to_values = allocate<fftw_plan>(levels);
  g.to_spectrum = allocate<fftw_plan>(levels);
  for (int i = 0; i < count; ++i) {
    const int L = grid_length(i);
    complex *w = g.twiddles + 4 * ((std::size_t{1} << i) - 1);
    const double angle = -pi / (2.0 * L);
    for (int k = 0; k < L; ++k) w[k] = complex(std::cos(angle * k), std::sin(angle * k));
    g.to_values[i] = make_grid_plan(L, g.spectrum, g.grid, FFTW_BACKWARD);
    g.to_spectrum[i] = make_grid_plan(L, g.spectrum, g.grid, FFTW_FORWARD);
    g.stabilised_used[i] = false;
  }
}

void destroy_grids(ChebyshevGrids &g) {
  for (int i = 0; i < g.count; ++i) {
    if (g.to_values[i]) fftw_destroy_plan(g.to_values[i]);
    if (g.to_spectrum[i]) fftw_destroy_plan(g.to_spectrum[i]);
  }
  vexa_free(g.to_values);
  vexa_free(g.to_spectrum);
  vexa_free(g.grid);
  vexa_free(g.spectrum);
  vexa_free(g.stabilised_used);
  vexa_free(g.stabilised);
  vexa_free(g.twiddles);
  g = ChebyshevGrids{};
}

void grid_values(ChebyshevGrids &g, int index, const complex *u, const complex *v, int count,
                 bool double_first) {
  const int L = grid_length(index);
  const complex *w = twiddles_of(g, index);
  spectrum_of(g.spectrum, u, count, L, w, double_first);
  spectrum_of(g.spectrum + L, v, count, L, w, double_first);
  fftw_execute(g.to_values[index]);
}

// Y_k = w_k V_k + conj(w_k) V_{L-k}; with A = w_k V_k and B = conj(w_k)
// V_{L-k} the partner is Y_{L-k} = i (A - B), since w_{L-k} = -i conj(w_k).
void add_dct2(const ChebyshevGrids &g, int index, int s, complex *out, int count,
              bool halve_first) {
  const int L = grid_length(index);
  const complex *V = g.grid + static_cast<std::ptrdiff_t>(s) * L;
  const complex *w = twiddles_of(g, index);
  out[0] += halve_first ? V[0] : 2.0 * V[0];
  if (count == L) {
    const int half = L / 2;
    for (int k = 1; k < half; ++k) {
      const complex A = times(w[k], V[k]);
      const complex B = times_conj(w[k], V[L - k]);
      out[k] += A + B;
      out[L - k] += complex(B.imag() - A.imag(), A.real() - B.real());
    }
    out[half] += times(w[half], V[half]) + times_conj(w[half], V[half]);
    return;
  }
  for (int k = 1; k < count; ++k) out[k] += times(w[k], V[k]) + times_conj(w[k], V[L - k]);
}

void store_dct2(const ChebyshevGrids &g, int index, int s, complex *out, int count) {
  const int L = grid_length(index);
  const complex *V = g.grid + static_cast<std::ptrdiff_t>(s) * L;
  const complex *w = twiddles_of(g, index);
  out[0] = 2.0 * V[0];
  for (int k = 1; k < count; ++k) out[k] = times(w[k], V[k]) + times_conj(w[k], V[L - k]);
}

}  // namespace vexa::detail::fpt
