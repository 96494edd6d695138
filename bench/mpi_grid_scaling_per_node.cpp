// Per node on one rank: the distributed-grid plan's window step against the
// serial core plan's, at the same m, sigma and window (both plans made for
// the same error eps, the tolerance plans' window with its table, sorted
// nodes), uniform random nodes.
//   --dim 2: N = 512 x 512;  --dim 3: N = 128^3;  --nodes M (default 10^6)
//   --eps E (default 1e-6), --repeats R (default 5), --threads T (default 0:
//   the serial schedule; T > 0: both plans on T threads)
// The serial plan's window step is its transform minus the same transform
// with no nodes (deconvolution and FFT alone); the distributed one is timed
// by itself on the rank's block. Every time is a median over R runs; the
// error is the relative l2 error of 64 samples against exact sums, and the
// largest relative difference between the two plans' samples.
//   mpirun -np 1 mpi_grid_scaling_per_node [--dim 2|3] [--nodes M] [--eps E]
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
#include "vexa/slab_engine.hpp"
#include "vexa_mpi.h"

namespace {

template <typename Op>
double timed(int repeats, Op op) {
  std::vector<double> t;
  op();
  for (int r = 0; r < repeats; ++r) {
    const double start = MPI_Wtime();
    op();
    t.push_back(MPI_Wtime() - start);
  }
  return median(t);
}

// Relative l2 error of the first `count` samples against exact sums.
double sample_error(int d, const int *N, const double *x, const fftw_complex *f,
                    const fftw_complex *f_hat, int count) {
  const int N1 = N[1], N2 = d == 3 ? N[2] : 1;
  double num = 0.0, den = 0.0;
  for (int j = 0; j < count; ++j) {
    std::complex<double> exact = 0.0;
    std::size_t k = 0;
    for (int k0 = 0; k0 < N[0]; ++k0)
      for (int k1 = 0; k1 < N1; ++k1)
        for (int k2 = 0; k2 < N2; ++k2, ++k) {
          double phase = (k0 - N[0] / 2) * x[d * j] + (k1 - N1 / 2) * x[d * j + 1];
          if (d == 3) phase += (k2 - N2 / 2) * x[d * j + 2];
          exact +=
              std::complex<double>(f_hat[k][0], f_hat[k][1]) * std::polar(1.0, -2.0 * M_PI * phase);
        }
    num += std::norm(std::complex<double>(f[j][0], f[j][1]) - exact);
    den += std::norm(exact);
  }
  return std::sqrt(num / den);
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int d = 2, repeats = 5, M = 1000000, threads = 0;
  double eps = 1e-6;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--dim")) d = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--repeats")) repeats = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--nodes")) M = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--eps")) eps = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
  }
  const int N[3] = {d == 2 ? 512 : 128, d == 2 ? 512 : 128, d == 2 ? 1 : 128};
  constexpr unsigned flags = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F |
                             OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | SORT_NODES;
  vexa_plan serial;
  int sizes[3] = {N[0], N[1], N[2]};
  if (vexa_init_eps(&serial, d, sizes, M, eps, flags, FFTW_ESTIMATE) != VEXA_EPS_REACHED)
    MPI_Abort(MPI_COMM_WORLD, 1);
  vexa_mpi_plan plan;
  if (vexa_mpi_plan_init_eps(&plan, d, N, M, eps, FFTW_ESTIMATE, MPI_COMM_WORLD) !=
      VEXA_EPS_REACHED)
    MPI_Abort(MPI_COMM_WORLD, 1);
  if (plan.m != serial.m || plan.n[0] != serial.n[0] || plan.n[1] != serial.n[1]) {
    std::fprintf(stderr, "the plans differ in m or n\n");
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  std::mt19937_64 generator(5);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  for (std::size_t i = 0; i < static_cast<std::size_t>(M) * d; ++i)
    serial.x[i] = plan.x[i] = u(generator);
  for (int k = 0; k < serial.N_total; ++k) {
    serial.f_hat[k][0] = plan.f_hat[k][0] = u(generator);
    serial.f_hat[k][1] = plan.f_hat[k][1] = u(generator);
  }
  if (threads > 0) {
    vexa_set_threads(&serial, threads);
    vexa_mpi_plan_set_threads(&plan, threads);
  }
  vexa_precompute_one_psi(&serial);
  vexa_mpi_plan_precompute(&plan);

  // The serial window step: the transform less the transform without nodes.
  const auto without_nodes = [&](auto op) {
    serial.M_total = 0;
    const double t = timed(repeats, op);
    serial.M_total = M;
    return t;
  };
  const auto serial_trafo = [&] { vexa_trafo(&serial); };
  const auto serial_adjoint = [&] { vexa_adjoint(&serial); };
  const double serial_forward = timed(repeats, serial_trafo);
  const double serial_forward_empty = without_nodes(serial_trafo);
  const double mpi_forward = timed(repeats, [&] { vexa_mpi_plan_trafo(&plan); });
  const auto *engine = static_cast<const vexa_plan *>(plan.engine);
  const double mpi_forward_step =
      timed(repeats, [&] { vexa_internal_slab_step(engine, plan.grid, plan.slab_start, 0); });
  vexa_trafo(&serial);
  vexa_mpi_plan_trafo(&plan);
  double largest = 0.0, scale = 0.0;
  for (int j = 0; j < M; ++j) {
    const std::complex<double> a(serial.f[j][0], serial.f[j][1]), b(plan.f[j][0], plan.f[j][1]);
    largest = std::max(largest, std::abs(a - b));
    scale = std::max(scale, std::abs(a));
  }
  const double error = sample_error(d, N, plan.x, plan.f, serial.f_hat, 64);

  const double serial_back = timed(repeats, serial_adjoint);
  const double serial_back_empty = without_nodes(serial_adjoint);
  const double mpi_back = timed(repeats, [&] { vexa_mpi_plan_adjoint(&plan); });
  const double mpi_back_step =
      timed(repeats, [&] { vexa_internal_slab_step(engine, plan.grid, plan.slab_start, 1); });

  const double ns = 1e9 / M;
  const double serial_step = (serial_forward - serial_forward_empty) * ns;
  const double serial_back_step = (serial_back - serial_back_empty) * ns;
  std::printf("d %d N %d M %d m %d n0 %d threads %d eps %.0e  error %.1e  plans differ %.1e\n", d,
              N[0], M, plan.m, plan.n[0], threads, eps, error, largest / scale);
  std::printf("  window step ns/node  forward: serial %.1f  distributed %.1f  ratio %.2f\n",
              serial_step, mpi_forward_step * ns, mpi_forward_step * ns / serial_step);
  std::printf("  window step ns/node  adjoint: serial %.1f  distributed %.1f  ratio %.2f\n",
              serial_back_step, mpi_back_step * ns, mpi_back_step * ns / serial_back_step);
  std::printf("  whole transform s    forward: serial %.4f  distributed %.4f\n", serial_forward,
              mpi_forward);
  std::printf("  whole transform s    adjoint: serial %.4f  distributed %.4f\n", serial_back,
              mpi_back);
  vexa_mpi_plan_finalize(&plan);
  vexa_finalize(&serial);
  MPI_Finalize();
  return 0;
}
