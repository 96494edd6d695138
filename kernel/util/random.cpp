// Uniform random test data from the standard library's generator.
//
// The unit variate is rand() / RAND_MAX in double, so it lies in [0, 1] with
// both ends possible. A complex entry takes three draws (real part, one
// discarded draw, imaginary part); every other routine takes one draw per
// entry, in increasing index, so a fixed seed fixes every sequence.
#include <cstdlib>

#include "vexa.h"

namespace {

inline double unit_variate() {
  return static_cast<double>(std::rand()) / static_cast<double>(RAND_MAX);
}

}  // namespace

extern "C" {

double vexa_drand48(void) {
  return unit_variate();
}

void vexa_srand48(int seed) {
  std::srand(static_cast<unsigned int>(seed));
}

void vexa_vrand_unit_complex(fftw_complex *x, int n) {
  for (int k = 0; k < n; ++k) {
    x[k][0] = unit_variate();
    unit_variate();
    x[k][1] = unit_variate();
  }
}

void vexa_vrand_shifted_unit_double(double *x, int n) {
  for (int k = 0; k < n; ++k) x[k] = unit_variate() - 0.5;
}

void vexa_vrand_real(double *x, int n, double a, double b) {
  for (int k = 0; k < n; ++k) x[k] = a + (b - a) * unit_variate();
}

}  // extern "C"
