// Sine plan for a requested accuracy: period 2 (n + 1).
#include "realgrid/init_eps.hpp"

#include "vexa.h"

extern "C" int dorn_init_eps(dorn_plan *plan, int d, const int *N, int M_total, double eps,
                             unsigned int flags, unsigned int fft_flags) {
  return vexa::detail::realgrid::init_eps(plan, d, N, M_total, eps, flags, -1, [&](int m, int *n) {
    dorn_init_guru(plan, d, N, M_total, n, m, flags, fft_flags);
  });
}
