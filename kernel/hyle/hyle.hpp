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

// Shape index j of a short plan exists in d = 3 when m < 2^(J-j).
inline bool short_plan_exists_3d(int m, int J, int j) {
  const int e = J - j;
  return e >= 0 && (e >= 31 || m < (1 << e));
}

}  // namespace vexa::detail::hyle
