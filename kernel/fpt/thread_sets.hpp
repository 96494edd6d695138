// Sets for threads that run transforms of one set at the same time: slot 0
// is the set itself, slots 1 ... threads-1 share its precomputed steps and
// plans and have buffers and grids of their own. Made and released by the
// caller alone (FFTW's planner runs there); fpt_finalize releases them too.
#pragma once

#include "vexa.h"

namespace vexa::detail::fpt {

// Slots for up to `threads` threads at once (never fewer than before).
void reserve_thread_sets(fpt_transform_set set, int threads);

// The slots the set has (1 without thread sets).
int thread_set_slots(fpt_transform_set set);

// The set of a slot below thread_set_slots.
fpt_transform_set thread_set(fpt_transform_set set, int slot);

void release_thread_sets(fpt_transform_set set);

}  // namespace vexa::detail::fpt
