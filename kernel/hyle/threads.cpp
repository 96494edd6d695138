// hyle_set_threads / hyle_get_threads, and the component plans they keep.
//
// The sparse-grid sums are a center and (R+1) d pairs of dyadic blocks, each
// a small core transform at all M nodes. With threads the components run at
// once, each on the block plans of the thread that takes it, and their
// samples are added in the serial order (hyle/transform.cpp), so the counts
// change nothing but the speed. A thread beyond the number of components
// would find none, so a plan keeps at most that many component plans.
#include <algorithm>
#include <cstddef>

#include "hyle/hyle.hpp"
#include "util/memory.hpp"

namespace vexa::detail::hyle {

int component_count(const hyle_plan *plan) {
  const Layout layout = layout_of(plan);
  return 1 + (layout.R + 1) * layout.d;
}

void release_threads(hyle_plan *plan) {
  HyleThreads *threads = static_cast<HyleThreads *>(plan->threads);
  if (!threads) return;
  for (int i = 0; i < threads->components; ++i) release_block_plans(&threads->plans[i]);
  vexa_free(threads->plans);
  vexa_free(threads);
  plan->threads = nullptr;
}

}  // namespace vexa::detail::hyle

extern "C" {

void hyle_set_threads(hyle_plan *plan, int threads) {
  namespace hyle = vexa::detail::hyle;
  if (!plan || !plan->block_plan) return;
  if (threads <= 0) {
    hyle::release_threads(plan);
    return;
  }
  const int wanted = std::min(threads, hyle::component_count(plan));
  auto *record = static_cast<hyle::HyleThreads *>(plan->threads);
  if (record && record->components != wanted) {
    hyle::release_threads(plan);
    record = nullptr;
  }
  if (!record) {
    record = vexa::detail::allocate<hyle::HyleThreads>(1);
    record->components = wanted;
    record->plans = vexa::detail::allocate<hyle_plan>(static_cast<std::size_t>(wanted));
    for (int i = 0; i < wanted; ++i) hyle::build_component_plan(&record->plans[i], plan);
    plan->threads = record;
  }
  record->count = threads;
}

int hyle_get_threads(const hyle_plan *plan) {
  const auto *record =
      plan ? static_cast<const vexa::detail::hyle::HyleThreads *>(plan->threads) : nullptr;
  return record ? record->count : 1;
}

}  // extern "C"
