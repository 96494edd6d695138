// Conversions between latitude/longitude and Cartesian coordinates.
#include <cmath>

#include "vexa.h"

extern "C" {

// Angles are in radians; the x array must not overlay rlat or rlon, which are read again after
// x[i] is written.
int trans_(int *n, double *rlat, double *rlon, double *x, double *y, double *z) {
  for (int i = 0; i < *n; ++i) {
    const double c = std::cos(rlat[i]);
    x[i] = c * std::cos(rlon[i]);
    y[i] = c * std::sin(rlon[i]);
    z[i] = std::sin(rlat[i]);
  }
  return 0;
}

// Longitude is set to 0 on the z axis, and a zero vector skips the division: (0, 0, 2) gives norm
// 2, latitude pi/2, longitude 0.
int scoord_(double *px, double *py, double *pz, double *plat, double *plon, double *pnrm) {
  *pnrm = std::sqrt(*px * *px + *py * *py + *pz * *pz);
  *plon = (*px != 0.0 || *py != 0.0) ? std::atan2(*py, *px) : 0.0;
  *plat = *pnrm != 0.0 ? std::asin(*pz / *pnrm) : 0.0;
  return 0;
}

}  // extern "C"
