// Weak scaling of the distributed-grid plan (vexa_mpi_plan): the grid grows
// with the ranks along dimension 0, so every rank keeps the same slab and
// the same number of nodes. Default plan (m = 8, sigma = 2, FFTW_ESTIMATE);
// every rank's nodes are uniform in the region whose supports start in its
// slab.
//   --dim 2: N = (512 P) x 512, 2^18 nodes per rank
//   --dim 3: N = (64 P) x 64 x 64, 2^18 nodes per rank
//   --nodes M: M nodes per rank instead; --threads T: T threads per rank for
//   the window step (vexa_mpi_plan_set_threads); --measure: the default plan
//   with FFTW_MEASURE for the FFTs
// Each row: the slowest rank's median time of trafo and adjoint, split into
// the distributed FFT, the ghost-row exchange, the coefficients' exchange
// with the deconvolution, and the rest (the window step, local to the rank,
// and the waits for slower ranks), and after the table's columns the
// adjoint's FFT and coefficient exchange; the relative l2 error of 32 of rank
// 0's samples against exact sums; resident memory per rank with the plan
// alive, and on rank 0 alone that of the serial core plan of the whole
// problem (the memory every rank would need if only the nodes were split).
//
// With --eps E the plan is vexa_mpi_plan_init_eps's for that error (the
// tolerance plans' window); with --eps E --kaiser-bessel it is the default
// window at the cut-off and lengths vexa_choose_parameters gives (PRE_PSI),
// as vexa_mpi_plan_init_eps made it before the tolerance window.
//
//   mpirun -np P mpi_grid_scaling [--dim 2|3] [--repeats 5] [--nodes M] [--threads T]
//                                 [--eps E [--kaiser-bessel]] [--measure]
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "../mpi/coefficient_exchange.hpp"
#include "../mpi/ghost_rows.hpp"
#include "../mpi/grid_fft.hpp"
#include "measures.hpp"
#include "mpi_timing.hpp"
#include "resident_memory.hpp"
#include "vexa_mpi.h"

namespace {

template <typename Op>
double timed(int repeats, Op op) {
  std::vector<double> t;
  op();
  for (int r = 0; r < repeats; ++r) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double start = MPI_Wtime();
    op();
    t.push_back(slowest(MPI_Wtime() - start));
  }
  return median(t);
}

// Relative l2 error of the first samples of this rank against exact sums
// over the whole coefficient array, gathered from the ranks.
double sample_error(const vexa_mpi_plan &p, const std::vector<std::complex<double>> &all,
                    int count) {
  const int d = p.d, N1 = p.N[1], N2 = d == 3 ? p.N[2] : 1;
  double num = 0.0, den = 0.0;
  for (int j = 0; j < std::min(count, p.M_total); ++j) {
    std::complex<double> exact = 0.0;
    std::size_t k = 0;
    for (int k0 = 0; k0 < p.N[0]; ++k0)
      for (int k1 = 0; k1 < N1; ++k1)
        for (int k2 = 0; k2 < N2; ++k2, ++k) {
          double phase = (k0 - p.N[0] / 2) * p.x[d * j] + (k1 - N1 / 2) * p.x[d * j + 1];
          if (d == 3) phase += (k2 - N2 / 2) * p.x[d * j + 2];
          exact += all[k] * std::polar(1.0, -2.0 * M_PI * phase);
        }
    num += std::norm(std::complex<double>(p.f[j][0], p.f[j][1]) - exact);
    den += std::norm(exact);
  }
  return std::sqrt(num / den);
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, ranks = 1, d = 2, repeats = 5, nodes = 1 << 18, threads = 0;
  double eps = 0.0;
  bool kaiser_bessel = false, measure = false;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--kaiser-bessel")) kaiser_bessel = true;
    if (!std::strcmp(argv[i], "--measure")) measure = true;
    if (i + 1 >= argc) continue;
    if (!std::strcmp(argv[i], "--dim")) d = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--repeats")) repeats = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--eps")) eps = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--nodes")) nodes = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
  }
  const int N[3] = {d == 2 ? 512 * ranks : 64 * ranks, d == 2 ? 512 : 64, 64};
  const int M = nodes;
  const double baseline = resident_megabytes();

  vexa_mpi_plan plan;
  const double init_start = MPI_Wtime();
  if (eps > 0.0 && kaiser_bessel) {
    int m = 0, n[3] = {1, 1, 1};
    if (vexa_choose_parameters(d, N, M * ranks, eps, PRE_PSI, &m, n) != VEXA_EPS_REACHED)
      MPI_Abort(MPI_COMM_WORLD, 1);
    vexa_mpi_plan_init_guru(&plan, d, N, M, n, m, FFTW_ESTIMATE, MPI_COMM_WORLD);
  } else if (eps > 0.0) {
    if (vexa_mpi_plan_init_eps(&plan, d, N, M, eps, FFTW_ESTIMATE, MPI_COMM_WORLD) !=
        VEXA_EPS_REACHED)
      MPI_Abort(MPI_COMM_WORLD, 1);
  } else if (measure) {
    int n[3] = {1, 1, 1};
    for (int t = 0; t < d; ++t) n[t] = 2 * vexa_next_power_of_2(N[t]);
    vexa_mpi_plan_init_guru(&plan, d, N, M, n, 8, FFTW_MEASURE, MPI_COMM_WORLD);
  } else {
    vexa_mpi_plan_init(&plan, d, N, M, MPI_COMM_WORLD);
  }
  const double init_seconds = slowest(MPI_Wtime() - init_start);
  std::mt19937_64 generator(99 + rank);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int j = 0; j < M; ++j) {
    const double row = plan.slab_start + plan.m + u(generator) * plan.slab_rows;
    double x0 = row / plan.n[0];
    plan.x[d * j] = x0 - std::floor(x0 + 0.5);
    for (int t = 1; t < d; ++t) plan.x[d * j + t] = u(generator) - 0.5;
  }
  if (const char *problem = vexa_mpi_plan_check(&plan)) {
    std::fprintf(stderr, "mpi_grid_scaling: %s\n", problem);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  vexa_mpi_plan_set_threads(&plan, threads);
  const double precompute_start = MPI_Wtime();
  vexa_mpi_plan_precompute(&plan);
  const double precompute_seconds = slowest(MPI_Wtime() - precompute_start);
  const double memory = slowest(resident_megabytes() - baseline);
  const int plan_m = plan.m, plan_n0 = plan.n[0], plan_n1 = plan.n[1];

  // Coefficients: this rank's rows of one global array.
  std::size_t total = 1;
  for (int t = 0; t < d; ++t) total *= static_cast<std::size_t>(N[t]);
  std::vector<std::complex<double>> all(total);
  std::mt19937_64 shared(7);
  for (auto &c : all) c = {u(shared) - 0.5, u(shared) - 0.5};
  const std::size_t row = total / N[0];
  for (int r = 0; r < plan.coefficient_rows; ++r) {
    const int i0 = (plan.coefficient_start + r) % N[0];
    std::memcpy(plan.f_hat + r * row, all.data() + i0 * row, row * sizeof(fftw_complex));
  }

  const double trafo = timed(repeats, [&] { vexa_mpi_plan_trafo(&plan); });
  const double error = rank == 0 ? sample_error(plan, all, 32) : 0.0;
  const double adjoint = timed(repeats, [&] { vexa_mpi_plan_adjoint(&plan); });
  const double fft = timed(repeats, [&] { vexa::detail::mpi::forward_grid_fft(&plan); });
  const double ghosts = timed(repeats, [&] { vexa::detail::mpi::fill_ghost_rows(&plan); });
  const double coefficients =
      timed(repeats, [&] { vexa::detail::mpi::spread_coefficients(&plan); });
  const double fft_back = timed(repeats, [&] { vexa::detail::mpi::backward_grid_fft(&plan); });
  const double gathered = timed(repeats, [&] { vexa::detail::mpi::gather_coefficients(&plan); });
  vexa_mpi_plan_finalize(&plan);

  // The serial plan of the whole problem, on rank 0 alone.
  double serial_memory = 0.0;
  if (rank == 0) {
    const double before = resident_megabytes();
    vexa_plan serial;
    vexa_init(&serial, d, const_cast<int *>(N), M * ranks);
    std::memset(serial.x, 0, sizeof(double) * d * static_cast<std::size_t>(M) * ranks);
    vexa_precompute_one_psi(&serial);
    std::memset(serial.grid_a, 0, sizeof(fftw_complex) * serial.n_total);
    if (serial.grid_b != serial.grid_a)
      std::memset(serial.grid_b, 0, sizeof(fftw_complex) * serial.n_total);
    serial_memory = resident_megabytes() - before;
    vexa_finalize(&serial);
    std::printf("%d %d %.4f %.4f %.4f %.4f %.4f %.1e %.0f %.0f %.4f %.4f\n", d, ranks, trafo,
                adjoint, fft, ghosts, coefficients, error, memory, serial_memory, fft_back,
                gathered);
    if (eps > 0.0)
      std::fprintf(stderr, "eps %.1e %s: m %d n %d x %d, init %.3f s, precompute %.3f s\n", eps,
                   kaiser_bessel ? "default window" : "tolerance window", plan_m, plan_n0, plan_n1,
                   init_seconds, precompute_seconds);
  }
  MPI_Finalize();
  return 0;
}
