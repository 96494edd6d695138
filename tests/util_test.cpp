// Foundations: memory hooks, failure reporting, version, timing, number
// helpers, floating-point properties and the Bessel function I0.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "allocation_counter.hpp"
#include "vexa.h"

namespace {

// Both blocks stay live at once, so the inequality shows that each empty request gets its own
// address. A bare malloc(0) may legally return null, which callers could mistake for running out
// of memory.
TEST(Memory, ZeroSizeRequestWithoutHookYieldsReleasableBlock) {
  void *a = vexa_malloc(0);
  void *b = vexa_malloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  vexa_free(a);
  vexa_free(b);
}

// The counter is constructed before the first allocation so that it sees every request made here.
// The size arrives as 0, not rounded up, and the single live block drops back to none once p is
// released.
TEST(Memory, HooksSeeRequestsUnchangedAndNullIsIgnored) {
  vexa::testing::AllocationCounter counter;
  void *p = vexa_malloc(0);
  EXPECT_EQ(counter.zero_size_requests(), 1u);
  EXPECT_EQ(counter.live_blocks(), 1u);
  vexa_free(nullptr);  // must not reach the hook
  EXPECT_EQ(counter.foreign_frees(), 0u);
  vexa_free(p);
  EXPECT_EQ(counter.live_blocks(), 0u);
  EXPECT_EQ(counter.foreign_frees(), 0u);
}

TEST(Memory, DefaultAllocationIsAlignedForSimd) {
  // 24 is not a multiple of 16, so the alignment cannot simply follow from the requested size.
  void *p = vexa_malloc(24);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  vexa_free(p);
}

void returning_die_hook(const char *message) {
  std::fputs(message, stderr);
}

TEST(FailureDeathTest, DieRunsHookThenExitsWithStatusOne) {
  // The statement runs in a child process, so the hook assigned here never leaks into later tests.
  EXPECT_EXIT(
      {
        vexa_die_hook = returning_die_hook;
        vexa_die("vexa_malloc: out of memory\n");
      },
      ::testing::ExitedWithCode(1), "vexa_malloc: out of memory");
}

TEST(FailureDeathTest, AssertionReportsFileLineAndCondition) {
  // The leading ^ ties the match to the start of stderr, so other output printed first would fail
  // the test.
  EXPECT_DEATH(vexa_assertion_failed("0", 83, "kernel/util/float"),
               "^vexa: kernel/util/float:83: assertion failed: 0\n");
}

TEST(FailureDeathTest, UnknownFloatPropertyAsserts) {
  EXPECT_DEATH(vexa_float_property(10), "vexa: kernel/util/float:83: assertion failed: 0");
  EXPECT_DEATH(vexa_float_property(0), "assertion failed");
}

TEST(Queries, VersionThreadsAndConstant) {
  // Starting from zeros, which differ from every expected value, exposes an output that is never
  // written.
  int major = 0, minor = 0, patch = 0;
  vexa_get_version(&major, &minor, &patch);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 4);
  EXPECT_EQ(patch, 1);
  EXPECT_EQ(vexa_get_num_threads(), 1);
  EXPECT_DOUBLE_EQ(KSQRTPII, 1.0 / std::sqrt(M_PI));
}

TEST(Timing, ClockAndTickConversion) {
  const double t0 = vexa_clock_gettime_seconds();
  const double t1 = vexa_clock_gettime_seconds();
  EXPECT_GT(t0, 1.0e9);  // seconds since the epoch
  EXPECT_GE(t1, t0);
  EXPECT_EQ(vexa_elapsed_seconds(12345, 12345), 0.0);
  // The later count comes first. 3189837907 ticks make one second, and the offset of 1000 must
  // cancel.
  EXPECT_NEAR(vexa_elapsed_seconds(1000 + 3189837907ull, 1000), 1.0, 1e-15);
  // Counts at or above 2^63 are unsigned, never negative.
  const uint64_t big = 1ull << 63;
  // The difference is exactly 2^63, which would turn negative if it passed through a signed 64-bit
  // integer.
  EXPECT_GT(vexa_elapsed_seconds(big + 3189837907ull, 3189837907ull), 0.0);
  // The tolerance is looser because doubles near 2^63 are 2048 apart, so counts converted before
  // subtracting lose low bits.
  EXPECT_NEAR(vexa_elapsed_seconds(big + 3189837907ull, big), 1.0, 1e-3);
}

TEST(Numbers, PowersOfTwoAndLogarithms) {
  const int next[][2] = {{-5, -1},
                         {0, 1},
                         {1, 2},
                         {2, 2},
                         {3, 4},
                         {16, 16},
                         {17, 32},
                         {1024, 1024},
                         {1025, 2048},
                         {1 << 30, 1 << 30},
                         // No int power of two is >= these: refused like negatives.
                         {(1 << 30) + 1, -1},
                         {INT_MAX, -1}};
  for (const auto &c : next) EXPECT_EQ(vexa_next_power_of_2(c[0]), c[1]) << c[0];

  const int exp_cases[][3] = {{0, 1, 0}, {1, 1, 0},  {2, 2, 1},       {5, 8, 3},
                              {8, 8, 3}, {9, 16, 4}, {1000, 1024, 10}};
  for (const auto &c : exp_cases) {
    int N2 = -1, t = -1;
    vexa_next_power_of_2_exp(c[0], &N2, &t);
    EXPECT_EQ(N2, c[1]) << c[0];
    EXPECT_EQ(t, c[2]) << c[0];
    N2 = t = -1;
    vexa_next_power_of_2_exp_int(c[0], &N2, &t);
    EXPECT_EQ(N2, c[1]) << c[0];
    EXPECT_EQ(t, c[2]) << c[0];
  }

  const int log_cases[][2] = {{0, -1}, {-7, -1},   {1, 0},          {2, 1},
                              {3, 1},  {1024, 10}, {2147483647, 30}};
  for (const auto &c : log_cases) EXPECT_EQ(vexa_log2i(c[0]), c[1]) << c[0];
  // Every bit position, and the values just below each power of two.
  for (int k = 0; k < 31; ++k) {
    EXPECT_EQ(vexa_log2i(1 << k), k);
    if (k > 1) {
      EXPECT_EQ(vexa_log2i((1 << k) - 1), k - 1);
    }
  }

  EXPECT_EQ(vexa_exp2i(0), 1);
  EXPECT_EQ(vexa_exp2i(10), 1024);
  EXPECT_EQ(vexa_exp2i(30), 1 << 30);

  double v[] = {2.0, 3.0, 4.0};
  EXPECT_EQ(vexa_prod_real(v, 3), 24.0);
  EXPECT_EQ(vexa_prod_real(v, 0), 1.0);
}

// Every even int whose prime factors are 2, 3, 5 and 7 only, ascending, built
// as the products 2^a 3^b 5^c 7^e (a >= 1) rather than by testing factors.
std::vector<long long> fft_lengths_of_int() {
  std::vector<long long> lengths;
  const long long top = std::numeric_limits<int>::max();
  for (long long p2 = 2; p2 <= top; p2 *= 2)
    for (long long p3 = p2; p3 <= top; p3 *= 3)
      for (long long p5 = p3; p5 <= top; p5 *= 5)
        for (long long p7 = p5; p7 <= top; p7 *= 7) lengths.push_back(p7);
  std::sort(lengths.begin(), lengths.end());
  return lengths;
}

TEST(Numbers, NextFftLengthIsTheLeastFriendlyLengthOrZero) {
  const std::vector<long long> lengths = fft_lengths_of_int();
  const auto least_at_least = [&](long long n) {
    const auto at = std::lower_bound(lengths.begin(), lengths.end(), n);
    return at == lengths.end() ? 0LL : *at;
  };
  // Below the first length, every small n and either side of every length up
  // to the largest int, where the next one no longer fits and 0 is returned.
  std::vector<long long> probes = {
      std::numeric_limits<int>::min(), -7, -1, 0, 1, std::numeric_limits<int>::max() - 1,
      std::numeric_limits<int>::max()};
  for (long long n = 2; n <= 5000; ++n) probes.push_back(n);
  for (long long length : lengths)
    for (long long n : {length - 1, length, length + 1})
      if (n <= std::numeric_limits<int>::max()) probes.push_back(n);
  for (long long n : probes)
    ASSERT_EQ(vexa_next_fft_length(static_cast<int>(n)), least_at_least(n)) << n;
}

TEST(Numbers, FloatProperties) {
  EXPECT_EQ(vexa_float_property(PROP_SAFE_MINIMUM), 2.2250738585072014e-308);
  EXPECT_EQ(vexa_float_property(PROP_RADIX), 2.0);
  // This is 2^-51, twice the gap between 1.0 and the next double.
  EXPECT_EQ(vexa_float_property(PROP_PRECISION), 4.440892098500626e-16);
  EXPECT_EQ(vexa_float_property(PROP_MANTISSA_DIGITS), 53.0);
  EXPECT_EQ(vexa_float_property(PROP_ROUNDING), 0.0);
  // Exponents assume a mantissa in [0.5, 1), so the smallest normal number is 0.5 * 2^-1021 =
  // 2^-1022.
  EXPECT_EQ(vexa_float_property(PROP_MIN_EXPONENT), -1021.0);
  EXPECT_EQ(vexa_float_property(PROP_UNDERFLOW_THRESHOLD), std::ldexp(1.0, -1022));
  EXPECT_EQ(vexa_float_property(PROP_MAX_EXPONENT), 1024.0);
  const double overflow = vexa_float_property(PROP_OVERFLOW_THRESHOLD);
  EXPECT_EQ(overflow, 1.7976931348623155e308);
  // The threshold sits one representable step below the largest finite double, not on it.
  EXPECT_EQ(overflow, std::nextafter(std::numeric_limits<double>::max(), 0.0));
  // Cached: the second call gives the same bits.
  EXPECT_EQ(vexa_float_property(PROP_OVERFLOW_THRESHOLD), overflow);
}

// I0(x) = (1/pi) int_0^pi e^{x cos t} dt. For a periodic analytic integrand
// the trapezoidal rule with P points converges like I_P(x)/I_0(x), so P = 256
// is exact to long-double rounding for x <= 60: an evaluation independent of
// the series the library sums.
long double bessel_i0_reference(long double x) {
  const int points = 256;
  long double sum = 0.0L;
  const long double pi_l = 3.141592653589793238462643383279502884L;
  // Taking e^x out of the sum keeps each term at or below 1 for x >= 0; the return line multiplies
  // it back. At x = 0 all 256 terms are 1 and the result is exactly 1.
  for (int j = 0; j < points; ++j) sum += std::exp(x * (std::cos(2.0L * pi_l * j / points) - 1.0L));
  return std::exp(x) * sum / points;
}

TEST(Bessel, MatchesIndependentQuadratureToTwoUlpsOnTheWindowRange) {
  double worst = 0.0, worst_x = 0.0;
  for (int i = 0; i <= 6000; ++i) {
    // Computed from the index, so rounding does not build up over 6000 steps.
    const double x = 0.01 * i;  // 0 ... 60
    const long double ref = bessel_i0_reference(x);
    // The subtraction happens in long double; narrowing first would bury the small error being
    // measured.
    const double rel = static_cast<double>(std::fabs((vexa_bessel_i0(x) - ref) / ref));
    if (rel > worst) {
      worst = rel;
      worst_x = x;
    }
  }
  EXPECT_LT(worst, 2e-15) << "at x = " << worst_x;
  std::printf("vexa_bessel_i0: largest relative error on [0, 60]: %.3g at x = %.2f\n", worst,
              worst_x);
}

TEST(Bessel, DocumentedValuesSymmetryAndContinuity) {
  EXPECT_EQ(vexa_bessel_i0(0.0), 1.0);
  EXPECT_NEAR(vexa_bessel_i0(1.0), 1.2660658777520084, 2e-16 * 1.27);
  EXPECT_NEAR(vexa_bessel_i0(15.0), 339649.3732979139, 2e-15 * 339649.4);
  for (double x : {0.5, 7.0, 15.0, 29.9, 30.0, 30.1, 37.7})
    EXPECT_EQ(vexa_bessel_i0(-x), vexa_bessel_i0(x));
  // No jump where the evaluation changes method.
  for (double edge : {15.0, 30.0}) {
    const double below = vexa_bessel_i0(edge);
    const double above = vexa_bessel_i0(std::nextafter(edge, 100.0));
    EXPECT_LT(std::fabs(above - below) / below, 1e-14) << edge;
  }
  // Large arguments stay finite until I0 itself overflows (near 713.99).
  EXPECT_TRUE(std::isfinite(vexa_bessel_i0(711.0)));
  EXPECT_TRUE(std::isinf(vexa_bessel_i0(800.0)));
}

}  // namespace
