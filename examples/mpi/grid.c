/* The distributed grid end to end: every rank starts with nodes of its own
 * (anywhere in the torus), asks the plan which rank owns each of them,
 * redistributes them with two all-to-alls, and runs the transform on the
 * grid split over the ranks.
 *
 * The coefficients are a single frequency k, so the exact samples are
 * exp(-2 pi i k.x); the program prints the largest error over all samples
 * and fails when it exceeds what the requested accuracy allows.
 *
 *   mpirun -np 4 grid_mpi [--nodes 20000] [--eps 1e-9] [--threads 2] */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexa_mpi.h"

static double uniform(unsigned long long *state) {
  *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
  return (double)(*state >> 11) / 9007199254740992.0 - 0.5;
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank, ranks, own = 20000, threads = 0;
  double eps = 1e-9;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--nodes")) own = atoi(argv[i + 1]);
    if (!strcmp(argv[i], "--eps")) eps = atof(argv[i + 1]);
    if (!strcmp(argv[i], "--threads")) threads = atoi(argv[i + 1]);
  }
  const int d = 2, N[2] = {64, 48}, k[2] = {5, -7};

  /* This rank's nodes, before redistribution. */
  unsigned long long state = 12345 + (unsigned long long)rank;
  double *mine = malloc(sizeof(double) * d * (size_t)own);
  for (int j = 0; j < d * own; ++j) mine[j] = uniform(&state);

  /* The layout depends on the sizes and, for a plan made for an accuracy,
   * on the total node count: a plan with this rank's count shows it. */
  int total = 0;
  MPI_Allreduce(&own, &total, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  vexa_mpi_plan layout;
  if (vexa_mpi_plan_init_eps(&layout, d, N, rank == 0 ? total : 0, eps, FFTW_ESTIMATE,
                             MPI_COMM_WORLD) != VEXA_EPS_REACHED)
    MPI_Abort(MPI_COMM_WORLD, 1);

  /* Owners, then the nodes sorted by owner and sent there. */
  int *owner = malloc(sizeof(int) * (size_t)(own > 0 ? own : 1));
  int *send_counts = calloc((size_t)ranks, sizeof(int));
  int *receive_counts = malloc(sizeof(int) * (size_t)ranks);
  int *send_offsets = malloc(sizeof(int) * (size_t)ranks);
  int *receive_offsets = malloc(sizeof(int) * (size_t)ranks);
  for (int j = 0; j < own; ++j) {
    owner[j] = vexa_mpi_plan_owner(&layout, mine + d * j);
    send_counts[owner[j]] += d;
  }
  vexa_mpi_plan_finalize(&layout);
  MPI_Alltoall(send_counts, 1, MPI_INT, receive_counts, 1, MPI_INT, MPI_COMM_WORLD);
  int sent = 0, received = 0;
  for (int q = 0; q < ranks; ++q) {
    send_offsets[q] = sent;
    receive_offsets[q] = received;
    sent += send_counts[q];
    received += receive_counts[q];
  }
  double *outgoing = malloc(sizeof(double) * (size_t)(sent > 0 ? sent : 1));
  int *next = malloc(sizeof(int) * (size_t)ranks);
  memcpy(next, send_offsets, sizeof(int) * (size_t)ranks);
  for (int j = 0; j < own; ++j) {
    memcpy(outgoing + next[owner[j]], mine + d * j, sizeof(double) * d);
    next[owner[j]] += d;
  }

  vexa_mpi_plan plan;
  const int M = received / d;
  if (vexa_mpi_plan_init_eps(&plan, d, N, M, eps, FFTW_ESTIMATE, MPI_COMM_WORLD) !=
      VEXA_EPS_REACHED)
    MPI_Abort(MPI_COMM_WORLD, 1);
  MPI_Alltoallv(outgoing, send_counts, send_offsets, MPI_DOUBLE, plan.x, receive_counts,
                receive_offsets, MPI_DOUBLE, MPI_COMM_WORLD);
  const char *problem = vexa_mpi_plan_check(&plan);
  if (problem) {
    if (rank == 0) fprintf(stderr, "grid_mpi: %s\n", problem);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  vexa_mpi_plan_set_threads(&plan, threads);
  vexa_mpi_plan_precompute(&plan);

  /* The one coefficient, on the rank that holds its row. */
  const int row = N[1], i0 = k[0] + N[0] / 2, i1 = k[1] + N[1] / 2;
  memset(plan.f_hat, 0, sizeof(fftw_complex) * (size_t)plan.N_total);
  for (int r = 0; r < plan.coefficient_rows; ++r)
    if ((plan.coefficient_start + r) % N[0] == i0) plan.f_hat[r * row + i1][0] = 1.0;
  vexa_mpi_plan_trafo(&plan);

  double error = 0.0;
  for (int j = 0; j < M; ++j) {
    const double phase = -2.0 * M_PI * (k[0] * plan.x[d * j] + k[1] * plan.x[d * j + 1]);
    const double re = plan.f[j][0] - cos(phase), im = plan.f[j][1] - sin(phase);
    const double e = sqrt(re * re + im * im);
    if (e > error) error = e;
  }
  double largest = 0.0;
  MPI_Allreduce(&error, &largest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);

  /* The adjoint of those samples: sum_j f_j exp(2 pi i k.x_j), M_all at k. */
  vexa_mpi_plan_adjoint(&plan);
  double at_k = 0.0;
  for (int r = 0; r < plan.coefficient_rows; ++r)
    if ((plan.coefficient_start + r) % N[0] == i0) at_k = plan.f_hat[r * row + i1][0];
  double adjoint_at_k = 0.0;
  MPI_Allreduce(&at_k, &adjoint_at_k, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  const double adjoint_error = fabs(adjoint_at_k - total) / total;

  /* The window's error relative to the largest sample (1 here), with a
   * margin for the FFT's rounding. */
  const int ok = largest < 100 * eps && adjoint_error < 100 * eps;
  if (rank == 0)
    printf("%d ranks, %d nodes: m %d, n %d x %d; largest sample error %.1e, adjoint at k %.1e\n",
           ranks, total, plan.m, plan.n[0], plan.n[1], largest, adjoint_error);
  vexa_mpi_plan_finalize(&plan);
  free(next);
  free(outgoing);
  free(receive_offsets);
  free(send_offsets);
  free(receive_counts);
  free(send_counts);
  free(owner);
  free(mine);
  MPI_Finalize();
  return ok ? 0 : 1;
}
