// Grid lengths that FFTW transforms fast: even, with prime factors 2, 3, 5
// and 7 only (FFTW has hand-written codelets for these radices; a larger
// prime factor falls back to a slower generic or Rader pass). The search is
// over the products p = 2^a 3^b 5^c (a >= 1) and their multiples by powers of
// 7: about a thousand products for lengths near 10^9, where a walk over the
// gap to the next such length would be thousands of steps near 2 10^6.
#pragma once

namespace vexa::detail {

// Smallest such length >= lo; 2 for every lo <= 2. Exact for lo up to 2^61
// (every product stays below 2 lo + 7 lo).
long long next_fft_length(long long lo);

// Largest such length <= hi; 2 for every hi < 4.
long long previous_fft_length(long long hi);

}  // namespace vexa::detail
