// Core plans owned by other plans (the arbitrary-frequency, MRI, sparse-grid,
// spherical and rotation-group plans): running them when FFTW may have
// refused their plans, and releasing them so that the owner's finalize can
// run twice.
#pragma once

#include "vexa.h"

namespace vexa::detail {

// Whether FFTW made both plans of a core plan (a planner flag such as
// FFTW_WISDOM_ONLY may leave them null; a plan made without CREATE_FFT_PLAN
// has none).
inline bool has_fft_plans(const vexa_plan *p) {
  return p->fft_forward_plan != nullptr && p->fft_backward_plan != nullptr;
}

// The fast operation where the plan has its FFTs, the exact sums otherwise.
inline void inner_trafo(vexa_plan *p, void (*fast)(vexa_plan *) = vexa_trafo) {
  if (has_fft_plans(p))
    fast(p);
  else
    vexa_trafo_direct(p);
}

inline void inner_adjoint(vexa_plan *p, void (*fast)(vexa_plan *) = vexa_adjoint) {
  if (has_fft_plans(p))
    fast(p);
  else
    vexa_adjoint_direct(p);
}

// Finalizes an embedded core plan and clears the record: a cleared record
// owns nothing, so finalizing it again releases nothing.
inline void finalize_inner(vexa_plan *p) {
  vexa_finalize(p);
  *p = vexa_plan{};
}

}  // namespace vexa::detail
