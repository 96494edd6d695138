// The copies of the vector kernels for each instruction-set level: every
// level this processor runs reaches the requested accuracy against the exact
// sums and agrees with the others within it, the level query follows the
// level in use, and in a library holding several copies every exported
// routine is a jump through its own slot, every slot filled.
#include "util/kernel_level.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "vexa.h"

namespace {

using vexa::testing::lcomplex;
using vexa::testing::LeakCheckedTest;
namespace detail = vexa::detail;

constexpr int kAllLevels[] = {detail::kernel_level_baseline, detail::kernel_level_v3,
                              detail::kernel_level_v4};

std::vector<int> available_levels() {
  std::vector<int> levels;
  for (int level : kAllLevels)
    if (detail::kernel_level_available(level)) levels.push_back(level);
  return levels;
}

// Restores the level a test found, whatever it forced.
class LevelTest : public LeakCheckedTest {
 protected:
  void TearDown() override {
    EXPECT_TRUE(detail::force_kernel_level(entry_level_));
    LeakCheckedTest::TearDown();
  }
  const int entry_level_ = vexa_get_kernel_level();
};

struct Case {
  int d;
  int N[3];
  int M;
  unsigned flags;
  double eps;
};

// Both window paths (evaluated at every run, and the stored PRE_PSI table),
// each dimension's own loops, a low, a middle and a high accuracy.
const Case kCases[] = {
    {1, {96, 0, 0}, 200, VEXA_EPS_FLAGS, 1e-4},
    {1, {96, 0, 0}, 200, VEXA_EPS_FLAGS, 1e-8},
    {1, {96, 0, 0}, 200, VEXA_DEFAULT_FLAGS_1D, 1e-12},
    {2, {16, 20, 0}, 200, VEXA_EPS_FLAGS, 1e-4},
    {2, {16, 20, 0}, 200, VEXA_EPS_FLAGS, 1e-12},
    {2, {16, 20, 0}, 200, VEXA_DEFAULT_FLAGS_ND, 1e-8},
    {3, {8, 10, 12}, 150, VEXA_EPS_FLAGS, 1e-8},
    {3, {8, 10, 12}, 150, VEXA_EPS_FLAGS, 1e-12},
    {3, {8, 10, 12}, 150, VEXA_DEFAULT_FLAGS_ND, 1e-4},
};

struct Outputs {
  std::vector<double> forward, adjoint;  // interleaved re, im
};

// One plan of the case under the level in use: the forward transform of
// fixed coefficients and the adjoint of fixed samples at fixed nodes.
Outputs run_case(const Case &c, const std::vector<double> &x, const std::vector<double> &f_hat,
                 const std::vector<double> &f) {
  vexa_plan p;
  EXPECT_EQ(vexa_init_eps(&p, c.d, c.N, c.M, c.eps, c.flags, FFTW_ESTIMATE), VEXA_EPS_REACHED);
  std::memcpy(p.x, x.data(), x.size() * sizeof(double));
  vexa_precompute_one_psi(&p);
  std::memcpy(p.f_hat, f_hat.data(), f_hat.size() * sizeof(double));
  vexa_trafo(&p);
  Outputs out;
  out.forward.assign(&p.f[0][0], &p.f[0][0] + 2 * static_cast<std::size_t>(c.M));
  std::memcpy(p.f, f.data(), f.size() * sizeof(double));
  vexa_adjoint(&p);
  out.adjoint.assign(&p.f_hat[0][0], &p.f_hat[0][0] + f_hat.size());
  vexa_finalize(&p);
  return out;
}

std::vector<lcomplex> as_reference(const std::vector<double> &values) {
  std::vector<lcomplex> z(values.size() / 2);
  for (std::size_t j = 0; j < z.size(); ++j) z[j] = lcomplex(values[2 * j], values[2 * j + 1]);
  return z;
}

class KernelLevels : public LevelTest {};

TEST_F(KernelLevels, EveryLevelReachesTheAccuracyAndTheLevelsAgree) {
  const std::vector<int> levels = available_levels();
  ASSERT_FALSE(levels.empty());
  unsigned seed = 7;
  for (const Case &c : kCases) {
    SCOPED_TRACE(testing::Message() << "d=" << c.d << " flags=" << c.flags << " eps=" << c.eps);
    int N_total = 1;
    for (int t = 0; t < c.d; ++t) N_total *= c.N[t];
    std::vector<double> x(static_cast<std::size_t>(c.d) * c.M);
    std::vector<double> f_hat(2 * static_cast<std::size_t>(N_total)),
        f(2 * static_cast<std::size_t>(c.M));
    vexa::testing::fill_uniform(x.data(), x.size(), -0.5, 0.5, seed++);
    vexa::testing::fill_uniform(f_hat.data(), f_hat.size(), -1.0, 1.0, seed++);
    vexa::testing::fill_uniform(f.data(), f.size(), -1.0, 1.0, seed++);
    const auto exact_forward =
        vexa::testing::reference_trafo(c.d, c.N, c.M, x.data(), f_hat.data());
    const auto exact_adjoint = vexa::testing::reference_adjoint(c.d, c.N, c.M, x.data(), f.data());
    std::vector<Outputs> outputs;
    for (int level : levels) {
      SCOPED_TRACE(testing::Message() << "level " << level);
      ASSERT_TRUE(detail::force_kernel_level(level));
      ASSERT_EQ(vexa_get_kernel_level(), level);
      outputs.push_back(run_case(c, x, f_hat, f));
      EXPECT_LE(vexa::testing::relative_l2_error(outputs.back().forward.data(), exact_forward),
                c.eps);
      EXPECT_LE(vexa::testing::relative_l2_error(outputs.back().adjoint.data(), exact_adjoint),
                c.eps);
    }
    // Each level is within eps of the exact sums, so two levels are within
    // 2 eps of each other (relative to the first level's result).
    for (std::size_t k = 1; k < outputs.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "level " << levels[k] << " against " << levels[0]);
      EXPECT_LE(vexa::testing::relative_l2_error(outputs[k].forward.data(),
                                                 as_reference(outputs[0].forward)),
                2 * c.eps);
      EXPECT_LE(vexa::testing::relative_l2_error(outputs[k].adjoint.data(),
                                                 as_reference(outputs[0].adjoint)),
                2 * c.eps);
    }
  }
}

// What this processor runs, asked independently of the library.
bool processor_runs(int level) {
  if (level == detail::kernel_level_baseline) return true;
#if defined(__x86_64__)
  __builtin_cpu_init();
  const bool v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                  __builtin_cpu_supports("bmi2");
  if (level == detail::kernel_level_v3) return v3;
  if (level == detail::kernel_level_v4)
    return v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#endif
  return false;
}

TEST_F(KernelLevels, ForcingAcceptsExactlyTheLevelsHeldThatTheProcessorRuns) {
  const bool several = detail::kernel_slots().count > 0;
  for (int level : {-1, 0, 1, 2, 3, 4, 5, 64}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const bool held = several ? (level == 0 || level == 3 || level == 4) : level == entry_level_;
    const bool expected = held && processor_runs(level);
    const int before = vexa_get_kernel_level();
    EXPECT_EQ(detail::kernel_level_available(level), expected);
    EXPECT_EQ(detail::force_kernel_level(level), expected);
    EXPECT_EQ(vexa_get_kernel_level(), expected ? level : before);
  }
  if (!several) {
    // A build for one target holds the level its flags reach, which this
    // processor runs (the tests run where they were built).
    EXPECT_TRUE(processor_runs(entry_level_));
    EXPECT_EQ(detail::kernel_slots().names, nullptr);
  }
}

// The index of level in the slot tables.
int table_index(int level) {
  return level == detail::kernel_level_v4 ? 2 : level == detail::kernel_level_v3 ? 1 : 0;
}

TEST_F(KernelLevels, TheActiveSlotsAreTheForcedLevelsRoutines) {
  const detail::KernelSlots slots = detail::kernel_slots();
  if (slots.count == 0) {
    EXPECT_EQ(slots.active, nullptr);
    return;
  }
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = 0; i < slots.count; ++i)
      EXPECT_NE(slots.tables[k][i], nullptr) << k << " " << i;
  for (int level : available_levels()) {
    ASSERT_TRUE(detail::force_kernel_level(level));
    const int k = table_index(level);
    for (std::size_t i = 0; i < slots.count; ++i)
      EXPECT_EQ(slots.active[i], slots.tables[k][i]) << slots.names[i] << " at level " << level;
  }
  // The level copies hold their own routine for every slot but the level
  // query, which exists once.
  for (int k = 1; k < 3; ++k)
    for (std::size_t i = 0; i < slots.count; ++i) {
      const bool own = std::strcmp(slots.names[i], "vexa_get_kernel_level") != 0;
      EXPECT_EQ(slots.tables[k][i] != slots.tables[0][i], own) << slots.names[i] << " in row " << k;
    }
}

// Whether address lies in an executable segment of a loaded object.
bool in_executable_segment(const void *address) {
  struct Query {
    std::uintptr_t address;
    bool executable;
  } query{reinterpret_cast<std::uintptr_t>(address), false};
  dl_iterate_phdr(
      [](dl_phdr_info *info, std::size_t, void *data) {
        auto *q = static_cast<Query *>(data);
        for (int h = 0; h < info->dlpi_phnum; ++h) {
          const ElfW(Phdr) &ph = info->dlpi_phdr[h];
          const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
          if (ph.p_type == PT_LOAD && q->address >= begin && q->address < begin + ph.p_memsz) {
            q->executable = (ph.p_flags & PF_X) != 0;
            return 1;
          }
        }
        return 0;
      },
      &query);
  return query.executable;
}

TEST(KernelSlots, EveryExportedRoutineOfTheSharedLibraryJumpsThroughItsOwnFilledSlot) {
  const detail::KernelSlots slots = detail::kernel_slots();
  std::ifstream list(VEXA_EXPORTS_FILE);
  std::vector<std::string> exported;
  for (std::string name; std::getline(list, name);)
    if (!name.empty()) exported.push_back(name);
  ASSERT_FALSE(exported.empty());
  void *library = dlopen(VEXA_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  Dl_info library_info{};
  ASSERT_NE(dladdr(dlsym(library, "vexa_get_kernel_level"), &library_info), 0);
  std::size_t routines = 0;
  const unsigned char *first_slot = nullptr;
  for (const std::string &name : exported) {
    SCOPED_TRACE(name);
    const auto *entry = static_cast<const unsigned char *>(dlsym(library, name.c_str()));
    ASSERT_NE(entry, nullptr);
    std::size_t index = slots.count;
    for (std::size_t i = 0; i < slots.count; ++i)
      if (name == slots.names[i]) index = i;
    if (!in_executable_segment(entry)) {
      EXPECT_EQ(index, slots.count) << "exported data has a slot";
      continue;
    }
    ++routines;
    if (slots.count == 0) continue;
    // endbr64, then jmp *disp32(%rip): the slot is disp32 past the jump.
    ASSERT_LT(index, slots.count) << "an exported routine without a slot";
    constexpr unsigned char kJump[] = {0xf3, 0x0f, 0x1e, 0xfa, 0xff, 0x25};
    ASSERT_EQ(std::memcmp(entry, kJump, sizeof kJump), 0) << "not a jump through a slot";
    std::int32_t displacement;
    std::memcpy(&displacement, entry + sizeof kJump, sizeof displacement);
    const unsigned char *slot = entry + sizeof kJump + sizeof displacement + displacement;
    // Slot i is the i-th pointer of one table.
    const unsigned char *table = slot - index * sizeof(void *);
    if (first_slot == nullptr) first_slot = table;
    EXPECT_EQ(table, first_slot);
    void *target;
    std::memcpy(&target, slot, sizeof target);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target, static_cast<const void *>(entry));
    Dl_info info{};
    ASSERT_NE(dladdr(target, &info), 0);
    EXPECT_EQ(info.dli_fbase, library_info.dli_fbase) << "the slot leaves the library";
    EXPECT_TRUE(in_executable_segment(target));
  }
  if (slots.count > 0) {
    EXPECT_EQ(routines, slots.count);
  }
  EXPECT_GT(routines, 0u);
  // The copy this library chose at load is the best the processor runs.
  auto *query = reinterpret_cast<int (*)()>(dlsym(library, "vexa_get_kernel_level"));
  int best = detail::kernel_level_baseline;
  for (int level : available_levels()) best = level;
  EXPECT_EQ(query(), slots.count > 0 ? best : vexa_get_kernel_level());
  dlclose(library);
}

}  // namespace
