// One column (k, m) of the rotation-group transform: Wigner coefficients to
// Chebyshev coefficients in cos(beta) by the polynomial transform of the pair
// (k, m) and back by its transpose, Chebyshev to Fourier coefficients in
// beta, the multiplication by sin(beta), and the offsets of the coefficient
// layout.
#include <cstddef>

#include "gyra/gyra.hpp"
#include "util/memory.hpp"

namespace vexa::detail::gyra {

void column_to_chebyshev(complex *coefficients, fpt_transform_set set, int N, int k, int m,
                         unsigned flags, complex *staging, complex *out) {
  const int d = set_order(N, flags);
  const int J = column_degree(k, m);
  // Degrees J..N carry the column, N+1..d are zero; the polynomial transform
  // reads from degree J on.
  for (int l = J; l <= N; ++l) staging[l] = coefficients[l - J];
  for (int l = N + 1; l <= d; ++l) staging[l] = 0.0;
  const int index = set_index(d, k, m);
  if (flags & GYRA_FPT_EXACT)
    fpt_trafo_direct(set, index, as_fftw(staging + J), as_fftw(out), d, 0);
  else
    fpt_trafo(set, index, as_fftw(staging + J), as_fftw(out), d, 0);
  for (int l = 0; l <= N; ++l) coefficients[l] = out[l];
}

void chebyshev_to_column(complex *values, fpt_transform_set set, int N, int k, int m,
                         unsigned flags, complex *staging, complex *out) {
  const int d = set_order(N, flags);
  const int J = column_degree(k, m);
  for (int l = 0; l <= N; ++l) staging[l] = values[l];
  for (int l = N + 1; l <= d; ++l) staging[l] = 0.0;
  const int index = set_index(d, k, m);
  if (flags & GYRA_FPT_EXACT)
    fpt_transposed_direct(set, index, as_fftw(out + J), as_fftw(staging), d, 0);
  else
    fpt_transposed(set, index, as_fftw(out + J), as_fftw(staging), d, 0);
  for (int l = 0; l < J; ++l) values[l] = 0.0;
  for (int l = J; l <= N; ++l) values[l] = out[l];
}

void chebyshev_to_fourier(const complex *chebyshev, complex *fourier, int N) {
  complex *centre = fourier + N + 1;
  fourier[0] = 0.0;
  centre[0] = chebyshev[0];
  for (int l = 1; l <= N; ++l) centre[l] = centre[-l] = 0.5 * chebyshev[l];
}

void fourier_to_chebyshev(const complex *fourier, complex *chebyshev, int N) {
  const complex *centre = fourier + N + 1;
  chebyshev[0] = centre[0];
  for (int l = 1; l <= N; ++l) chebyshev[l] = (centre[-l] + centre[l]) * 0.5;
}

void multiply_sin_beta(complex *fourier, complex *scratch, int N) {
  const int length = 2 * N + 2;
  // scratch[p+1] = o[p], with the zero neighbours o[-1] and o[2N+2].
  scratch[0] = 0.0;
  for (int p = 0; p < length; ++p) scratch[p + 1] = fourier[p];
  scratch[length + 1] = 0.0;
  const complex half_i(0.0, 0.5);
  for (int p = 0; p < length; ++p) fourier[p] = half_i * (scratch[p] - scratch[p + 2]);
}

}  // namespace vexa::detail::gyra

namespace {

namespace gyra = vexa::detail::gyra;
using vexa::detail::as_complex;
using vexa::detail::complex;

// Scratch of one exported column call: two buffers of set_order + 1 entries.
struct ColumnScratch {
  explicit ColumnScratch(int N, unsigned flags) {
    const std::size_t size = static_cast<std::size_t>(gyra::set_order(N, flags)) + 1;
    staging = vexa::detail::allocate<complex>(2 * size);
    out = staging + size;
  }
  ~ColumnScratch() { vexa_free(staging); }
  ColumnScratch(const ColumnScratch &) = delete;
  ColumnScratch &operator=(const ColumnScratch &) = delete;
  complex *staging;
  complex *out;
};

}  // namespace

extern "C" {

void SO3_fpt(fftw_complex *coefficients, fpt_transform_set set, int N, int k, int m,
             unsigned int flags) {
  ColumnScratch scratch(N, flags);
  gyra::column_to_chebyshev(as_complex(coefficients), set, N, k, m, flags, scratch.staging,
                            scratch.out);
}

void SO3_fpt_transposed(fftw_complex *values, fpt_transform_set set, int N, int k, int m,
                        unsigned int flags) {
  ColumnScratch scratch(N, flags);
  gyra::chebyshev_to_column(as_complex(values), set, N, k, m, flags, scratch.staging, scratch.out);
}

// posN(n) = T(n-1) + T(n-2) + posN(n-2) with T(n') = B + 1 - max(|n'|, |m|),
// unrolled into the plain sum over n' = -B .. n-1.
int posN(int n, int m, int B) {
  if (n <= -B) return 0;
  int offset = 0;
  for (int column = -B; column < n; ++column) offset += B + 1 - gyra::column_degree(column, m);
  return offset;
}

}  // extern "C"
