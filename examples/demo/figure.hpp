// The demo's summary figure: the phantom and its two reconstructions with a
// grey scale, their error maps on one colour scale, the CGNR residual curve,
// and the sphere map next to its error against the exact sums; every panel
// with a caption and a colour bar, the whole under a title.
#pragma once

#include <string>
#include <vector>

#include "png_image.hpp"
#include "sphere_map.hpp"

namespace demo {

struct FigureInput {
  int size = 0;  // the images are size x size, row-major
  std::string subtitle;
  const std::vector<double> *phantom = nullptr, *gridding = nullptr, *cgnr = nullptr;
  double gridding_error = 0.0, cgnr_error = 0.0;  // relative l2 errors
  std::vector<double> residuals;                  // CGNR residual norm before each step
  double noise_residual = 0.0;        // the residual norm of the noise alone (0: not marked)
  const SphereMap *sphere = nullptr;  // null: no sphere row
};

Image demo_figure(const FigureInput &input);

}  // namespace demo
