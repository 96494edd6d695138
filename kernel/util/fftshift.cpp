// Half swap of a d-dimensional complex array, axis by axis.
//
// Along axis t the first h = N_t / 2 entries are exchanged with the next h.
// For even N_t that is the cyclic shift by N_t / 2 (centred frequency order
// to FFT order and back, an involution). For odd N_t the last entry of the
// axis stays where it is: the routine is a block exchange, not a cyclic shift.
#include <cstddef>
#include <utility>

#include "util/complex.hpp"
#include "vexa.h"

extern "C" {

void vexa_fftshift_complex(fftw_complex *x, int d, int *N) {
  vexa::detail::complex *z = vexa::detail::as_complex(x);
  for (int t = 0; t < d; ++t) {
    std::size_t outer = 1, inner = 1;
    for (int s = 0; s < t; ++s) outer *= static_cast<std::size_t>(N[s]);
    for (int s = t + 1; s < d; ++s) inner *= static_cast<std::size_t>(N[s]);
    const std::size_t length = static_cast<std::size_t>(N[t]);
    const std::size_t half = length / 2;
    // Entries (p, j, q) and (p, j + h, q) are half * inner apart; for a fixed
    // p the j and q loops fuse into one contiguous run of half * inner.
    const std::size_t run = half * inner;
    for (std::size_t p = 0; p < outer; ++p) {
      vexa::detail::complex *lower = z + p * length * inner;
      vexa::detail::complex *upper = lower + run;
      for (std::size_t i = 0; i < run; ++i) std::swap(lower[i], upper[i]);
    }
  }
}

void vexa_fftshift_complex_int(fftw_complex *x, int d, int *N) {
  vexa_fftshift_complex(x, d, N);
}

}  // extern "C"
