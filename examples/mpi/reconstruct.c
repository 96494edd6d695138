/* The demo's radial MRI reconstruction over MPI: the samples of a radial
 * trajectory are split over the ranks, every rank holds a core plan for its
 * own share and the whole image, and CGNR with density weights and damping
 * runs as one solver over all of them. Rank 0 writes the picture.
 *
 *   mpirun -np 4 reconstruct [--size N] [--spokes S] [--samples P]
 *                            [--iterations K] [--output DIR] [--max-error E]
 *
 * With the demo's options the picture is the demo's cgnr.png up to rounding. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "picture.h"
#include "vexa_mpi.h"

static const double pi = 3.141592653589793;

int main(int argc, char **argv) {
  int N = 256, spokes = 402, samples = 512, iterations = 15;
  double noise = 0.002, max_error = -1.0;
  const char *output = "demo-output";
  int rank, ranks, i;
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  for (i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--size"))
      N = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--spokes"))
      spokes = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--samples"))
      samples = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--iterations"))
      iterations = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--output"))
      output = argv[i + 1];
    else if (!strcmp(argv[i], "--max-error"))
      max_error = atof(argv[i + 1]);
  }

  /* This rank's samples: a contiguous block [first, first + M) of the
   * trajectory, spoke by spoke. */
  const int M_all = spokes * samples;
  const int first = (int)((long)M_all * rank / ranks);
  const int M = (int)((long)M_all * (rank + 1) / ranks) - first;
  const double dr = 1.0 / samples, dtheta = pi / spokes;

  vexa_plan plan;
  vexa_init_2d(&plan, N, N, M);
  double *weights = malloc(sizeof(double) * (M > 0 ? M : 1));
  for (i = 0; i < M; ++i) {
    const int j = first + i, s = j / samples, p = j % samples;
    const double r = (p - samples / 2) * dr, theta = dtheta * s;
    plan.x[2 * i] = r * cos(theta);
    plan.x[2 * i + 1] = r * sin(theta);
    /* Area of the annulus sector each sample stands for. */
    weights[i] = r == 0.0 ? 0.25 * pi * dr * dr / spokes : fabs(r) * dr * dtheta;
  }
  vexa_precompute_one_psi(&plan);
  matvec_plan_complex *A = (matvec_plan_complex *)&plan;
  const char *problem = vexa_mpi_check(A, MPI_COMM_WORLD);
  if (problem) {
    fprintf(stderr, "reconstruct: %s\n", problem);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }

  /* Samples of the phantom's Fourier data: the phantom of rank 0 goes to
   * every rank, each samples its own nodes. Then the demo's noise. */
  double *phantom = malloc(sizeof(double) * N * N);
  picture_phantom(N, phantom);
  for (i = 0; i < N * N; ++i) {
    plan.f_hat[i][0] = phantom[i];
    plan.f_hat[i][1] = 0.0;
  }
  double t = MPI_Wtime();
  vexa_mpi_trafo(A, 0, MPI_COMM_WORLD);
  double power = 0.0, rms;
  for (i = 0; i < M; ++i) power += plan.f[i][0] * plan.f[i][0] + plan.f[i][1] * plan.f[i][1];
  MPI_Allreduce(MPI_IN_PLACE, &power, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  rms = sqrt(power / (2.0 * M_all));
  double *gauss = malloc(sizeof(double) * 2 * (M > 0 ? M : 1));
  picture_noise(noise * rms, 2L * first, 2L * M, gauss);

  /* CGNR on the weighted normal equations, damped outside the head's disk. */
  solver_plan_complex solver;
  vexa_mpi_solver_init_advanced_complex(&solver, A, SOLVER_CGNR | SOLVER_WEIGHTS | SOLVER_DAMPING,
                                        MPI_COMM_WORLD);
  for (i = 0; i < M; ++i) {
    solver.weights[i] = weights[i];
    solver.rhs[i][0] = plan.f[i][0] + gauss[2 * i];
    solver.rhs[i][1] = plan.f[i][1] + gauss[2 * i + 1];
  }
  for (i = 0; i < N * N; ++i) {
    const double u = (i / N - N / 2 + 0.5) / (N / 2), v = (i % N - N / 2 + 0.5) / (N / 2);
    solver.damping[i] = u * u + v * v < 0.96 * 0.96 ? 1.0 : 0.05;
    solver.iterate[i][0] = solver.iterate[i][1] = 0.0;
  }
  vexa_mpi_solver_before_loop_complex(&solver);
  for (i = 1; i <= iterations; ++i) {
    vexa_mpi_solver_loop_one_step_complex(&solver);
    if (rank == 0) printf("CGNR step %2d  residual %.6e\n", i, sqrt(solver.dot_residual));
  }
  t = MPI_Wtime() - t;

  int status = 0;
  if (rank == 0) {
    double num = 0.0, den = 0.0, err;
    double *image = malloc(sizeof(double) * N * N);
    for (i = 0; i < N * N; ++i) {
      image[i] = solver.iterate[i][0];
      num += (image[i] - phantom[i]) * (image[i] - phantom[i]);
      den += phantom[i] * phantom[i];
    }
    err = sqrt(num / den);
    printf("%d x %d image, %d samples on %d ranks: %.3f s, relative error %.4f\n", N, N, M_all,
           ranks, t, err);
    if (picture_write_grey(output, "cgnr_mpi.png", image, N, N, 0.0, 1.0) != 0) {
      fprintf(stderr, "reconstruct: cannot write %s/cgnr_mpi.png\n", output);
      status = 1;
    } else {
      printf("wrote %s/cgnr_mpi.png\n", output);
    }
    if (max_error > 0.0 && !(err <= max_error)) {
      fprintf(stderr, "reconstruct: error %.4f above %.4f\n", err, max_error);
      status = 1;
    }
    free(image);
  }
  MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);

  vexa_mpi_solver_finalize_complex(&solver);
  vexa_finalize(&plan);
  free(gauss);
  free(phantom);
  free(weights);
  MPI_Finalize();
  return status;
}
