// A Shepp-Logan-type head phantom, rasterised on a square pixel grid.
#pragma once

#include <vector>

namespace demo {

// size x size pixel values, row-major, row 0 at the top; each pixel is the
// mean of 4 x 4 sub-samples of the piecewise-constant ellipse image on [-1, 1]^2.
std::vector<double> shepp_logan(int size);

}  // namespace demo
