// Linked into every suite: in a library holding the kernels for several
// instruction-set levels, runs the suite at one of them. The baseline copy
// unless the test entry names another in VEXA_TEST_KERNEL_LEVEL (read here,
// by the test program; the library reads no environment), so that the
// white-box checks, which call the baseline copy's internal routines and
// compare them with what the public routines did, see the copy they call.
#include <gtest/gtest.h>

#include <cstdlib>

#include "util/kernel_level.hpp"

namespace {

class KernelLevelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (vexa::detail::kernel_slots().count == 0) return;  // one copy: nothing to choose
    const char *named = std::getenv("VEXA_TEST_KERNEL_LEVEL");
    const int level = named != nullptr ? std::atoi(named) : vexa::detail::kernel_level_baseline;
    if (!vexa::detail::kernel_level_available(level))
      GTEST_SKIP() << "this processor does not run kernel level " << level;
    ASSERT_TRUE(vexa::detail::force_kernel_level(level));
  }
};

// Runs after every constructor (the library's load-time choice included),
// when the test runner starts.
[[maybe_unused]] ::testing::Environment *const registered =
    ::testing::AddGlobalTestEnvironment(new KernelLevelEnvironment);

}  // namespace
