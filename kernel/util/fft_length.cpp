// FFT-friendly grid lengths (fft_length.hpp); the exported routine refuses a
// length an int cannot hold.
#include "util/fft_length.hpp"

#include <algorithm>
#include <climits>

#include "vexa.h"

namespace vexa::detail {

long long next_fft_length(long long lo) {
  lo = std::max(lo, 2LL);
  long long best = LLONG_MAX;
  // The least length lies below 2 lo (from a larger one, halving it or
  // replacing a factor 3, 5 or 7 by 4 leaves an even length >= lo), and so
  // does its part p without the factor 7.
  for (long long p2 = 2; p2 < 2 * lo; p2 *= 2)
    for (long long p3 = p2; p3 < 2 * lo; p3 *= 3)
      for (long long p5 = p3; p5 < 2 * lo; p5 *= 5) {
        long long n = p5;
        while (n < lo) n *= 7;
        best = std::min(best, n);
      }
  return best;
}

long long previous_fft_length(long long hi) {
  long long best = 2;
  for (long long p2 = 2; p2 <= hi; p2 *= 2)
    for (long long p3 = p2; p3 <= hi; p3 *= 3)
      for (long long p5 = p3; p5 <= hi; p5 *= 5) {
        long long n = p5;
        while (n <= hi / 7) n *= 7;
        best = std::max(best, n);
      }
  return best;
}

}  // namespace vexa::detail

extern "C" {

int vexa_next_fft_length(int n) {
  const long long length = vexa::detail::next_fft_length(n);
  return length > INT_MAX ? 0 : static_cast<int>(length);
}

}  // extern "C"
