// Internals shared by the sparse-grid plan construction and its transforms.
#pragma once

#include "hyle/layout.hpp"
#include "vexa.h"

namespace vexa::detail::hyle {

// Flags of the inner core plans. The transforms exchange the node arrays of
// the block plan between calls and change its extents per block, so it keeps
// no node table and no deconvolution table: the window is evaluated from the
// nodes at every call. A short plan runs once per outer index of a block over
// the same nodes, so it fills its window table from the current nodes at the
// start of every short evaluation and reuses it for all outer indices; no
// table outlives the call that built it.
constexpr unsigned int block_plan_flags = ALLOC_X | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
constexpr unsigned int center_plan_flags =
    PRE_PHI_HUT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
constexpr unsigned int short_plan_flags =
    PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
constexpr unsigned int inner_fft_flags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;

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
