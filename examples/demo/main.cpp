// vexa demo: image reconstruction from non-uniform Fourier samples.
//
// A head phantom is sampled on a radial trajectory (as in radial MRI) by the
// fast transform, a little noise is added, and the image is recovered twice:
// by one density-compensated adjoint ("gridding") and by CGNR iterations with
// density weights and damping. A band-limited function on the sphere is then
// evaluated by the spherical transform at the pixel centres of a map (points
// the transform treats as arbitrary) and compared with the exact sums at every
// pixel. figure.png in the output folder shows the results with captions,
// colour bars, axes and the residual curve; the single PNG pictures are the
// bare arrays (one pixel per value), and the arrays themselves are written as
// NumPy .npy files.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "figure.hpp"
#include "npy_array.hpp"
#include "phantom.hpp"
#include "png_image.hpp"
#include "sphere_map.hpp"
#include "vexa.h"

namespace {

struct Options {
  int size = 256;
  int spokes = 402;
  int samples = 512;
  int iterations = 15;
  int sphere_bandwidth = 64;
  double noise = 0.002;
  std::string output = "demo-output";
  double max_error = -1.0;  // > 0: exit with status 1 if the CGNR error is larger
};

void usage() {
  std::printf(
      "usage: demo [options]\n"
      "  --size N          image size N x N (even, default 256)\n"
      "  --spokes S        radial spokes (default 402)\n"
      "  --samples P       samples per spoke (default 512)\n"
      "  --iterations K    CGNR iterations (default 15)\n"
      "  --noise E         noise level relative to the rms of the data (default 0.002)\n"
      "  --sphere N        bandwidth of the function on the sphere (default 64, 0: skip)\n"
      "  --output DIR      folder for the PNG and .npy files (default demo-output)\n"
      "  --max-error E     exit with status 1 if the CGNR relative error exceeds E\n"
      "  --help            this text\n");
}

bool parse(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage();
      std::exit(0);
    }
    if (i + 1 >= argc) return false;
    const char *value = argv[++i];
    if (arg == "--size")
      o.size = std::atoi(value);
    else if (arg == "--spokes")
      o.spokes = std::atoi(value);
    else if (arg == "--samples")
      o.samples = std::atoi(value);
    else if (arg == "--iterations")
      o.iterations = std::atoi(value);
    else if (arg == "--noise")
      o.noise = std::atof(value);
    else if (arg == "--sphere")
      o.sphere_bandwidth = std::atoi(value);
    else if (arg == "--output")
      o.output = value;
    else if (arg == "--max-error")
      o.max_error = std::atof(value);
    else
      return false;
  }
  return o.size >= 8 && o.size % 2 == 0 && o.spokes > 0 && o.samples > 1 && o.iterations >= 0 &&
         o.sphere_bandwidth >= 0;
}

double relative_error(const std::vector<double> &a, const std::vector<double> &b) {
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    num += (a[i] - b[i]) * (a[i] - b[i]);
    den += b[i] * b[i];
  }
  return std::sqrt(num / den);
}

// Real parts of the coefficients as an image (coefficient k sits at pixel k + N/2).
std::vector<double> real_image(const fftw_complex *c, int count) {
  std::vector<double> v(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) v[i] = c[i][0];
  return v;
}

bool save(const Options &o, const char *name, const demo::Image &image) {
  const std::string path = o.output + "/" + name;
  if (!demo::write_png(path, image)) {
    std::fprintf(stderr, "demo: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("  wrote %s\n", path.c_str());
  return true;
}

// An array for numpy.load: rows x cols values (cols = 0: a vector).
bool save_array(const Options &o, const char *name, const std::vector<double> &values, int rows,
                int cols) {
  const std::string path = o.output + "/" + name;
  if (!demo::write_npy(path, values, rows, cols)) {
    std::fprintf(stderr, "demo: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("  wrote %s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    usage();
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(o.output, ec);
  if (ec) {
    std::fprintf(stderr, "demo: cannot create %s: %s\n", o.output.c_str(), ec.message().c_str());
    return 1;
  }

  const int N = o.size;
  const int M = o.spokes * o.samples;
  std::printf("vexa demo: %d x %d phantom, %d spokes x %d samples = %d nodes\n", N, N, o.spokes,
              o.samples, M);

  double t = vexa_clock_gettime_seconds();
  const std::vector<double> phantom = demo::shepp_logan(N);

  // Plan with the library's defaults (m = 8, sigma = 2, window values precomputed).
  vexa_plan plan;
  vexa_init_2d(&plan, N, N, M);
  // Radial trajectory: spoke s at angle pi s / S, sample i at radius (i - P/2) / P.
  std::vector<double> weights(static_cast<std::size_t>(M));
  const double dr = 1.0 / o.samples, dtheta = 3.141592653589793 / o.spokes;
  for (int s = 0; s < o.spokes; ++s) {
    const double theta = dtheta * s;
    for (int i = 0; i < o.samples; ++i) {
      const int j = s * o.samples + i;
      const double r = (i - o.samples / 2) * dr;
      plan.x[2 * j] = r * std::cos(theta);
      plan.x[2 * j + 1] = r * std::sin(theta);
      // Area of the annulus sector each sample stands for (the centre is shared by all spokes).
      weights[j] =
          r == 0.0 ? 0.25 * 3.141592653589793 * dr * dr / o.spokes : std::fabs(r) * dr * dtheta;
    }
  }
  if (const char *problem = vexa_check(&plan)) {
    std::fprintf(stderr, "demo: plan not usable: %s\n", problem);
    return 1;
  }
  vexa_precompute_one_psi(&plan);
  const double t_setup = vexa_clock_gettime_seconds() - t;

  // Samples of the phantom's Fourier data, plus noise with a fixed seed.
  t = vexa_clock_gettime_seconds();
  for (int k = 0; k < plan.N_total; ++k) {
    plan.f_hat[k][0] = phantom[k];
    plan.f_hat[k][1] = 0.0;
  }
  vexa_trafo(&plan);
  const double t_trafo = vexa_clock_gettime_seconds() - t;
  std::vector<double> data(2 * static_cast<std::size_t>(M));
  double rms = 0.0;
  for (int j = 0; j < M; ++j) rms += plan.f[j][0] * plan.f[j][0] + plan.f[j][1] * plan.f[j][1];
  rms = std::sqrt(rms / (2.0 * M));
  std::mt19937_64 generator(20261220);
  std::normal_distribution<double> gauss(0.0, o.noise * rms);
  for (int j = 0; j < M; ++j) {
    data[2 * j] = plan.f[j][0] + gauss(generator);
    data[2 * j + 1] = plan.f[j][1] + gauss(generator);
  }

  // The weighted norm of the noise alone: the residual of the phantom itself,
  // below which no image fits the data much better (CGNR's residual levels off
  // near it).
  double noise_residual = 0.0;
  for (int j = 0; j < M; ++j) {
    const double re = data[2 * j] - plan.f[j][0], im = data[2 * j + 1] - plan.f[j][1];
    noise_residual += weights[j] * (re * re + im * im);
  }
  noise_residual = std::sqrt(noise_residual);

  // (a) Gridding: one adjoint of the density-weighted data.
  t = vexa_clock_gettime_seconds();
  for (int j = 0; j < M; ++j) {
    plan.f[j][0] = weights[j] * data[2 * j];
    plan.f[j][1] = weights[j] * data[2 * j + 1];
  }
  vexa_adjoint(&plan);
  const double t_gridding = vexa_clock_gettime_seconds() - t;
  const std::vector<double> gridding = real_image(plan.f_hat, plan.N_total);
  const double err_gridding = relative_error(gridding, phantom);

  // (b) CGNR on the weighted normal equations. The unknowns are pixels, so the
  // damping acts in image space: it is 1 on the disk that holds the head and
  // small outside, which steers the frequencies the trajectory does not reach
  // (the corners of the frequency square) towards an image without energy there.
  t = vexa_clock_gettime_seconds();
  solver_plan_complex solver;
  solver_init_advanced_complex(&solver, reinterpret_cast<matvec_plan_complex *>(&plan),
                               SOLVER_CGNR | SOLVER_WEIGHTS | SOLVER_DAMPING);
  for (int j = 0; j < M; ++j) {
    solver.weights[j] = weights[j];
    solver.rhs[j][0] = data[2 * j];
    solver.rhs[j][1] = data[2 * j + 1];
  }
  for (int k0 = 0; k0 < N; ++k0) {
    for (int k1 = 0; k1 < N; ++k1) {
      const double u = (k0 - N / 2 + 0.5) / (N / 2), v = (k1 - N / 2 + 0.5) / (N / 2);
      solver.damping[k0 * N + k1] = u * u + v * v < 0.96 * 0.96 ? 1.0 : 0.05;
    }
  }
  for (int k = 0; k < plan.N_total; ++k) solver.iterate[k][0] = solver.iterate[k][1] = 0.0;
  solver_before_loop_complex(&solver);
  std::vector<double> residuals{std::sqrt(solver.dot_residual)};
  std::printf("CGNR  iteration  residual      time\n");
  std::printf("      %9d  %.6e  %.3f s\n", 0, std::sqrt(solver.dot_residual),
              vexa_clock_gettime_seconds() - t);
  for (int l = 1; l <= o.iterations; ++l) {
    solver_loop_one_step_complex(&solver);
    residuals.push_back(std::sqrt(solver.dot_residual));
    std::printf("      %9d  %.6e  %.3f s\n", l, std::sqrt(solver.dot_residual),
                vexa_clock_gettime_seconds() - t);
    std::fflush(stdout);
  }
  const double t_cgnr = vexa_clock_gettime_seconds() - t;
  const std::vector<double> cgnr = real_image(solver.iterate, plan.N_total);
  const double err_cgnr = relative_error(cgnr, phantom);
  solver_finalize_complex(&solver);
  vexa_finalize(&plan);

  std::vector<double> error_map(phantom.size());
  for (std::size_t i = 0; i < phantom.size(); ++i) error_map[i] = std::fabs(cgnr[i] - phantom[i]);

  bool written = save(o, "phantom.png", demo::grey_image(phantom, N, N, 0.0, 1.0)) &&
                 save(o, "gridding.png", demo::grey_image(gridding, N, N, 0.0, 1.0)) &&
                 save(o, "cgnr.png", demo::grey_image(cgnr, N, N, 0.0, 1.0)) &&
                 save(o, "error.png", demo::colour_image(error_map, N, N, 0.0, 0.2));

  const int steps = static_cast<int>(residuals.size());
  written = written && save_array(o, "phantom.npy", phantom, N, N) &&
            save_array(o, "gridding.npy", gridding, N, N) &&
            save_array(o, "cgnr.npy", cgnr, N, N) && save_array(o, "error.npy", error_map, N, N) &&
            save_array(o, "residuals.npy", residuals, steps, 0);

  demo::SphereMap map;
  if (written && o.sphere_bandwidth > 0) {
    map = demo::sphere_map(o.sphere_bandwidth, 2 * N, N);
    written = save(o, "sphere.png",
                   demo::colour_image(map.values, map.width, map.height, map.lo, map.hi)) &&
              save_array(o, "sphere.npy", map.values, map.height, map.width) &&
              save_array(o, "sphere_error.npy", map.error, map.height, map.width);
  }

  if (written) {
    demo::FigureInput figure;
    figure.size = N;
    char subtitle[160];
    std::snprintf(subtitle, sizeof subtitle,
                  "%d x %d head phantom, %d radial spokes x %d samples = %d nodes, noise %g%% "
                  "of the rms",
                  N, N, o.spokes, o.samples, M, 100.0 * o.noise);
    figure.subtitle = subtitle;
    figure.phantom = &phantom;
    figure.gridding = &gridding;
    figure.cgnr = &cgnr;
    figure.gridding_error = err_gridding;
    figure.cgnr_error = err_cgnr;
    figure.residuals = residuals;
    figure.noise_residual = noise_residual;
    figure.sphere = map.width > 0 ? &map : nullptr;
    written = save(o, "figure.png", demo::demo_figure(figure));
  }

  std::printf("\nsummary\n");
  std::printf("  %-24s %d x %d\n", "image", N, N);
  std::printf("  %-24s %d (%d spokes x %d)\n", "nodes", M, o.spokes, o.samples);
  std::printf("  %-24s %.3f s\n", "set-up + precompute", t_setup);
  std::printf("  %-24s %.3f s\n", "forward transform", t_trafo);
  std::printf("  %-24s %.3f s   relative error %.4f\n", "gridding (adjoint)", t_gridding,
              err_gridding);
  std::printf("  %-24s %.3f s   relative error %.4f\n",
              ("CGNR, " + std::to_string(o.iterations) + " steps").c_str(), t_cgnr, err_cgnr);
  if (map.width > 0) {
    std::printf("  %-24s %.3f s   %d x %d map, %d points\n",
                ("sphere, N = " + std::to_string(map.bandwidth)).c_str(), map.fast_seconds,
                map.width, map.height, map.width * map.height);
    std::printf("  %-24s %.3f s   relative error of the fast sums %.1e\n",
                "exact sums, every pixel", map.exact_seconds, map.relative_error);
  }
  if (!written) return 1;
  if (o.max_error > 0.0 && !(err_cgnr <= o.max_error)) {
    std::fprintf(stderr, "demo: CGNR error %.4f above %.4f\n", err_cgnr, o.max_error);
    return 1;
  }
  return 0;
}
