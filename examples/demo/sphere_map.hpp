// A band-limited function on the sphere, evaluated by the spherical transform
// at the centres of an equirectangular map's pixels (scattered points for the
// transform: nothing in it uses their regular arrangement).
#pragma once

#include <vector>

namespace demo {

struct SphereMap {
  int width = 0, height = 0;
  std::vector<double> values;  // row-major, row 0 at the north pole
  double lo = 0.0, hi = 0.0;   // range of the values
  double error = 0.0;          // fast against direct sums on a sample of pixels
};

SphereMap sphere_map(int bandwidth, int width, int height);

}  // namespace demo
