// Grid first touch: after touch_grids every page of a plan's grids is
// resident, plans without grids or with one in-place grid are handled, and
// the transforms of a touched plan give bit for bit what an untouched twin
// gives.
#include "util/first_touch.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

#include "vexa.h"

namespace {

// The whole pages inside [block, block + bytes).
struct PageRange {
  unsigned char *begin = nullptr;
  std::size_t bytes = 0;
};

PageRange inner_pages(void *block, std::size_t bytes) {
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + bytes) & ~(page - 1);
  if (end <= begin) return {};
  return {reinterpret_cast<unsigned char *>(begin), end - begin};
}

// Pages of the range that are resident, and how many pages it has.
std::pair<std::size_t, std::size_t> resident_pages(const PageRange &r) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t count = r.bytes / page;
  std::basic_string<unsigned char> state(count, 0);
  if (count == 0 || mincore(r.begin, r.bytes, state.data()) != 0) return {0, count};
  std::size_t resident = 0;
  for (unsigned char s : state) resident += s & 1;
  return {resident, count};
}

// Gives the grid's pages back to the kernel (their values are not kept by
// the plan between runs), so that residency after the touch is its doing.
void release_pages(const PageRange &r) {
  if (r.bytes == 0) return;
  ASSERT_EQ(madvise(r.begin, r.bytes, MADV_DONTNEED), 0);
  EXPECT_EQ(resident_pages(r).first, 0u) << "the check would not see a missing touch";
}

void fill(vexa_plan &p, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> node(-0.5, 0.5), value(-1.0, 1.0);
  for (int i = 0; i < p.d * p.M_total; ++i) p.x[i] = node(generator);
  for (int k = 0; k < p.N_total; ++k)
    p.f_hat[k][0] = value(generator), p.f_hat[k][1] = value(generator);
  for (int j = 0; j < p.M_total; ++j) p.f[j][0] = value(generator), p.f[j][1] = value(generator);
}

struct Case {
  const char *name;
  int d;
  int side;
  unsigned flags;
  int grids;  // distinct grid blocks the plan owns
};

constexpr unsigned kTableFree =
    PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;

const Case kCases[] = {
    {"out_of_place_2d", 2, 128, kTableFree | SORT_NODES, 2},
    {"in_place_2d", 2, 128, kTableFree & ~OUT_OF_PLACE_FFT, 1},
    {"table_1d", 1, 1 << 14, kTableFree | PRE_PSI, 2},
    {"table_3d", 3, 24, kTableFree | PRE_PSI | SORT_NODES, 2},
    {"without_fft_plans", 2, 16, kTableFree & ~CREATE_FFT_PLAN, 0},
};

class FirstTouch : public ::testing::TestWithParam<Case> {};

TEST_P(FirstTouch, GridsResidentAndResultsUnchanged) {
  const Case &c = GetParam();
  const int N[3] = {c.side, c.side, c.side};
  int n[3];
  for (int t = 0; t < c.d; ++t) n[t] = 2 * c.side;
  const int M = 300, m = 4;
  vexa_plan touched, twin;
  vexa_init_guru(&touched, c.d, N, M, n, m, c.flags, FFTW_ESTIMATE);
  vexa_init_guru(&twin, c.d, N, M, n, m, c.flags, FFTW_ESTIMATE);
  EXPECT_EQ(touched.grid_a != nullptr && touched.grid_b != touched.grid_a ? 2
            : touched.grid_a != nullptr                                   ? 1
                                                                          : 0,
            c.grids);

  const std::size_t bytes = static_cast<std::size_t>(touched.n_total) * sizeof(fftw_complex);
  const PageRange grids[2] = {touched.grid_a ? inner_pages(touched.grid_a, bytes) : PageRange{},
                              touched.grid_b && touched.grid_b != touched.grid_a
                                  ? inner_pages(touched.grid_b, bytes)
                                  : PageRange{}};
  for (const PageRange &r : grids) release_pages(r);
  vexa::detail::touch_grids(&touched);
  for (const PageRange &r : grids) {
    const auto [resident, count] = resident_pages(r);
    EXPECT_EQ(resident, count) << "pages left untouched";
  }

  for (vexa_plan *p : {&touched, &twin}) {
    fill(*p, 7);
    vexa_precompute_one_psi(p);
  }
  vexa_trafo(&touched);
  vexa_trafo(&twin);
  EXPECT_EQ(std::memcmp(touched.f, twin.f, sizeof(fftw_complex) * M), 0);
  vexa_adjoint(&touched);
  vexa_adjoint(&twin);
  EXPECT_EQ(std::memcmp(touched.f_hat, twin.f_hat, sizeof(fftw_complex) * touched.N_total), 0);
  vexa_finalize(&touched);
  vexa_finalize(&twin);
}

INSTANTIATE_TEST_SUITE_P(Plans, FirstTouch, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FirstTouchPages, NullAndEmptyBlocksAreLeftAlone) {
  vexa::detail::touch_pages(static_cast<double *>(nullptr), 100);
  double one = 1.0;
  vexa::detail::touch_pages(&one, 0);
  EXPECT_EQ(one, 1.0);
  vexa::detail::touch_grids(static_cast<vexa_plan *>(nullptr));
}

}  // namespace
