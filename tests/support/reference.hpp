// Independent reference sums in long double, and small helpers shared by the
// suites: fixed-seed random data and relative errors.
#pragma once

#include <complex>
#include <cstddef>
#include <random>
#include <vector>

namespace vexa::testing {

using lcomplex = std::complex<long double>;

// sum_k f_hat_k e^{sign 2 pi i k.x_j} for every node, k over the centred
// d-dimensional grid of bandwidths N (row-major, last index fastest).
std::vector<lcomplex> reference_trafo(int d, const int *N, int M, const double *x,
                                      const double *f_hat /* interleaved re, im */);
std::vector<lcomplex> reference_adjoint(int d, const int *N, int M, const double *x,
                                        const double *f /* interleaved re, im */);

// Relative l2 error of an interleaved complex array against a reference.
double relative_l2_error(const double *values, const std::vector<lcomplex> &reference);

// Relative l2 error of `count` doubles against exact values.
double relative_error(const double *value, const double *exact, std::size_t count);

// Uniform values in [lo, hi) from a fixed-seed generator.
void fill_uniform(double *values, std::size_t count, double lo, double hi, unsigned seed);

}  // namespace vexa::testing
