// One-dimensional Voronoi quadrature weights: each node gets half the span
// of its two neighbouring gaps; an end node gets half its single gap (no
// interval boundary is added). The nodes must be sorted ascending, M >= 2.
#include "vexa.h"

extern "C" {

void vexa_voronoi_weights_1d(double *w, const double *x, int M) {
  w[0] = (x[1] - x[0]) / 2.0;
  for (int j = 1; j < M - 1; ++j) w[j] = (x[j + 1] - x[j - 1]) / 2.0;
  w[M - 1] = (x[M - 1] - x[M - 2]) / 2.0;
}

}  // extern "C"
