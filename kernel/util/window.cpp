// Window name and the default size of the linear-interpolation table.
#include <climits>

#include "vexa.h"

extern "C" {

const char *vexa_get_window_name(void) {
  return "kaiserbessel";
}

// K = (m+2) * 2^c[min(m, 8)]: a multiple of m+2, so that the interpolation
// steps through the table in whole units of K/(m+2). From m = 126 on that
// passes INT_MAX; the count saturates at the largest multiple of m+2 below
// INT_MAX (0 where m+2 itself is not below it).
int vexa_m2K(int m) {
  static const int exponent[9] = {1, 3, 7, 9, 14, 17, 20, 23, 24};
  const int c = exponent[m < 8 ? (m < 0 ? 0 : m) : 8];
  const long long unit = static_cast<long long>(m) + 2;
  const long long K = unit * (1LL << c);
  if (K < INT_MAX) return static_cast<int>(K);
  return static_cast<int>((INT_MAX - 1) / unit * unit);
}

}  // extern "C"
