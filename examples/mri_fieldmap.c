/* Field-inhomogeneity correction of a spiral MRI acquisition.
 *
 * A 64 x 64 phantom is "acquired" on an 8-arm spiral: sample j at k-space
 * position x_j, read out at time t_j, with a smooth off-resonance field map
 * w_k, so that the exact samples are
 *   y_j = sum_k f_k e^{-2 pi i k.x_j} e^{-2 pi i N_extra w_k t_j}.
 * CGNR then reconstructs the image twice: with the plain 2-d transform, which
 * ignores the field and blurs the image, and with the field-map operator
 * mri_inh_2d1d, which models it. Times and field values lie in [-1/4, 1/4),
 * so N_extra = 32 >= 4m keeps the extra dimension's window on its grid. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "vexa.h"

#define SIZE 64
#define ARMS 8
#define TURNS 6
#define PER_ARM 800
#define M (ARMS * PER_ARM)
#define N_EXTRA 32
#define CUT_OFF 6
#define ITERATIONS 30

static const double two_pi = 6.283185307179586;

/* Ellipse indicator: centre (cx, cy), half-axes (a, b). */
static double inside(double u, double v, double cx, double cy, double a, double b) {
  double p = (u - cx) / a, q = (v - cy) / b;
  return p * p + q * q <= 1.0 ? 1.0 : 0.0;
}

static void make_phantom(fftw_complex *image, double *field) {
  int k0, k1;
  for (k0 = 0; k0 < SIZE; ++k0)
    for (k1 = 0; k1 < SIZE; ++k1) {
      double u = (k0 - SIZE / 2) / (double)SIZE, v = (k1 - SIZE / 2) / (double)SIZE;
      double value = inside(u, v, 0.0, 0.0, 0.40, 0.30) - 0.6 * inside(u, v, 0.0, 0.0, 0.35, 0.25) +
                     0.5 * inside(u, v, -0.12, 0.05, 0.08, 0.12) +
                     0.3 * inside(u, v, 0.14, -0.06, 0.06, 0.06);
      double du = u - 0.10, dv = v + 0.05;
      image[k0 * SIZE + k1][0] = value;
      image[k0 * SIZE + k1][1] = 0.0;
      field[k0 * SIZE + k1] = 0.2 * exp(-(du * du + dv * dv) / 0.05) - 0.05;
    }
}

/* Arm a starts at the centre at t = -1/4 and ends at radius 1/2 at t = 1/4. */
static void make_spiral(double *x, double *times) {
  int a, s;
  for (a = 0; a < ARMS; ++a)
    for (s = 0; s < PER_ARM; ++s) {
      int j = a * PER_ARM + s;
      double r = 0.499 * s / PER_ARM;
      double angle = two_pi * (TURNS * (double)s / PER_ARM + (double)a / ARMS);
      x[2 * j] = r * cos(angle);
      x[2 * j + 1] = r * sin(angle);
      times[j] = -0.25 + 0.5 * s / PER_ARM;
    }
}

/* The acquisition, summed exactly. */
static void acquire(fftw_complex *image, const double *field, const double *x, const double *times,
                    fftw_complex *y) {
  int j, k0, k1;
  for (j = 0; j < M; ++j) {
    double re = 0.0, im = 0.0;
    for (k0 = 0; k0 < SIZE; ++k0)
      for (k1 = 0; k1 < SIZE; ++k1) {
        int k = k0 * SIZE + k1;
        double phase = two_pi * ((k0 - SIZE / 2) * x[2 * j] + (k1 - SIZE / 2) * x[2 * j + 1] +
                                 N_EXTRA * field[k] * times[j]);
        re += image[k][0] * cos(phase) + image[k][1] * sin(phase);
        im += image[k][1] * cos(phase) - image[k][0] * sin(phase);
      }
    y[j][0] = re;
    y[j][1] = im;
  }
}

/* ITERATIONS steps of CGNR from zero on the operator behind the header;
 * returns the relative l2 error of the reconstruction. */
static double reconstruct(matvec_plan_complex *operator_, fftw_complex *y, fftw_complex *image) {
  solver_plan_complex solver;
  double error;
  int l;
  solver_init_complex(&solver, operator_);
  memcpy(solver.rhs, y, sizeof(fftw_complex) * M);
  memset(solver.iterate, 0, sizeof(fftw_complex) * SIZE * SIZE);
  solver_before_loop_complex(&solver);
  for (l = 0; l < ITERATIONS; ++l) solver_loop_one_step_complex(&solver);
  error = vexa_error_l_2_complex(image, solver.iterate, SIZE * SIZE);
  solver_finalize_complex(&solver);
  return error;
}

int main(void) {
  static fftw_complex image[SIZE * SIZE], y[M];
  static double field[SIZE * SIZE], x[2 * M], times[M];
  const unsigned flags = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT |
                         OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | SORT_NODES;
  int N[3] = {SIZE, SIZE, N_EXTRA}, n[2] = {2 * SIZE, 2 * SIZE};
  vexa_plan plain;
  mri_inh_2d1d_plan corrected;
  double plain_error, corrected_error;

  make_phantom(image, field);
  make_spiral(x, times);
  acquire(image, field, x, times, y);

  /* Without the field map: the plain transform at the spiral positions. */
  vexa_init_guru(&plain, 2, N, M, n, CUT_OFF, flags, FFTW_ESTIMATE);
  memcpy(plain.x, x, sizeof x);
  vexa_precompute_one_psi(&plain);
  plain_error = reconstruct((matvec_plan_complex *)&plain, y, image);
  vexa_finalize(&plain);

  /* With the field map: the same positions, their read-out times, the map. */
  mri_inh_2d1d_init_guru(&corrected, N, M, n, CUT_OFF, 2.0, flags, FFTW_ESTIMATE);
  memcpy(corrected.core_plan.x, x, sizeof x);
  memcpy(corrected.times, times, sizeof times);
  memcpy(corrected.field_map, field, sizeof field);
  vexa_precompute_one_psi(&corrected.core_plan);
  corrected_error = reconstruct((matvec_plan_complex *)&corrected, y, image);
  mri_inh_2d1d_finalize(&corrected);

  printf("%d spiral samples, %d x %d image, %d CGNR iterations\n", M, SIZE, SIZE, ITERATIONS);
  printf("relative l2 error without the field map: %.3e\n", plain_error);
  printf("relative l2 error with the field map:    %.3e\n", corrected_error);
  return corrected_error < 0.5 * plain_error ? 0 : 1;
}
