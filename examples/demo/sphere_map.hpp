// A band-limited function on the sphere, evaluated by the spherical transform
// at the centres of an equirectangular map's pixels (arbitrary points for the
// transform: nothing in it uses their regular arrangement), and compared with
// the exact sums at every pixel.
#pragma once

#include <vector>

namespace demo {

struct SphereMap {
  int bandwidth = 0;
  int width = 0, height = 0;
  std::vector<double> values;   // real part of the fast sums, row-major, row 0 at the north pole
  std::vector<double> error;    // |fast - exact| per pixel (complex modulus)
  double lo = 0.0, hi = 0.0;    // range of the values
  double relative_error = 0.0;  // relative l2 error of the fast sums over all pixels
  double fast_seconds = 0.0;    // precompute + fast transform
  double exact_seconds = 0.0;   // the exact sums at every pixel
};

SphereMap sphere_map(int bandwidth, int width, int height);

}  // namespace demo
