// What the simple inits of the gridding engines (the core transform and the
// cosine/sine engine) choose: cut-off 8, the deconvolution factors and the
// window rows in tables, plan-owned arrays, an out-of-place FFT planned by
// estimate, and from two dimensions on sorted nodes (one dimension visits the
// grid in node order at no cost, so the sort would not pay for itself).
#pragma once

#include "vexa.h"

namespace vexa::detail {

constexpr int default_cutoff = 8;
// The public flag sets (include/vexa/core.h) are the one statement of these.
constexpr unsigned int default_fft_flags = VEXA_FFTW_FLAGS;

constexpr unsigned int default_flags(int d) {
  return d < 2 ? VEXA_DEFAULT_FLAGS_1D : VEXA_DEFAULT_FLAGS_ND;
}

}  // namespace vexa::detail
