// What the simple inits of the gridding engines (the core transform and the
// cosine/sine engine) choose: cut-off 8, the deconvolution factors and the
// window rows in tables, plan-owned arrays, an out-of-place FFT planned by
// estimate, and from two dimensions on sorted nodes (one dimension visits the
// grid in node order at no cost, so the sort would not pay for itself).
#pragma once

#include "vexa.h"

namespace vexa::detail {

constexpr int default_cutoff = 8;
constexpr unsigned int default_fft_flags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;

constexpr unsigned int default_flags(int d) {
  const unsigned int common =
      PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
  return d < 2 ? common : common | SORT_NODES;
}

}  // namespace vexa::detail
