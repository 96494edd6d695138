// Strong scaling of the MPI companion library: one problem, its nodes split
// evenly over the ranks. A 2-d transform with N = 512^2 and M = 10^7 random
// nodes (default plan: m = 8, sigma = 2, PRE_PSI), timed as
//   trafo    broadcast of f_hat from rank 0, then every rank's own samples
//   adjoint  every rank's own adjoint, then f_hat summed over the ranks
//   cgnr     the demo's solver run: before_loop and 15 CGNR steps
// Each time is the slowest rank's, the median of the repeats. "local" is the
// time inside the rank's own transforms (the slowest rank's), "comm" the rest:
// the collectives, the wait for the slowest rank, and for CGNR the solver's
// vector passes. The error column is the relative l2 error against exact
// sums: of rank 0's first 64 samples (trafo), of 16 coefficients (adjoint);
// for CGNR it is the residual norm reached relative to the starting one.
//
// A plain MPI program, not a Google Benchmark one: every rank must run the
// same number of repetitions of a collective, and an adaptive iteration count
// chosen per process would let them diverge. bench/mpi_scaling.sh runs it on
// 1, 2, 4 and 8 ranks and prints speed-up and efficiency.
//
//   mpirun -np P mpi_scaling [--size 512] [--nodes 10000000] [--repeats 5]
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "measures.hpp"
#include "mpi_timing.hpp"
#include "vexa_mpi.h"

namespace {

double local_seconds = 0.0;

// The plan's own operations, with the time spent in them counted.
void timed_trafo(void *plan) {
  const double t = MPI_Wtime();
  vexa_trafo(static_cast<vexa_plan *>(plan));
  local_seconds += MPI_Wtime() - t;
}

void timed_adjoint(void *plan) {
  const double t = MPI_Wtime();
  vexa_adjoint(static_cast<vexa_plan *>(plan));
  local_seconds += MPI_Wtime() - t;
}

struct Timing {
  std::vector<double> total, local;
};

// Runs op once untimed (the first collective on a communicator sets up its
// connections), then once per repeat between barriers; records the slowest
// rank's total and local times.
template <typename Op>
Timing measure(int repeats, Op op) {
  Timing timing;
  op();
  for (int r = 0; r < repeats; ++r) {
    MPI_Barrier(MPI_COMM_WORLD);
    local_seconds = 0.0;
    const double t = MPI_Wtime();
    op();
    const double total = MPI_Wtime() - t;
    timing.total.push_back(slowest(total));
    timing.local.push_back(slowest(local_seconds));
  }
  return timing;
}

void report(int ranks, const char *name, const Timing &t, double error) {
  const double total = median(t.total), local = median(t.local);
  std::printf("%d %s %.4f %.4f %.4f %.1e\n", ranks, name, total, local, total - local, error);
}

// Relative l2 error of the first samples of this rank against exact sums.
double sample_error(const vexa_plan &plan, int count) {
  const int N0 = plan.N[0], N1 = plan.N[1];
  double num = 0.0, den = 0.0;
  for (int j = 0; j < std::min(count, plan.M_total); ++j) {
    std::complex<double> exact = 0.0;
    const double x0 = plan.x[2 * j], x1 = plan.x[2 * j + 1];
    for (int k0 = 0; k0 < N0; ++k0) {
      const std::complex<double> row = std::polar(1.0, -2.0 * M_PI * (k0 - N0 / 2) * x0);
      std::complex<double> s = 0.0;
      for (int k1 = 0; k1 < N1; ++k1) {
        const fftw_complex &c = plan.f_hat[k0 * N1 + k1];
        s += std::complex<double>(c[0], c[1]) * std::polar(1.0, -2.0 * M_PI * (k1 - N1 / 2) * x1);
      }
      exact += row * s;
    }
    const std::complex<double> got(plan.f[j][0], plan.f[j][1]);
    num += std::norm(got - exact);
    den += std::norm(exact);
  }
  return std::sqrt(num / den);
}

// Relative l2 error of 16 coefficients of the summed adjoint against exact
// sums over all nodes (every rank adds its own nodes' terms).
double coefficient_error(const vexa_plan &plan, const fftw_complex *samples) {
  const int N0 = plan.N[0], N1 = plan.N[1], count = 16;
  std::vector<std::complex<double>> exact(count, 0.0);
  for (int i = 0; i < count; ++i) {
    const int k = static_cast<int>((static_cast<long>(i) * 7919 * 7907) % plan.N_total);
    const int k0 = k / N1 - N0 / 2, k1 = k % N1 - N1 / 2;
    std::complex<double> s = 0.0;
    for (int j = 0; j < plan.M_total; ++j)
      s += std::complex<double>(samples[j][0], samples[j][1]) *
           std::polar(1.0, 2.0 * M_PI * (k0 * plan.x[2 * j] + k1 * plan.x[2 * j + 1]));
    exact[i] = s;
  }
  MPI_Allreduce(MPI_IN_PLACE, exact.data(), 2 * count, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  double num = 0.0, den = 0.0;
  for (int i = 0; i < count; ++i) {
    const int k = static_cast<int>((static_cast<long>(i) * 7919 * 7907) % plan.N_total);
    num += std::norm(std::complex<double>(plan.f_hat[k][0], plan.f_hat[k][1]) - exact[i]);
    den += std::norm(exact[i]);
  }
  return std::sqrt(num / den);
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  int N = 512, repeats = 5, steps = 15;
  long M_all = 10000000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--size")) N = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--nodes")) M_all = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--repeats")) repeats = std::atoi(argv[i + 1]);
  }
  const long first = M_all * rank / ranks;
  const int M = static_cast<int>(M_all * (rank + 1) / ranks - first);

  vexa_plan plan;
  vexa_init_2d(&plan, N, N, M);
  std::mt19937_64 generator(1234 + rank);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  for (int i = 0; i < 2 * M; ++i) plan.x[i] = u(generator);
  vexa_precompute_one_psi(&plan);
  plan.trafo_op = timed_trafo;
  plan.adjoint_op = timed_adjoint;
  matvec_plan_complex *A = reinterpret_cast<matvec_plan_complex *>(&plan);
  if (const char *problem = vexa_mpi_check(A, MPI_COMM_WORLD)) {
    std::fprintf(stderr, "mpi_scaling: %s\n", problem);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }

  std::vector<double> coefficients(2 * static_cast<std::size_t>(plan.N_total));
  for (double &c : coefficients) c = u(generator);
  const auto load = [&] {
    if (rank == 0)
      std::memcpy(plan.f_hat, coefficients.data(), sizeof(double) * coefficients.size());
  };

  if (rank == 0) std::printf("# ranks op total_s local_s comm_s error\n");
  load();
  Timing trafo = measure(repeats, [&] { vexa_mpi_trafo(A, 0, MPI_COMM_WORLD); });
  load();
  vexa_mpi_trafo(A, 0, MPI_COMM_WORLD);
  const double trafo_error = rank == 0 ? sample_error(plan, 64) : 0.0;
  if (rank == 0) report(ranks, "trafo", trafo, trafo_error);

  std::vector<double> samples(2 * static_cast<std::size_t>(M));
  std::memcpy(samples.data(), plan.f, sizeof(double) * samples.size());
  Timing adjoint = measure(repeats, [&] {
    std::memcpy(plan.f, samples.data(), sizeof(double) * samples.size());
    vexa_mpi_adjoint(A, MPI_COMM_WORLD);
  });
  const double adjoint_error =
      coefficient_error(plan, reinterpret_cast<const fftw_complex *>(samples.data()));
  if (rank == 0) report(ranks, "adjoint", adjoint, adjoint_error);

  // The demo's solver: the samples of the coefficients above, CGNR from zero.
  solver_plan_complex solver;
  vexa_mpi_solver_init_advanced_complex(&solver, A, SOLVER_CGNR, MPI_COMM_WORLD);
  std::memcpy(solver.rhs, samples.data(), sizeof(double) * samples.size());
  double start_residual = 0.0, end_residual = 0.0;
  Timing cgnr = measure(std::max(1, repeats / 2), [&] {
    std::memset(solver.iterate, 0, sizeof(fftw_complex) * static_cast<std::size_t>(plan.N_total));
    vexa_mpi_solver_before_loop_complex(&solver);
    start_residual = solver.dot_residual;
    for (int l = 0; l < steps; ++l) vexa_mpi_solver_loop_one_step_complex(&solver);
    end_residual = solver.dot_residual;
  });
  // For the solver the error column is the residual reached, relative.
  if (rank == 0) report(ranks, "cgnr15", cgnr, std::sqrt(end_residual / start_residual));
  vexa_mpi_solver_finalize_complex(&solver);

  vexa_finalize(&plan);
  MPI_Finalize();
  return 0;
}
