// Core plans owned by other plans (the arbitrary-frequency, MRI, sparse-grid,
// spherical and rotation-group plans): running them when FFTW may have
// refused their plans, and releasing them so that the owner's finalize can
// run twice.
#pragma once

#include <cstddef>

#include "util/memory.hpp"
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

// Fills the core plan's node-dependent window tables (and node order) for
// M nodes at the origin, whatever its x holds (possibly nothing yet): the
// owner calls this at init, so that a transform before the caller's
// precomputation reads tables that exist and gives wrong numbers at worst.
inline void precompute_at_origin(vexa_plan *p) {
  constexpr unsigned int node_tables =
      PRE_LIN_PSI | PRE_FG_PSI | PRE_PSI | PRE_FULL_PSI | SORT_NODES;
  if (p->M_total <= 0 || p->d <= 0 || !(p->flags & node_tables)) return;
  double *own = p->x;
  p->x = allocate_zeroed<double>(static_cast<std::size_t>(p->d) *
                                 static_cast<std::size_t>(p->M_total));
  vexa_precompute_one_psi(p);
  vexa_free(p->x);
  p->x = own;
}

// Finalizes an embedded core plan and clears the record: a cleared record
// owns nothing, so finalizing it again releases nothing.
inline void finalize_inner(vexa_plan *p) {
  vexa_finalize(p);
  *p = vexa_plan{};
}

}  // namespace vexa::detail
