// The instruction-set level of the kernels in use, and the slot table through
// which a library built for several levels reaches the chosen copy.
//
// A dispatching build holds the whole engine once per level (x86-64 baseline,
// x86-64-v3 with AVX2/FMA, x86-64-v4 with AVX-512), each copy with its own
// symbol names, so every inner loop is compiled and inlined as in a native
// build of that level. Each exported routine is a one-instruction jump through
// its slot; at load the slots are pointed at the best copy this processor runs.
// A build for one target holds one copy and no slots.
#pragma once

#include <cstddef>

namespace vexa::detail {

// The levels, as vexa_get_kernel_level reports them.
inline constexpr int kernel_level_baseline = 0;
inline constexpr int kernel_level_v3 = 3;
inline constexpr int kernel_level_v4 = 4;

// Whether the library holds a copy of the kernels for `level` and this
// processor (and its operating system) can run it.
bool kernel_level_available(int level);

// Points every slot at the copy for `level`; false, changing nothing, when the
// level is not available. For tests and benchmarks that compare the levels in
// one process: call it while no other thread is inside the library, and
// make, use and finalize each plan under one level (the copies agree on the
// public records, not on the layout of what a plan keeps behind them).
bool force_kernel_level(int level);

// The slot table of a dispatching build (count 0 in a build for one target):
// names[i] is the exported routine whose jump reads active[i], tables[k][i]
// is the routine of copy k (k = 0, 1, 2 for the baseline, v3, v4).
struct KernelSlots {
  std::size_t count;
  const char *const *names;
  void (*const *tables[3])();
  void (*const *active)();
};
KernelSlots kernel_slots();

}  // namespace vexa::detail
