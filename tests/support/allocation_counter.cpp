/*
 * Tracks the blocks that pass through the library's malloc and free hooks in one process-wide
 * ledger. Building an AllocationCounter resets that ledger and installs the hooks, so counters
 * share state and their lifetimes must not overlap. The fixture checks the ledger in TearDown,
 * while its own counter still holds the hooks.
 */
#include "allocation_counter.hpp"

#include <fftw3.h>

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "vexa.h"

namespace vexa::testing {
namespace {

struct Ledger {
  std::mutex lock;
  std::unordered_set<void *> live;
  std::size_t total = 0;
  std::size_t foreign = 0;
  std::size_t zero = 0;
};

Ledger &ledger() {
  static Ledger instance;
  return instance;
}

// Every block starts as all-ones bytes (a NaN in every double, -1 in every
// int), so that a result read from memory the library never wrote shows.
void *counting_malloc(size_t n) {
  // A request of zero bytes still gets one byte, so it yields a block that is tracked and has to
  // be freed like the others.
  void *p = fftw_malloc(n == 0 ? 1 : n);
  if (p) std::memset(p, 0xff, n == 0 ? 1 : n);
  Ledger &l = ledger();
  std::lock_guard<std::mutex> guard(l.lock);
  l.live.insert(p);
  ++l.total;
  if (n == 0) ++l.zero;
  return p;
}

void counting_free(void *p) {
  Ledger &l = ledger();
  {
    // The record goes before the memory does: after fftw_free another thread could be handed the
    // same address, and this erase would then remove its new record.
    std::lock_guard<std::mutex> guard(l.lock);
    if (l.live.erase(p) == 0) ++l.foreign;
  }
  fftw_free(p);
}

}  // namespace

AllocationCounter::AllocationCounter() {
  Ledger &l = ledger();
  l.live.clear();
  l.total = l.foreign = l.zero = 0;
  vexa_malloc_hook = counting_malloc;
  vexa_free_hook = counting_free;
}

AllocationCounter::~AllocationCounter() {
  vexa_malloc_hook = nullptr;
  vexa_free_hook = nullptr;
}

std::size_t AllocationCounter::live_blocks() const {
  return ledger().live.size();
}
std::size_t AllocationCounter::total_allocations() const {
  return ledger().total;
}
std::size_t AllocationCounter::foreign_frees() const {
  return ledger().foreign;
}
std::size_t AllocationCounter::zero_size_requests() const {
  return ledger().zero;
}

void LeakCheckedTest::TearDown() {
  EXPECT_EQ(counter_.live_blocks(), 0u) << "blocks obtained through vexa_malloc not released";
  EXPECT_EQ(counter_.foreign_frees(), 0u) << "blocks released that vexa_malloc did not hand out";
}

}  // namespace vexa::testing
