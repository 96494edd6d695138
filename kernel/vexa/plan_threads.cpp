// vexa_set_threads / vexa_get_threads.
#include "vexa/plan_threads.hpp"

#include "util/memory.hpp"

namespace vexa::detail::core {

void release_plan_threads(vexa_plan *p) {
  vexa_free(p->threads);
  p->threads = nullptr;
}

}  // namespace vexa::detail::core

extern "C" {

void vexa_set_threads(vexa_plan *plan, int threads) {
  using vexa::detail::core::PlanThreads;
  if (!plan) return;
  if (threads <= 0) {
    vexa::detail::core::release_plan_threads(plan);
    return;
  }
  if (!plan->threads) plan->threads = vexa::detail::allocate<PlanThreads>(1);
  static_cast<PlanThreads *>(plan->threads)->count = threads;
}

int vexa_get_threads(const vexa_plan *plan) {
  const int count = plan ? vexa::detail::core::plan_threads(plan) : 0;
  return count > 0 ? count : 1;
}

}  // extern "C"
