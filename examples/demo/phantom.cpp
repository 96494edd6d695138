/*
 * Rasterises a sum of ellipses: shepp_logan spreads sample points over each pixel, value_at adds
 * up the ellipses covering a point, and the mean softens edges.
 */
#include "phantom.hpp"

#include <cmath>

namespace demo {

namespace {

struct Ellipse {
  // a and b are semi-axes; degrees turns them counter-clockwise, with y pointing up.
  double intensity, a, b, x0, y0, degrees;
};

// The modified (higher-contrast) Shepp-Logan ellipses.
constexpr Ellipse ellipses[] = {
    {1.0, 0.69, 0.92, 0.0, 0.0, 0.0},      {-0.8, 0.6624, 0.874, 0.0, -0.0184, 0.0},
    {-0.2, 0.11, 0.31, 0.22, 0.0, -18.0},  {-0.2, 0.16, 0.41, -0.22, 0.0, 18.0},
    {0.1, 0.21, 0.25, 0.0, 0.35, 0.0},     {0.1, 0.046, 0.046, 0.0, 0.1, 0.0},
    {0.1, 0.046, 0.046, 0.0, -0.1, 0.0},   {0.1, 0.046, 0.023, -0.08, -0.605, 0.0},
    {0.1, 0.023, 0.023, 0.0, -0.606, 0.0}, {0.1, 0.023, 0.046, 0.06, -0.605, 0.0},
};

double value_at(double x, double y) {
  double v = 0.0;
  for (const Ellipse &e : ellipses) {
    const double phi = e.degrees * 3.141592653589793 / 180.0;
    const double dx = x - e.x0, dy = y - e.y0;
    const double u = dx * std::cos(phi) + dy * std::sin(phi);
    const double w = -dx * std::sin(phi) + dy * std::cos(phi);
    // Overlapping ellipses add, boundary included: at the origin only the first two apply, giving
    // 1.0 - 0.8 = 0.2.
    if ((u * u) / (e.a * e.a) + (w * w) / (e.b * e.b) <= 1.0) v += e.intensity;
  }
  return v;
}

}  // namespace

std::vector<double> shepp_logan(int size) {
  constexpr int sub = 4;
  // Widening before the product keeps it from overflowing int.
  std::vector<double> image(static_cast<std::size_t>(size) * size);
  for (int row = 0; row < size; ++row) {
    for (int col = 0; col < size; ++col) {
      double sum = 0.0;
      for (int i = 0; i < sub; ++i) {
        for (int j = 0; j < sub; ++j) {
          // Samples sit at sub-cell centres: for size 2, column 0 gives x = -0.875, -0.625,
          // -0.375, -0.125.
          const double x = -1.0 + 2.0 * (col + (j + 0.5) / sub) / size;
          const double y = 1.0 - 2.0 * (row + (i + 0.5) / sub) / size;
          sum += value_at(x, y);
        }
      }
      image[static_cast<std::size_t>(row) * size + col] = sum / (sub * sub);
    }
  }
  return image;
}

}  // namespace demo
