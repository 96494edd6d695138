/*
 * vexa/utilities.h: vector kernels, damping factors, quadrature weights.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 */
#ifndef VEXA_UTILITIES_H
#define VEXA_UTILITIES_H

#include "foundations.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Vector kernels, norms, printing and random data                           */
/* ------------------------------------------------------------------------ */

/* A length n <= 0 is an empty vector. Real scalars and weights multiply real
 * and imaginary parts alike. Copies and updates write x (first argument) as a
 * plain loop in increasing index would, so x and y may be the same array. */

/* Squared norms: sum |x_k|^2, sum w_k |x_k|^2, sum w2_k^2 |x_k|^2 and
 * sum w_k w2_k^2 |x_k|^2. */
VEXA_API double vexa_dot_complex(fftw_complex *x, int n);
VEXA_API double vexa_dot_double(const double *x, int n);
VEXA_API double vexa_dot_w_complex(fftw_complex *x, const double *w, int n);
VEXA_API double vexa_dot_w_double(const double *x, const double *w, int n);
VEXA_API double vexa_dot_w2_complex(fftw_complex *x, const double *w2, int n);
VEXA_API double vexa_dot_w_w2_complex(fftw_complex *x, const double *w, const double *w2, int n);

/* Copies: x = y, x = a y, x = w y. */
VEXA_API void vexa_cp_complex(fftw_complex *x, fftw_complex *y, int n);
VEXA_API void vexa_cp_double(double *x, const double *y, int n);
VEXA_API void vexa_cp_a_complex(fftw_complex *x, double a, fftw_complex *y, int n);
VEXA_API void vexa_cp_a_double(double *x, double a, const double *y, int n);
VEXA_API void vexa_cp_w_complex(fftw_complex *x, const double *w, fftw_complex *y, int n);
VEXA_API void vexa_cp_w_double(double *x, const double *w, const double *y, int n);

/* Updates in place: x = a x + y, x = x + a y, x = a x + b y, x = x + a w y,
 * x = a x + w y. */
VEXA_API void vexa_upd_axpy_complex(fftw_complex *x, double a, fftw_complex *y, int n);
VEXA_API void vexa_upd_axpy_double(double *x, double a, const double *y, int n);
VEXA_API void vexa_upd_xpay_complex(fftw_complex *x, double a, fftw_complex *y, int n);
VEXA_API void vexa_upd_xpay_double(double *x, double a, const double *y, int n);
VEXA_API void vexa_upd_axpby_complex(fftw_complex *x, double a, fftw_complex *y, double b, int n);
VEXA_API void vexa_upd_axpby_double(double *x, double a, const double *y, double b, int n);
VEXA_API void vexa_upd_xpawy_complex(fftw_complex *x, double a, const double *w, fftw_complex *y,
                                     int n);
VEXA_API void vexa_upd_xpawy_double(double *x, double a, const double *w, const double *y, int n);
VEXA_API void vexa_upd_axpwy_complex(fftw_complex *x, double a, const double *w, fftw_complex *y,
                                     int n);
VEXA_API void vexa_upd_axpwy_double(double *x, double a, const double *w, const double *y, int n);

/* Along every axis t of the N[0] x ... x N[d-1] array (last index fastest)
 * exchanges the first N[t]/2 entries with the next N[t]/2. For even N[t] this
 * is the cyclic half shift; for odd N[t] the last entry stays in place. */
VEXA_API void vexa_fftshift_complex(fftw_complex *x, int d, int *N);
VEXA_API void vexa_fftshift_complex_int(fftw_complex *x, int d, int *N);

/* Relative errors of y against the reference x (the denominators are norms
 * of x): max|x-y| / max|x|, max|x-y| / sum_{j<m} |z_j| and
 * ||x-y||_2 / ||x||_2. A null y measures x itself. Zero denominators give
 * the IEEE quotient (NaN for an empty or zero x). */
VEXA_API double vexa_error_l_infty_complex(fftw_complex *x, fftw_complex *y, int n);
VEXA_API double vexa_error_l_infty_double(const double *x, const double *y, int n);
VEXA_API double vexa_error_l_infty_1_complex(fftw_complex *x, fftw_complex *y, int n,
                                             fftw_complex *z, int m);
VEXA_API double vexa_error_l_infty_1_double(const double *x, const double *y, int n,
                                            const double *z, int m);
VEXA_API double vexa_error_l_2_complex(fftw_complex *x, fftw_complex *y, int n);
VEXA_API double vexa_error_l_2_double(const double *x, const double *y, int n);

/* Print x to standard output: with a caption text in rows of eight (double)
 * or four (complex) entries, with a null text one entry per line. A null x
 * prints "null pointer" and ends the process with exit(-1). */
VEXA_API void vexa_vpr_double(const double *x, int n, const char *text);
VEXA_API void vexa_vpr_complex(fftw_complex *x, int n, const char *text);

/* Uniform variates u = rand() / RAND_MAX in [0, 1] from the standard
 * generator. A complex entry takes three draws (real part, one unused,
 * imaginary part); the other vector routines one draw per entry. */
VEXA_API double vexa_drand48(void);
VEXA_API void vexa_srand48(int seed);
VEXA_API void vexa_vrand_unit_complex(fftw_complex *x, int n);
VEXA_API void vexa_vrand_shifted_unit_double(double *x, int n);
VEXA_API void vexa_vrand_real(double *x, int n, double a, double b);

/* ------------------------------------------------------------------------ */
/* Damping factors, quadrature weights and special functions                 */
/* ------------------------------------------------------------------------ */

/* Damping factors for the coefficient index kk of a bandwidth N
 * (kk = -N/2 ... N/2 - 1), all symmetric about kk = -1/2: the Fejer factor
 * by its formula in |2 kk + 1|, the others as sums of a base function at
 * |kk| and |kk + 1|. */
VEXA_API double vexa_modified_fejer(int N, int kk);
VEXA_API double vexa_modified_jackson2(int N, int kk);
VEXA_API double vexa_modified_jackson4(int N, int kk);
VEXA_API double vexa_modified_sobolev(double mu, int kk);
VEXA_API double vexa_modified_multiquadric(double mu, double c, int kk);

/* Voronoi weights of M >= 2 ascending nodes x into w. */
VEXA_API void vexa_voronoi_weights_1d(double *w, const double *x, int M);

/* sin(x)/x, 1 at 0. */
VEXA_API double vexa_sinc(double x);

/* Cardinal B-spline of order k (degree k-1) on the knots 0, 1, ..., k. */
VEXA_API double vexa_bsplines(int k, double x);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_UTILITIES_H */
