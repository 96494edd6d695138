/*
 * Turns arrays of doubles into 8-bit pixels and stores them through libpng. Both image builders
 * scale a value by (v - lo) / (hi - lo); grey_image passes the result straight to to_byte, while
 * colour_image goes through colour_of, which blends two ramp colours first. The pixels are packed
 * without row padding, and write_png relies on that.
 */
#include "png_image.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace demo {

bool write_png(const std::string &path, const Image &image) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  // An error inside libpng jumps back here and skips the rest of the block. Keep objects with
  // destructors out of that block, and do not change locals there that the clean-up reads.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8,
                 image.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels;
    for (int row = 0; row < image.height; ++row)
      png_write_row(png, const_cast<png_bytep>(image.pixels.data() + stride * row));
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Close before removing, as some platforms refuse to delete an open file.
  std::fclose(file);
  if (!ok) std::remove(path.c_str());
  return ok;
}

namespace {

// Rounds to nearest, halves upwards: 0.5 becomes 127.5 and then 128.
std::uint8_t to_byte(double v) {
  return static_cast<std::uint8_t>(std::lround(255.0 * std::clamp(v, 0.0, 1.0)));
}

}  // namespace

Image grey_image(const std::vector<double> &values, int width, int height, double lo, double hi) {
  Image image{width, height, 1, std::vector<std::uint8_t>(values.size())};
  for (std::size_t i = 0; i < values.size(); ++i)
    image.pixels[i] = to_byte((values[i] - lo) / (hi - lo));
  return image;
}

Rgb colour_of(double t) {
  // Control points of a blue - teal - green - yellow ramp.
  static const double stops[5][3] = {{0.27, 0.00, 0.33},
                                     {0.23, 0.32, 0.55},
                                     {0.13, 0.57, 0.55},
                                     {0.37, 0.79, 0.38},
                                     {0.99, 0.91, 0.14}};
  const double u4 = (std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0)) * 4.0;
  // The cap at 3 keeps stops[s + 1] in range for t = 1, where u is then 1 and the last stop
  // results. For t = 0.3, u4 is 1.2, so stops 1 and 2 mix 0.8 to 0.2.
  const int s = std::min(3, static_cast<int>(u4));
  const double u = u4 - s;
  Rgb rgb;
  for (int c = 0; c < 3; ++c) rgb[c] = to_byte(stops[s][c] * (1.0 - u) + stops[s + 1][c] * u);
  return rgb;
}

Image colour_image(const std::vector<double> &values, int width, int height, double lo, double hi) {
  Image image{width, height, 3, std::vector<std::uint8_t>(3 * values.size())};
  for (std::size_t i = 0; i < values.size(); ++i) {
    // If lo equals hi, a value equal to both gives 0 / 0, which colour_of draws as the first stop.
    const Rgb rgb = colour_of((values[i] - lo) / (hi - lo));
    for (int c = 0; c < 3; ++c) image.pixels[3 * i + c] = rgb[c];
  }
  return image;
}

}  // namespace demo
