// C entry points over the demo's phantom, noise and PNG writer, so that the
// MPI example computes the demo's reconstruction on the demo's data.
#include "picture.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "phantom.hpp"
#include "png_image.hpp"

extern "C" {

void picture_phantom(int size, double *pixels) {
  const std::vector<double> image = demo::shepp_logan(size);
  for (std::size_t i = 0; i < image.size(); ++i) pixels[i] = image[i];
}

// The demo draws its noise from this generator, real then imaginary part of
// each sample in turn.
void picture_noise(double sigma, long first, long count, double *values) {
  std::mt19937_64 generator(20261220);
  std::normal_distribution<double> gauss(0.0, sigma);
  for (long i = 0; i < first; ++i) gauss(generator);
  for (long i = 0; i < count; ++i) values[i] = gauss(generator);
}

int picture_write_grey(const char *folder, const char *name, const double *values, int width,
                       int height, double lo, double hi) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return 1;
  const std::vector<double> v(values, values + static_cast<std::size_t>(width) * height);
  return demo::write_png(std::string(folder) + "/" + name,
                         demo::grey_image(v, width, height, lo, hi))
             ? 0
             : 1;
}

}  // extern "C"
