// The threads of one plan (vexa_set_threads): the count its runs may use.
// A plan given none (threads null) runs on its caller's thread alone, in
// the serial schedule; a plan given a count runs the schedule whose results
// are the same for every count (node_schedule.hpp), on up to that many
// threads of the pool.
#pragma once

#include "vexa.h"

namespace vexa::detail::core {

struct PlanThreads {
  int count;
};

// 0 for a plan given no threads.
inline int plan_threads(const vexa_plan *p) {
  return p->threads ? static_cast<const PlanThreads *>(p->threads)->count : 0;
}

// Frees the record and leaves the field null.
void release_plan_threads(vexa_plan *p);

}  // namespace vexa::detail::core
