// FFT of a padded grid: the forward passes give the full FFT of the
// zero-padded grid everywhere, the transposed passes give it at the kept
// positions, for unequal lengths, no padding in some dimension, both signs,
// in place and out of place; sizes it cannot plan are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "vexa/padded_fft.hpp"

namespace {

using vexa::detail::core::destroy_padded_fft;
using vexa::detail::core::execute_padded_fft;
using vexa::detail::core::make_padded_fft;
using vexa::detail::core::PaddedFft;

struct Case {
  const char *name;
  int d;
  int n[3];
  int N[3];
};

const Case kCases[] = {
    {"line", 1, {12, 1, 1}, {6, 1, 1}},
    {"square", 2, {16, 16, 1}, {8, 8, 1}},
    {"unequal_2d", 2, {10, 18, 1}, {6, 8, 1}},
    {"first_dimension_unpadded", 2, {8, 14, 1}, {8, 4, 1}},
    {"last_dimension_unpadded", 2, {12, 6, 1}, {4, 6, 1}},
    {"cube", 3, {8, 8, 8}, {4, 4, 4}},
    {"unequal_3d", 3, {10, 12, 14}, {4, 6, 8}},
    {"middle_unpadded_3d", 3, {12, 6, 10}, {6, 6, 2}},
};

// Whether index i of a dimension with lengths (n, N) is a kept position.
bool kept(int i, int n, int N) { return i < N / 2 || i >= n - N / 2; }

bool kept_index(const Case &c, std::size_t index) {
  for (int t = c.d - 1; t >= 0; --t) {
    if (!kept(static_cast<int>(index % c.n[t]), c.n[t], c.N[t])) return false;
    index /= c.n[t];
  }
  return true;
}

struct Mode {
  bool transposed;
  bool in_place;
  int sign;
};

class PaddedFftTest : public ::testing::TestWithParam<Case> {};

TEST_P(PaddedFftTest, MatchesTheFullFft) {
  const Case &c = GetParam();
  std::size_t total = 1;
  for (int t = 0; t < c.d; ++t) total *= static_cast<std::size_t>(c.n[t]);
  const Mode modes[] = {{false, false, FFTW_FORWARD}, {false, true, FFTW_BACKWARD},
                        {true, false, FFTW_BACKWARD}, {true, true, FFTW_FORWARD}};
  std::mt19937_64 generator(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const Mode &mode : modes) {
    SCOPED_TRACE(::testing::Message() << "transposed " << mode.transposed << " in place "
                                      << mode.in_place << " sign " << mode.sign);
    fftw_complex *in = fftw_alloc_complex(total);
    fftw_complex *out = mode.in_place ? in : fftw_alloc_complex(total);
    fftw_complex *reference = fftw_alloc_complex(total);
    PaddedFft plan;
    ASSERT_TRUE(make_padded_fft(plan, c.d, c.n, c.N, in, out, mode.sign, FFTW_ESTIMATE,
                                mode.transposed));
    // Forward input: values at kept positions, zeros in the padding; the
    // transposed input is a full grid. Out starts as garbage.
    for (std::size_t i = 0; i < total; ++i) {
      const bool filled = mode.transposed || kept_index(c, i);
      in[i][0] = filled ? value(generator) : 0.0;
      in[i][1] = filled ? value(generator) : 0.0;
      if (!mode.in_place) out[i][0] = out[i][1] = std::nan("");
    }
    std::memcpy(reference, in, sizeof(fftw_complex) * total);
    fftw_plan full = fftw_plan_dft(c.d, c.n, reference, reference, mode.sign, FFTW_ESTIMATE);
    fftw_execute(full);
    fftw_destroy_plan(full);
    execute_padded_fft(plan);

    double largest = 0.0, difference = 0.0;
    std::size_t compared = 0;
    for (std::size_t i = 0; i < total; ++i) {
      if (mode.transposed && !kept_index(c, i)) continue;
      ++compared;
      const std::complex<double> a(out[i][0], out[i][1]), b(reference[i][0], reference[i][1]);
      largest = std::max(largest, std::abs(b));
      difference = std::max(difference, std::abs(a - b));  // NaN fails the check below
      if (!(std::abs(a - b) <= 1e-12 * std::sqrt(static_cast<double>(total)))) {
        ADD_FAILURE() << "entry " << i << ": " << a << " vs " << b;
        break;
      }
    }
    EXPECT_GT(compared, 0u);
    EXPECT_LE(difference, 1e-13 * largest);
    destroy_padded_fft(plan);
    if (!mode.in_place) fftw_free(out);
    fftw_free(in);
    fftw_free(reference);
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, PaddedFftTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PaddedFftRefusal, SizesItCannotPlan) {
  fftw_complex *grid = fftw_alloc_complex(64);
  struct Refused {
    int d;
    int n[3];
    int N[3];
  };
  const Refused refused[] = {
      {0, {8, 8, 8}, {4, 4, 4}},   // no dimension
      {4, {8, 8, 8}, {4, 4, 4}},   // more than three
      {2, {8, 8, 1}, {5, 4, 1}},   // odd N
      {2, {8, 8, 1}, {0, 4, 1}},   // empty
      {2, {4, 8, 1}, {6, 4, 1}},   // N > n
  };
  for (const Refused &r : refused) {
    PaddedFft plan;
    EXPECT_FALSE(make_padded_fft(plan, r.d, r.n, r.N, grid, grid, FFTW_FORWARD, FFTW_ESTIMATE,
                                 false))
        << "d " << r.d << " N0 " << r.N[0] << " n0 " << r.n[0];
    for (fftw_plan pass : plan.pass) EXPECT_EQ(pass, nullptr);
  }
  fftw_free(grid);
}

}  // namespace
