// Step D walks the box one dimension at a time. In dimension t the N_t/2
// negative frequencies go to the top of the grid (n_t - N_t/2 ...) and the
// others to the bottom (0 ...), so every level consists of two contiguous
// blocks and the gap between them; the gap is cleared as a whole instead of
// clearing the grid first. The factor of a frequency is the product of the
// per-dimension factors, accumulated level by level; without PRE_PHI_HUT the
// rows of factors are evaluated once per run (sum of N_t Bessel values), not
// once per coefficient.
#include "vexa/deconvolution.hpp"

#include <cstddef>
#include <cstring>

#include "util/plan_tables.hpp"
#include "util/thread_pool.hpp"
#include "vexa/plan_policy.hpp"

namespace vexa::detail {
namespace {

// A plan whose window fits has n_t >= 3 in every dimension and n_total below
// 2^31, hence at most 19 dimensions.
// factor[t][i] is the factor of frequency index i (k = i - N_t/2) in
// dimension t.
struct Box {
  const int *N;
  const int *n;
  int d;
  std::size_t grid_stride[32];
  std::size_t box_stride[32];
  const double *factor[32];
};

// The factors are applied in double whatever the data's type, and the
// product rounded once.
template <bool Transposed, typename Real>
void level(const Box &box, int t, Real *grid, Real *coefficients, double scale) {
  const int N = box.N[t], n = box.n[t];
  const int negative = N / 2, nonnegative = N - negative;
  const std::size_t gs = box.grid_stride[t], cs = box.box_stride[t];
  // Coefficient index i sits at grid index i - negative (mod n). The loops
  // only run for N <= n in a usable plan; a box larger than the grid still
  // stays inside it.
  auto grid_index = [&](int i) {
    int k = i - negative;
    while (k < 0) k += n;
    while (k >= n) k -= n;
    return static_cast<std::size_t>(k);
  };
  if (t == box.d - 1) {
    for (int i = 0; i < N; ++i) {
      const double c = scale * box.factor[t][i];
      Real *g = grid + 2 * grid_index(i);
      Real *f = coefficients + 2 * static_cast<std::size_t>(i);
      if (Transposed) {
        f[0] = static_cast<Real>(g[0] * c);
        f[1] = static_cast<Real>(g[1] * c);
      } else {
        g[0] = static_cast<Real>(f[0] * c);
        g[1] = static_cast<Real>(f[1] * c);
      }
    }
  } else {
    for (int i = 0; i < N; ++i)
      level<Transposed>(box, t + 1, grid + 2 * grid_index(i) * gs,
                        coefficients + 2 * static_cast<std::size_t>(i) * cs,
                        scale * box.factor[t][i]);
  }
  if (!Transposed && n > N)
    std::memset(grid + 2 * static_cast<std::size_t>(nonnegative) * gs, 0,
                sizeof(Real) * 2 * static_cast<std::size_t>(n - N) * gs);
}

// With threads, the indices of dimension 0 (and the gap of its padding) in
// blocks: every grid point and coefficient is written by one block, with
// the same product of factors as on one thread.
template <bool Transposed, typename Real>
void run(int d, const int *N_t, const int *n_t, const double *const *factor, Real *grid,
         Real *coefficients, int threads) {
  Box box{N_t, n_t, d, {}, {}, {}};
  for (int t = 0; t < d; ++t) box.factor[t] = factor[t];
  std::size_t gs = 1, cs = 1;
  for (int t = d - 1; t >= 0; --t) {
    box.grid_stride[t] = gs;
    box.box_stride[t] = cs;
    gs *= static_cast<std::size_t>(n_t[t]);
    cs *= static_cast<std::size_t>(N_t[t]);
  }
  if (threads <= 1 || d < 2) {
    level<Transposed>(box, 0, grid, coefficients, 1.0);
    return;
  }
  const int N = N_t[0], n = n_t[0];
  const int negative = N / 2;
  const int blocks = N < 4 * threads ? N : 4 * threads;
  run_tasks(blocks, threads, [&](int b, int) {
    for (int i = N * b / blocks; i < N * (b + 1) / blocks; ++i) {
      int k = i - negative;
      while (k < 0) k += n;
      while (k >= n) k -= n;
      level<Transposed>(box, 1, grid + 2 * static_cast<std::size_t>(k) * box.grid_stride[0],
                        coefficients + 2 * static_cast<std::size_t>(i) * box.box_stride[0],
                        1.0 * box.factor[0][i]);
    }
    if (!Transposed && n > N) {
      const std::size_t rows = static_cast<std::size_t>(n - N), gap = rows * box.grid_stride[0];
      const std::size_t from = gap * b / blocks, to = gap * (b + 1) / blocks;
      std::memset(grid + 2 * (static_cast<std::size_t>(N - negative) * box.grid_stride[0] + from),
                  0, sizeof(Real) * 2 * (to - from));
    }
  });
}

}  // namespace

void deconvolve(const vexa_plan *plan, int d, fftw_complex *g_hat, const fftw_complex *f_hat,
                int threads) {
  DeconvolutionRows<CoreTables> factors(plan);
  const double *rows[32];
  for (int t = 0; t < d; ++t) rows[t] = factors[t];
  run<false>(d, plan->N, plan->n, rows, &g_hat[0][0], const_cast<double *>(&f_hat[0][0]), threads);
}

void deconvolve_transposed(const vexa_plan *plan, int d, const fftw_complex *g_hat,
                           fftw_complex *f_hat, int threads) {
  DeconvolutionRows<CoreTables> factors(plan);
  const double *rows[32];
  for (int t = 0; t < d; ++t) rows[t] = factors[t];
  run<true>(d, plan->N, plan->n, rows, const_cast<double *>(&g_hat[0][0]), &f_hat[0][0], threads);
}

template <typename Real>
void deconvolve_box(int d, const int *N, const int *n, const double *const *factor, Real *g_hat,
                    const Real *f_hat, int threads) {
  run<false>(d, N, n, factor, g_hat, const_cast<Real *>(f_hat), threads);
}

template <typename Real>
void deconvolve_box_transposed(int d, const int *N, const int *n, const double *const *factor,
                               const Real *g_hat, Real *f_hat, int threads) {
  run<true>(d, N, n, factor, const_cast<Real *>(g_hat), f_hat, threads);
}

template void deconvolve_box<float>(int, const int *, const int *, const double *const *, float *,
                                    const float *, int);
template void deconvolve_box_transposed<float>(int, const int *, const int *, const double *const *,
                                               const float *, float *, int);

}  // namespace vexa::detail
