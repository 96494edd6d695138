// Error of the exponential-of-semicircle window against the library's
// window, per support width W and oversampling factor sigma, in one
// dimension at small sizes against exact sums.
//
// The candidate window on W grid points is
//   psi(t) = exp(beta (sqrt(1 - (2t/W)^2) - 1)),  |t| <= W/2 (t in grid steps),
// and its Fourier transform for the deconvolution,
//   Psi(xi) = (W/2) int_{-1}^{1} exp(beta (sqrt(1 - z^2) - 1)) cos(pi xi W z) dz,
// is computed by Gauss-Legendre quadrature after z = sin(theta), which
// removes the square-root end points (the integrand becomes smooth). A
// forward transform is then
//   g_l = sum_k f_hat_k / Psi(k/n) e^{-2 pi i k l / n},   (one FFT of length n)
//   f_j = sum_{|n x_j - l| <= W/2} g_l psi(n x_j - l),
// which this program evaluates straightforwardly (no fast window step: only
// the error matters here). beta is scanned around the published rule
// beta = 0.97 pi (1 - 1/(2 sigma)) W and the best value kept.
//
// Next to it, the library's plans (vexa_init_guru, PRE_PSI) with cut-off
// m = W/2 - 1, whose window also touches W = 2m + 2 points, on the same
// nodes and coefficients. Each row is one (W, sigma): the best candidate
// error with its beta / W, the error at the published beta, and the
// library's error (even W only). Errors are relative l2 over all nodes.
//
// Usage: semicircle_kernel_bench [--quick]
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vexa.h"

namespace {

using Complex = std::complex<double>;
constexpr double pi = 3.141592653589793;

// Gauss-Legendre nodes and weights on [-1, 1] (Newton on P_q from the
// Chebyshev guesses).
void gauss_legendre(int q, std::vector<double> &nodes, std::vector<double> &weights) {
  nodes.assign(q, 0.0);
  weights.assign(q, 0.0);
  for (int i = 0; i < (q + 1) / 2; ++i) {
    double z = std::cos(pi * (i + 0.75) / (q + 0.5)), derivative = 0.0;
    for (int iteration = 0; iteration < 100; ++iteration) {
      double p0 = 1.0, p1 = z;
      for (int k = 2; k <= q; ++k) {
        const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = q * (z * p1 - p0) / (z * z - 1.0);
      const double step = p1 / derivative;
      z -= step;
      if (std::abs(step) < 1e-16) break;
    }
    nodes[i] = -z;
    nodes[q - 1 - i] = z;
    weights[i] = weights[q - 1 - i] = 2.0 / ((1.0 - z * z) * derivative * derivative);
  }
}

struct Semicircle {
  int W;
  double beta;
  std::vector<double> theta, weight;  // quadrature over theta in [-pi/2, pi/2]

  Semicircle(int width, double b) : W(width), beta(b) {
    std::vector<double> z, w;
    gauss_legendre(200, z, w);
    theta.resize(z.size());
    weight.resize(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) {
      theta[i] = 0.5 * pi * z[i];
      weight[i] = 0.5 * pi * w[i];
    }
  }

  double value(double t) const {
    const double z = 2.0 * t / W;
    if (std::abs(z) > 1.0) return 0.0;
    return std::exp(beta * (std::sqrt(1.0 - z * z) - 1.0));
  }

  // Psi(xi), xi in cycles per grid step.
  double transform(double xi) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < theta.size(); ++i) {
      const double s = std::sin(theta[i]), c = std::cos(theta[i]);
      sum += weight[i] * std::exp(beta * (c - 1.0)) * std::cos(pi * xi * W * s) * c;
    }
    return 0.5 * W * sum;
  }
};

struct Problem {
  int N, M;
  std::vector<double> x;
  std::vector<Complex> f_hat, exact;
};

Problem make_problem(int N, int M) {
  Problem p{N, M, std::vector<double>(M), std::vector<Complex>(N), std::vector<Complex>(M)};
  std::mt19937_64 generator(99);
  std::uniform_real_distribution<double> node(-0.5, 0.5), value(-1.0, 1.0);
  for (double &x : p.x) x = node(generator);
  for (Complex &c : p.f_hat) c = {value(generator), value(generator)};
  // Exact sums, exp(-2 pi i k x) with k x reduced before scaling.
  for (int j = 0; j < M; ++j) {
    std::complex<long double> sum = 0;
    for (int i = 0; i < N; ++i) {
      const int k = i - N / 2;
      const double product = k * p.x[j];
      const double frac =
          (product - std::floor(product)) + std::fma(static_cast<double>(k), p.x[j], -product);
      const double phase = 2.0 * pi * (frac - std::floor(frac));
      sum += std::complex<long double>(p.f_hat[i] * Complex(std::cos(phase), -std::sin(phase)));
    }
    p.exact[j] = Complex(static_cast<double>(sum.real()), static_cast<double>(sum.imag()));
  }
  return p;
}

double relative_error(const std::vector<Complex> &fast, const std::vector<Complex> &exact) {
  double num = 0.0, den = 0.0;
  for (std::size_t j = 0; j < exact.size(); ++j) {
    num += std::norm(fast[j] - exact[j]);
    den += std::norm(exact[j]);
  }
  return std::sqrt(num / den);
}

// The forward transform with the candidate window on a grid of length n.
double semicircle_error(const Problem &p, int n, const Semicircle &window) {
  fftw_complex *grid = fftw_alloc_complex(static_cast<std::size_t>(n));
  std::memset(grid, 0, sizeof(fftw_complex) * static_cast<std::size_t>(n));
  for (int i = 0; i < p.N; ++i) {
    const int k = i - p.N / 2;
    const Complex c = p.f_hat[i] / window.transform(static_cast<double>(k) / n);
    const int slot = ((k % n) + n) % n;
    grid[slot][0] = c.real();
    grid[slot][1] = c.imag();
  }
  // g_l = sum_k G_k e^{-2 pi i k l / n}: FFTW's forward sign.
  fftw_plan plan = fftw_plan_dft_1d(n, grid, grid, FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  std::vector<Complex> fast(static_cast<std::size_t>(p.M));
  for (int j = 0; j < p.M; ++j) {
    const double nx = n * p.x[j];
    const int first = static_cast<int>(std::ceil(nx - 0.5 * window.W));
    Complex sum = 0.0;
    for (int l = first; l <= first + window.W; ++l) {
      const double weight = window.value(nx - l);
      const int slot = ((l % n) + n) % n;
      sum += weight * Complex(grid[slot][0], grid[slot][1]);
    }
    fast[static_cast<std::size_t>(j)] = sum;
  }
  fftw_free(grid);
  return relative_error(fast, p.exact);
}

// The library's plan with the same support on the same grid.
double library_error(const Problem &p, int n, int W) {
  if (W % 2 != 0) return -1.0;
  const int m = W / 2 - 1;
  if (m < 1 || m >= p.N) return -1.0;
  vexa_plan plan;
  const unsigned flags =
      PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
  vexa_init_guru(&plan, 1, &p.N, p.M, &n, m, flags, FFTW_ESTIMATE);
  std::memcpy(plan.x, p.x.data(), sizeof(double) * p.x.size());
  std::memcpy(plan.f_hat, p.f_hat.data(), sizeof(Complex) * p.f_hat.size());
  vexa_precompute_one_psi(&plan);
  vexa_trafo(&plan);
  std::vector<Complex> fast(reinterpret_cast<Complex *>(plan.f),
                            reinterpret_cast<Complex *>(plan.f) + p.M);
  vexa_finalize(&plan);
  return relative_error(fast, p.exact);
}

}  // namespace

int main(int argc, char **argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const int N = quick ? 64 : 256, M = quick ? 400 : 2000;
  const Problem p = make_problem(N, M);
  const double sigmas[] = {1.25, 1.5, 1.75, 2.0, 2.25, 2.5};
  const int widths_full[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const int widths_quick[] = {4, 8, 12, 16};
  const int *widths = quick ? widths_quick : widths_full;
  const int width_count = quick ? 4 : 13;
  std::printf("# 1-d forward, N = %d, M = %d, relative l2 error against exact sums\n", N, M);
  std::printf("%3s %6s %6s %12s %8s %12s %12s %8s\n", "W", "sigma", "n", "semicircle", "beta/W",
              "rule_beta", "library", "ratio");
  for (int wi = 0; wi < width_count; ++wi) {
    const int W = widths[wi];
    for (double sigma : sigmas) {
      int n = static_cast<int>(std::lround(sigma * N));
      n += n % 2;
      const double rule = 0.97 * pi * (1.0 - 0.5 / sigma);
      const double rule_error = semicircle_error(p, n, Semicircle(W, rule * W));
      double best = rule_error, best_factor = rule;
      for (double scale = 0.86; scale <= 1.081; scale += 0.02) {
        const double factor = rule * scale;
        const double e = semicircle_error(p, n, Semicircle(W, factor * W));
        if (e < best) best = e, best_factor = factor;
      }
      const double library = library_error(p, n, W);
      if (library > 0)
        std::printf("%3d %6.2f %6d %12.2e %8.3f %12.2e %12.2e %8.2f\n", W, sigma, n, best,
                    best_factor, rule_error, library, library / best);
      else
        std::printf("%3d %6.2f %6d %12.2e %8.3f %12.2e %12s %8s\n", W, sigma, n, best, best_factor,
                    rule_error, "-", "-");
      std::fflush(stdout);
    }
  }
  return 0;
}
