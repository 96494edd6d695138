// Writing 8-bit grey and RGB images as PNG files (libpng).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace demo {

using Rgb = std::array<std::uint8_t, 3>;

// A row-major image of width x height pixels, channels 1 (grey) or 3 (RGB).
struct Image {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::vector<std::uint8_t> pixels;
};

// Returns false (and leaves no partial file behind) if the file cannot be written.
bool write_png(const std::string &path, const Image &image);

// Grey image of values mapped linearly from [lo, hi] to 0 ... 255, clamped.
Image grey_image(const std::vector<double> &values, int width, int height, double lo, double hi);

// The colour of t in [0, 1] (clamped) on a perceptually ordered
// blue-green-yellow map.
Rgb colour_of(double t);

// RGB image of values through colour_of.
Image colour_image(const std::vector<double> &values, int width, int height, double lo, double hi);

}  // namespace demo
