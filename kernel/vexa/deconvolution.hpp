// Step D of the fast transform and its transpose: the coefficient box is
// scaled by prod_t 1/phi_hat_t(k_t) and placed at grid point (k_t mod n_t).
#pragma once

#include "vexa.h"

namespace vexa::detail {

// g_hat <- D f_hat, with every grid point outside the box set to zero; in
// two or more dimensions on up to `threads` threads, with the same bits.
void deconvolve(const vexa_plan *plan, int d, fftw_complex *g_hat, const fftw_complex *f_hat,
                int threads = 1);

// f_hat <- D^T g_hat; every coefficient is written.
void deconvolve_transposed(const vexa_plan *plan, int d, const fftw_complex *g_hat,
                           fftw_complex *f_hat, int threads = 1);

// The same steps for data of any real type (float and double are
// instantiated) on bandwidths N and grid lengths n, with the factor rows
// given: factor[t][i] for frequency i - N_t/2, in double.
template <typename Real>
void deconvolve_box(int d, const int *N, const int *n, const double *const *factor, Real *g_hat,
                    const Real *f_hat, int threads = 1);
template <typename Real>
void deconvolve_box_transposed(int d, const int *N, const int *n, const double *const *factor,
                               const Real *g_hat, Real *f_hat, int threads = 1);

}  // namespace vexa::detail
