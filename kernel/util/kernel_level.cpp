// Which copy of the kernels runs: chosen once at load from what the processor
// supports, reported by vexa_get_kernel_level, forced by tests.
#include "util/kernel_level.hpp"

#include <atomic>

#include "vexa.h"

#if defined(VEXA_KERNEL_DISPATCH)
// Written by the build next to the copies: one slot per exported routine,
// read by the routine's jump, and the routine of each copy per slot. The
// active slots start at the baseline copy, so a call made before this file's
// constructor has run (another library's constructor) is already served.
extern "C" void (*vexa_kernel_slots[])();
namespace vexa::detail {
extern const std::size_t kernel_slot_count;
extern const char *const kernel_slot_names[];
// Three rows of kernel_slot_count routines: baseline, v3, v4.
extern void (*const kernel_level_tables[])();
}  // namespace vexa::detail
#endif

namespace vexa::detail {
namespace {

#if defined(VEXA_KERNEL_DISPATCH)
// What the processor and the operating system run (whether the kernel saves
// the AVX state is part of the compiler's CPU test). GCC names the levels as
// -march does, every feature the compiler may use at that level; where the
// level names are not known, the features that tell the levels apart.
bool processor_runs(int level) {
  __builtin_cpu_init();
#if defined(__clang__)
  const bool v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                  __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  const bool v4 = v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                  __builtin_cpu_supports("avx512cd");
#else
  const bool v3 = __builtin_cpu_supports("x86-64-v3");
  const bool v4 = __builtin_cpu_supports("x86-64-v4");
#endif
  switch (level) {
    case kernel_level_baseline:
      return true;
    case kernel_level_v3:
      return v3;
    case kernel_level_v4:
      return v4;
    default:
      return false;
  }
}
#endif

// The level that a build for one target was compiled for: the highest level
// whose every feature the compiler was allowed to use.
constexpr int compiled_level() {
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) &&                  \
    defined(__AVX512VL__) && defined(__AVX512CD__) && defined(__AVX2__) && defined(__FMA__) && \
    defined(__BMI2__)
  return kernel_level_v4;
#elif defined(__AVX2__) && defined(__FMA__) && defined(__BMI2__)
  return kernel_level_v3;
#else
  return kernel_level_baseline;
#endif
}

#if defined(VEXA_KERNEL_DISPATCH)
constexpr int table_levels[3] = {kernel_level_baseline, kernel_level_v3, kernel_level_v4};

void (*const *table_of(int k))() {
  return kernel_level_tables + k * kernel_slot_count;
}
#endif

std::atomic<int> level_in_use{compiled_level()};

bool select_level(int level) {
  if (!kernel_level_available(level)) return false;
#if defined(VEXA_KERNEL_DISPATCH)
  int k = 0;
  while (table_levels[k] != level) ++k;
  // Each slot is one aligned pointer: a call racing this store jumps to one
  // copy or the other, both complete.
  void (*const *table)() = table_of(k);
  for (std::size_t i = 0; i < kernel_slot_count; ++i) vexa_kernel_slots[i] = table[i];
#endif
  level_in_use.store(level, std::memory_order_relaxed);
  return true;
}

#if defined(VEXA_KERNEL_DISPATCH)
// Runs at load, before main (and, for the shared library, before the
// constructors of the program that links it): the best level the processor runs.
__attribute__((constructor)) void choose_level_at_load() {
  for (int level : {kernel_level_v4, kernel_level_v3}) {
    if (select_level(level)) return;
  }
}
#endif

}  // namespace

bool kernel_level_available(int level) {
#if defined(VEXA_KERNEL_DISPATCH)
  return (level == kernel_level_baseline || level == kernel_level_v3 || level == kernel_level_v4) &&
         processor_runs(level);
#else
  // One copy, which the processor runs since this code does.
  return level == compiled_level();
#endif
}

bool force_kernel_level(int level) {
  return select_level(level);
}

KernelSlots kernel_slots() {
#if defined(VEXA_KERNEL_DISPATCH)
  return KernelSlots{kernel_slot_count,
                     kernel_slot_names,
                     {table_of(0), table_of(1), table_of(2)},
                     vexa_kernel_slots};
#else
  return KernelSlots{0, nullptr, {nullptr, nullptr, nullptr}, nullptr};
#endif
}

}  // namespace vexa::detail

extern "C" int vexa_get_kernel_level(void) {
  return vexa::detail::level_in_use.load(std::memory_order_relaxed);
}
