// Window name and the default size of the linear-interpolation table.
#include "vexa.h"

extern "C" {

const char *vexa_get_window_name(void) { return "kaiserbessel"; }

// K = (m+2) * 2^c[min(m, 8)]: a multiple of m+2, so that the interpolation
// steps through the table in whole units of K/(m+2).
int vexa_m2K(int m) {
  static const int exponent[9] = {1, 3, 7, 9, 14, 17, 20, 23, 24};
  const int c = exponent[m < 8 ? (m < 0 ? 0 : m) : 8];
  return (m + 2) << c;
}

}  // extern "C"
