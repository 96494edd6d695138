// The FFTs of a two- or three-dimensional single-precision plan: the passes
// without the padding's lines (padded_fft.hpp), in place on the plan's grid,
// cut into a fixed number of pieces so that a run on any number of threads
// gives the bits of a run on one.
#pragma once

#include "vexa.h"
#include "vexa/padded_fft.hpp"

namespace vexa::detail::core {

struct SinglePasses {
  BasicPaddedFft<float> forward;
  BasicPaddedFft<float> backward;
};

// Plans both directions for a plan of dimension 2 or 3 with a grid (none
// where FFTW refuses either; the runs then take FFTW's full plans).
void make_single_passes(vexaf_plan *p);
void destroy_single_passes(vexaf_plan *p);

// The plan's passes of one direction, or null.
inline const BasicPaddedFft<float> *single_passes(const vexaf_plan *p, bool backward) {
  const SinglePasses *passes = static_cast<const SinglePasses *>(p->passes);
  return passes ? (backward ? &passes->backward : &passes->forward) : nullptr;
}

}  // namespace vexa::detail::core
