// Powers of two, integer logarithms and products, for sizing grids and keys.
#include <cstdint>

#include "vexa.h"

namespace {

void next_power_of_2_exp(int N, int *N2, int *t) {
  if (N == 0) {
    *N2 = 1;
    *t = 0;
    return;
  }
  int halvings = 0;
  bool power_of_two = true;
  for (int v = N; v > 1; v /= 2) {
    if (v % 2 == 1) power_of_two = false;
    ++halvings;
  }
  *t = power_of_two ? halvings : halvings + 1;
  *N2 = 1 << *t;
}

}  // namespace

extern "C" {

int vexa_next_power_of_2(int x) {
  if (x < 0) return -1;
  if (x == 0) return 1;
  if (x == 1) return 2;
  // 2^31 is no int: refused like a negative x, instead of wrapping to INT_MIN.
  if (x > (1 << 30)) return -1;
  uint32_t v = static_cast<uint32_t>(x) - 1;
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  return static_cast<int>(v + 1);
}

void vexa_next_power_of_2_exp(int N, int *N2, int *t) {
  next_power_of_2_exp(N, N2, t);
}

void vexa_next_power_of_2_exp_int(int N, int *N2, int *t) {
  next_power_of_2_exp(N, N2, t);
}

// floor(log2 m) without loops: smear the highest bit down, then a de Bruijn
// multiply maps the 32 possible values 2^(k+1)-1 to distinct table slots.
int vexa_log2i(int m) {
  static const int table[32] = {0, 9,  1,  10, 13, 21, 2,  29, 11, 14, 16, 18, 22, 25, 3, 30,
                                8, 12, 20, 28, 15, 17, 24, 7,  19, 27, 23, 6,  26, 5,  4, 31};
  if (m <= 0) return -1;
  uint32_t v = static_cast<uint32_t>(m);
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  return table[static_cast<uint32_t>(v * 0x07C4ACDDu) >> 27];
}

int vexa_exp2i(int k) {
  return 1 << k;
}

double vexa_prod_real(double *vec, int d) {
  double product = 1.0;
  for (int t = 0; t < d; ++t) product *= vec[t];
  return product;
}

}  // extern "C"
