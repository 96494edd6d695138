// Internals shared by the sparse-grid plan construction and its transforms.
#pragma once

#include "hyle/layout.hpp"
#include "vexa.h"

namespace vexa::detail::hyle {

// Flags of the inner core plans. The transforms exchange the node arrays of
// the block plan between blocks and change its extents, so no table may
// outlive one call: the block plan and the short plans refill their window
// tables from the current nodes inside each transform, once for the two
// halves of a ring dimension (same extents, same nodes) and, in a short
// evaluation, once for all outer indices. The block plan keeps no
// deconvolution table, whose length would change with the extents. The
// center plan evaluates the window on the fly.
constexpr unsigned int block_plan_flags =
    PRE_PSI | ALLOC_X | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
constexpr unsigned int center_plan_flags =
    PRE_PHI_HUT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
constexpr unsigned int short_plan_flags =
    PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
constexpr unsigned int inner_fft_flags = VEXA_FFTW_FLAGS;

inline Layout layout_of(const hyle_plan *plan) {
  return Layout(plan->d, plan->J);
}

// Installs the extents of block b in the block plan: N = b.extents,
// n = oversampling * N, and the totals.
void set_block_extents(vexa_plan *block_plan, const Block &b, int oversampling);

// The node copy of the plan record that block plans read for `nodes`.
double *&node_copy(hyle_plan *plan, NodeOrder nodes);

// Fills the permuted node copies from block_plan->x.
void fill_node_copies(hyle_plan *plan);

// A plan that runs block pairs on its own: block plan, FFTW plans and short
// plans as `plan` has them, reading the coefficients and node copies of
// `plan` (the block plan's own x is replaced by plan's at every run).
void build_component_plan(hyle_plan *component, const hyle_plan *plan);

// Releases the block plan, its FFTW plans and the short plans.
void release_block_plans(hyle_plan *plan);

// The threads of a plan (hyle_set_threads): the count given and the
// component plans that the threads run on, one per thread at most.
struct HyleThreads {
  int count;
  int components;
  hyle_plan *plans;
};

// Releases the component plans and the record; the field is left null.
void release_threads(hyle_plan *plan);

// The center and the block pairs: the tasks of a plan with threads.
int component_count(const hyle_plan *plan);

// Shape index j of a short plan exists in d = 3 when m < 2^(J-j).
inline bool short_plan_exists_3d(int m, int J, int j) {
  const int e = J - j;
  return e >= 0 && (e >= 31 || m < (1 << e));
}

}  // namespace vexa::detail::hyle
