// Allocation-counting hooks for the test suites.
//
// AllocationCounter installs vexa_malloc_hook / vexa_free_hook for its
// lifetime and records every live block (each handed out filled with
// all-ones bytes, so that reads of memory never written show as NaN); a block freed that the hooks
// did not hand out counts as a foreign free. LeakCheckedTest is the fixture form: a test that
// derives from it fails if any block is still live at its end.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

namespace vexa::testing {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter &) = delete;
  AllocationCounter &operator=(const AllocationCounter &) = delete;

  std::size_t live_blocks() const;
  std::size_t total_allocations() const;
  std::size_t foreign_frees() const;
  // Requests of zero bytes seen by the hook.
  std::size_t zero_size_requests() const;
};

class LeakCheckedTest : public ::testing::Test {
 protected:
  void TearDown() override;
  AllocationCounter counter_;
};

}  // namespace vexa::testing
