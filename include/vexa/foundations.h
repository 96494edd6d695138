/*
 * vexa/foundations.h: hooks, version, timing, number helpers, the plan header of the solvers.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 */
#ifndef VEXA_FOUNDATIONS_H
#define VEXA_FOUNDATIONS_H

#include <fftw3.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VEXA_API
#else
#define VEXA_API __attribute__((visibility("default")))
#endif

/* Marks a routine that never returns to its caller. */
#if defined(__GNUC__) || defined(__clang__)
#define VEXA_NORETURN __attribute__((noreturn))
#else
#define VEXA_NORETURN
#endif

/* ------------------------------------------------------------------------ */
/* Foundations: memory, failure reporting, version, timing, number helpers   */
/* ------------------------------------------------------------------------ */

/* Replaceable allocation hooks, null by default. Set them before the first
 * call that allocates; a block must be released through the path that made it. */
VEXA_API extern void *(*vexa_malloc_hook)(size_t n);
VEXA_API extern void (*vexa_free_hook)(void *p);
VEXA_API extern void (*vexa_die_hook)(const char *message);

/* 1/sqrt(pi). */
VEXA_API extern const double KSQRTPII;

VEXA_API void *vexa_malloc(size_t n);
VEXA_API void vexa_free(void *p);
VEXA_API VEXA_NORETURN void vexa_die(const char *s);
VEXA_API VEXA_NORETURN void vexa_assertion_failed(const char *condition, int line,
                                                  const char *file);

/* The library's version, written here and nowhere else: the build reads
 * it from these lines, and vexa_get_version returns the same three numbers
 * (compare them to tell the header from the library a program runs with). */
#define VEXA_VERSION_MAJOR 3
#define VEXA_VERSION_MINOR 4
#define VEXA_VERSION_PATCH 1
VEXA_API void vexa_get_version(int *major, int *minor, int *patch);
VEXA_API int vexa_get_num_threads(void);
/* The instruction-set level of the vector kernels in use: 4 for x86-64-v4
 * (AVX-512), 3 for x86-64-v3 (AVX2, FMA), 0 for the x86-64 baseline (and on
 * other processors). A portable build holds all three and runs the best one
 * the processor supports, chosen at load; a build for one target (native, or
 * given target flags) reports the level that target reaches. */
VEXA_API int vexa_get_kernel_level(void);
VEXA_API double vexa_clock_gettime_seconds(void);
VEXA_API double vexa_elapsed_seconds(uint64_t t1, uint64_t t0);

/* The smallest power of two >= x for x >= 2 (x = 0 gives 1, x = 1 gives 2);
 * -1 for x < 0 and for x > 2^30, where that power is not an int. */
VEXA_API int vexa_next_power_of_2(int x);
VEXA_API void vexa_next_power_of_2_exp(int N, int *N2, int *t);
VEXA_API void vexa_next_power_of_2_exp_int(int N, int *N2, int *t);
/* The smallest even length >= n whose prime factors are 2, 3, 5 and 7 only
 * (lengths FFTW transforms fast): 2 for every n <= 2, and 0 when no such
 * length fits an int (n above 2143750000 = 2^4 5^8 7^3, the largest one). */
VEXA_API int vexa_next_fft_length(int n);
VEXA_API int vexa_log2i(int m);
VEXA_API int vexa_exp2i(int k);
VEXA_API double vexa_prod_real(double *vec, int d);
VEXA_API double vexa_bessel_i0(double x);

/* Property codes of vexa_float_property (IEEE double precision values). */
#define PROP_SAFE_MINIMUM 1
#define PROP_RADIX 2
#define PROP_PRECISION 3
#define PROP_MANTISSA_DIGITS 4
#define PROP_ROUNDING 5
#define PROP_MIN_EXPONENT 6
#define PROP_UNDERFLOW_THRESHOLD 7
#define PROP_MAX_EXPONENT 8
#define PROP_OVERFLOW_THRESHOLD 9
VEXA_API double vexa_float_property(int property);

/* The header that begins every plan record. The solvers drive any transform
 * through it: they swap their own vectors into f_hat and f around each call
 * of trafo_op / adjoint_op. */
typedef struct {
  int N_total;
  int M_total;
  fftw_complex *f_hat;
  fftw_complex *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);
} matvec_plan_complex;

typedef struct {
  int N_total;
  int M_total;
  double *f_hat;
  double *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);
} matvec_plan_double;

#ifdef __cplusplus
}
#endif

#endif /* VEXA_FOUNDATIONS_H */
