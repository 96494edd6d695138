// Vector kernels, error measures, printing and random data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "reference.hpp"
#include "vexa.h"

namespace {

using cd = std::complex<double>;
using ld = long double;

// The count is in doubles, so a complex vector of n entries takes 2 * n. Within a test each array
// gets a seed of its own, so that operands do not repeat each other.
std::vector<double> uniform(std::size_t count, unsigned seed, double lo = -1.0, double hi = 1.0) {
  std::vector<double> v(count);
  vexa::testing::fill_uniform(v.data(), count, lo, hi, seed);
  return v;
}

// fftw_complex is a pair of doubles, real part first, so the cast copies nothing: kernels write
// straight into the vector. The reference is not const, which is why the tests copy a const input
// before passing it on.
fftw_complex *as_fftw(std::vector<double> &interleaved) {
  return reinterpret_cast<fftw_complex *>(interleaved.data());
}

// Entry k occupies doubles 2k and 2k + 1; k = 3 reads elements 6 and 7.
cd entry(const std::vector<double> &interleaved, int k) {
  return {interleaved[2 * k], interleaved[2 * k + 1]};
}

TEST(SquaredNorms, MatchLongDoubleSumsAndVanishOnEmptyVectors) {
  for (int n : {0, 1, 3, 4, 9}) {
    // One spare entry keeps every vector nonempty, and its data pointer usable, at n = 0. The
    // weight w is drawn positive, whereas w2 may be negative because it enters the sums only as a
    // square.
    auto x = uniform(2 * n + 2, 1), w = uniform(n + 1, 2, 0.1, 2.0), w2 = uniform(n + 1, 3);
    auto xr = uniform(n + 1, 4);
    ld plain = 0, weighted = 0, squared = 0, both = 0, real = 0, real_w = 0;
    for (int k = 0; k < n; ++k) {
      // The cast on the first factor makes each product long double. Without it the product would
      // be rounded to double before it reached the reference sum.
      const ld a2 = (ld)x[2 * k] * x[2 * k] + (ld)x[2 * k + 1] * x[2 * k + 1];
      plain += a2;
      weighted += w[k] * a2;
      // Here the weight is squared: w2 = -0.5 contributes 0.25 * a2, just as +0.5 does.
      squared += (ld)w2[k] * w2[k] * a2;
      both += w[k] * (ld)w2[k] * w2[k] * a2;
      real += (ld)xr[k] * xr[k];
      real_w += w[k] * (ld)xr[k] * xr[k];
    }
    SCOPED_TRACE(n);
    // The bound is absolute and grows with the number of terms, from 1e-15 for n = 0 to 1e-14 for
    // n = 9.
    const double tol = 1e-15 * (n + 1);
    EXPECT_NEAR(vexa_dot_complex(as_fftw(x), n), (double)plain, tol);
    EXPECT_NEAR(vexa_dot_w_complex(as_fftw(x), w.data(), n), (double)weighted, tol);
    EXPECT_NEAR(vexa_dot_w2_complex(as_fftw(x), w2.data(), n), (double)squared, tol);
    EXPECT_NEAR(vexa_dot_w_w2_complex(as_fftw(x), w.data(), w2.data(), n), (double)both, tol);
    EXPECT_NEAR(vexa_dot_double(xr.data(), n), (double)real, tol);
    EXPECT_NEAR(vexa_dot_w_double(xr.data(), w.data(), n), (double)real_w, tol);
    if (n == 0) {
      // The comparisons above would accept a tiny residue; an empty sum has to be exactly zero.
      EXPECT_EQ(vexa_dot_w_w2_complex(as_fftw(x), w.data(), w2.data(), 0), 0.0);
    }
  }
  // A negative length counts as empty, and the result has to come without reading through the null
  // pointer.
  EXPECT_EQ(vexa_dot_double(nullptr, -3), 0.0);
}

// Every copy and update against its formula, entry by entry, in both families;
// the entries beyond n must stay untouched.
TEST(CopiesAndUpdates, FollowTheirFormulasInBothFamilies) {
  // Both scalars are exact in binary, so the expected values carry no rounding from the constants.
  const double a = 0.75, b = -1.25;
  // Ties one operation's real and complex kernel to a single formula. One formula is enough
  // because a, b and w are real: they act on the real and imaginary part separately. The lambdas
  // give all kernels the same argument list and leave unused arguments unnamed.
  struct Case {
    const char *name;
    std::function<void(double *, const double *, const double *, int)> real;
    std::function<void(fftw_complex *, const double *, fftw_complex *, int)> complex;
    std::function<double(double x, double w, double y)> formula;  // per real component
  };
  const std::vector<Case> cases = {
      {"cp", [](double *x, const double *, const double *y, int n) { vexa_cp_double(x, y, n); },
       [](fftw_complex *x, const double *, fftw_complex *y, int n) { vexa_cp_complex(x, y, n); },
       [](double, double, double y) { return y; }},
      {"cp_a",
       [&](double *x, const double *, const double *y, int n) { vexa_cp_a_double(x, a, y, n); },
       [&](fftw_complex *x, const double *, fftw_complex *y, int n) {
         vexa_cp_a_complex(x, a, y, n);
       },
       [&](double, double, double y) { return a * y; }},
      {"cp_w",
       [](double *x, const double *w, const double *y, int n) { vexa_cp_w_double(x, w, y, n); },
       [](fftw_complex *x, const double *w, fftw_complex *y, int n) {
         vexa_cp_w_complex(x, w, y, n);
       },
       [](double, double w, double y) { return w * y; }},
      {"axpy",
       [&](double *x, const double *, const double *y, int n) { vexa_upd_axpy_double(x, a, y, n); },
       [&](fftw_complex *x, const double *, fftw_complex *y, int n) {
         vexa_upd_axpy_complex(x, a, y, n);
       },
       [&](double x, double, double y) { return a * x + y; }},
      {"xpay",
       [&](double *x, const double *, const double *y, int n) { vexa_upd_xpay_double(x, a, y, n); },
       [&](fftw_complex *x, const double *, fftw_complex *y, int n) {
         // Here a scales y, while axpy scales x. With x = 2 and y = 4, axpy gives 0.75 * 2 + 4 =
         // 5.5 and xpay gives 2 + 0.75 * 4 = 5.
         vexa_upd_xpay_complex(x, a, y, n);
       },
       [&](double x, double, double y) { return x + a * y; }},
      {"axpby",
       [&](double *x, const double *, const double *y, int n) {
         vexa_upd_axpby_double(x, a, y, b, n);
       },
       [&](fftw_complex *x, const double *, fftw_complex *y, int n) {
         vexa_upd_axpby_complex(x, a, y, b, n);
       },
       [&](double x, double, double y) { return a * x + b * y; }},
      {"xpawy",
       [&](double *x, const double *w, const double *y, int n) {
         vexa_upd_xpawy_double(x, a, w, y, n);
       },
       [&](fftw_complex *x, const double *w, fftw_complex *y, int n) {
         vexa_upd_xpawy_complex(x, a, w, y, n);
       },
       [&](double x, double w, double y) { return x + a * w * y; }},
      {"axpwy",
       [&](double *x, const double *w, const double *y, int n) {
         // The weight stays on y but a moves to x. For x = 2, w = 1.5, y = 4 this gives 1.5 + 6 =
         // 7.5, where xpawy gives 2 + 0.75 * 6 = 6.5.
         vexa_upd_axpwy_double(x, a, w, y, n);
       },
       [&](fftw_complex *x, const double *w, fftw_complex *y, int n) {
         vexa_upd_axpwy_complex(x, a, w, y, n);
       },
       [&](double x, double w, double y) { return a * x + w * y; }},
  };
  // The two entries between n and capacity show whether a kernel writes past its length.
  const int n = 7, capacity = 9;
  const auto x0 = uniform(2 * capacity, 11), y = uniform(2 * capacity, 12);
  const auto w = uniform(capacity, 13, 0.5, 1.5);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // For lengths 0 and -2 no entry counts as written, so the whole array must still equal x0.
    for (int length : {n, 0, -2}) {
      // Every run starts from fresh copies, since the kernels update x in place.
      auto xr = x0, xc = x0, yc = y;
      c.real(xr.data(), w.data(), y.data(), length);
      c.complex(as_fftw(xc), w.data(), as_fftw(yc), length);
      for (int k = 0; k < capacity; ++k) {
        const bool written = k < length;
        EXPECT_NEAR(xr[k], written ? c.formula(x0[k], w[k], y[k]) : x0[k], 1e-15);
        for (int part = 0; part < 2; ++part) {
          // Both parts of entry k share the weight w[k]: elements 6 and 7 use w[3].
          const int i = 2 * k + part;
          EXPECT_NEAR(xc[i], written ? c.formula(x0[i], w[k], y[i]) : x0[i], 1e-15);
        }
      }
    }
  }
  // x and y may be the same array.
  auto x = x0;
  // With y = x the update becomes a * x + x = 1.75 * x. The kernel may round twice where the
  // expected product rounds once, hence the comparison within a few units in the last place.
  vexa_upd_axpy_complex(as_fftw(x), a, as_fftw(x), n);
  for (int i = 0; i < 2 * n; ++i) EXPECT_DOUBLE_EQ(x[i], (a + 1.0) * x0[i]);
}

// The expected image of an index under the half swap, one axis at a time.
std::vector<int> expected_half_swap(const std::vector<int> &N) {
  // In the result, image[i] is the original index of the entry that ends up at position i.
  std::size_t total = 1;
  for (int n : N) total *= n;
  std::vector<int> image(total);
  for (std::size_t i = 0; i < total; ++i) image[i] = static_cast<int>(i);
  // The last axis is contiguous. Dividing by each length in turn gives the strides 6, 2, 1 for N =
  // {4, 3, 2}.
  std::size_t stride = total;
  for (std::size_t t = 0; t < N.size(); ++t) {
    const int n = N[t], h = n / 2;
    stride /= n;
    std::vector<int> next(image);
    for (std::size_t i = 0; i < total; ++i) {
      // Recovers the coordinate along axis t: for N = {3, 2}, index 5 has coordinate 5 / 2 % 3 = 2
      // on the first axis. For n = 5, h is 2, so coordinates 0 to 4 take their values from 2, 3,
      // 0, 1, 4.
      const int j = static_cast<int>(i / stride % n);
      int source = j;
      if (j < h)
        source = j + h;
      else if (j < 2 * h)
        source = j - h;
      // The offset is negative in the upper half: with n = 4 and stride 2, j = 3 reads four
      // entries back. Reading from image while writing to next keeps entries already replaced out
      // of later reads.
      next[i] = image[i + (static_cast<long>(source) - j) * static_cast<long>(stride)];
    }
    image = next;
  }
  return image;
}

TEST(FftShift, ExchangesHalvesPerAxisAndLeavesTheOddTailInPlace) {
  struct Case {
    std::vector<int> N;
    std::vector<int> want;  // empty: use the per-axis construction
  } cases[] = {{{4}, {2, 3, 0, 1}},    {{3}, {1, 0, 2}},  {{2, 2}, {3, 2, 1, 0}},
               {{5}, {2, 3, 0, 1, 4}}, {{1}, {0}},        {{3, 2}, {}},
               {{4, 3, 2}, {}},        {{2, 5, 1, 4}, {}}};
  for (const Case &c : cases) {
    std::size_t total = 1;
    for (int n : c.N) total *= n;
    std::vector<double> x(2 * total);
    for (std::size_t i = 0; i < total; ++i) {
      // Each entry is tagged with its own index, negated in the imaginary part, so the result
      // shows where every entry came from and whether both parts moved together.
      x[2 * i] = static_cast<double>(i);
      x[2 * i + 1] = -static_cast<double>(i);
    }
    // The copy provides a mutable pointer to the lengths, which the const case cannot.
    std::vector<int> N = c.N;
    vexa_fftshift_complex(as_fftw(x), static_cast<int>(N.size()), N.data());
    const std::vector<int> want = c.want.empty() ? expected_half_swap(c.N) : c.want;
    for (std::size_t i = 0; i < total; ++i) {
      EXPECT_EQ(x[2 * i], want[i]) << "entry " << i << " of N[0] = " << c.N[0];
      EXPECT_EQ(x[2 * i + 1], -want[i]);
    }
    // The _int twin does the same, so even axes come back to the start.
    vexa_fftshift_complex_int(as_fftw(x), static_cast<int>(N.size()), N.data());
    bool all_even = true;
    for (int n : c.N) all_even = all_even && n % 2 == 0;
    if (all_even) {
      // For N = {4} the first call gives 2, 3, 0, 1 and the second restores 0, 1, 2, 3.
      for (std::size_t i = 0; i < total; ++i) EXPECT_EQ(x[2 * i], static_cast<double>(i));
    }
  }
}

TEST(ErrorMeasures, RelativeErrorsAgainstDirectComputation) {
  const int n = 6, m = 4;
  auto x = uniform(2 * n, 21), y = uniform(2 * n, 22), z = uniform(2 * m, 23);
  double max_diff = 0, max_x = 0, sum_z = 0, diff2 = 0, x2 = 0;
  for (int k = 0; k < n; ++k) {
    // The maximum is over complex moduli, not over the parts taken separately.
    max_diff = std::max(max_diff, std::abs(entry(x, k) - entry(y, k)));
    max_x = std::max(max_x, std::abs(entry(x, k)));
    diff2 += std::norm(entry(x, k) - entry(y, k));
    x2 += std::norm(entry(x, k));
  }
  // The third measure divides by the sum of moduli of z, a vector with its own length m.
  for (int j = 0; j < m; ++j) sum_z += std::abs(entry(z, j));
  EXPECT_NEAR(vexa_error_l_infty_complex(as_fftw(x), as_fftw(y), n), max_diff / max_x, 1e-15);
  EXPECT_NEAR(vexa_error_l_infty_1_complex(as_fftw(x), as_fftw(y), n, as_fftw(z), m),
              max_diff / sum_z, 1e-15);
  EXPECT_NEAR(vexa_error_l_2_complex(as_fftw(x), as_fftw(y), n), std::sqrt(diff2 / x2), 1e-14);
  // A null y stands for the zero vector. Numerator and denominator are then the same number, so
  // the quotient is exactly 1.
  EXPECT_EQ(vexa_error_l_infty_complex(as_fftw(x), nullptr, n), 1.0);
  EXPECT_EQ(vexa_error_l_2_complex(as_fftw(x), nullptr, n), 1.0);
  EXPECT_NEAR(vexa_error_l_infty_1_complex(as_fftw(x), nullptr, n, as_fftw(z), m), max_x / sum_z,
              1e-15);

  // Real twins, on the real parts.
  std::vector<double> xr(n), yr(n), zr(m);
  double rmax_diff = 0, rmax_x = 0, rsum_z = 0, rdiff2 = 0, rx2 = 0;
  for (int k = 0; k < n; ++k) {
    xr[k] = x[2 * k];
    yr[k] = y[2 * k];
    rmax_diff = std::max(rmax_diff, std::fabs(xr[k] - yr[k]));
    rmax_x = std::max(rmax_x, std::fabs(xr[k]));
    rdiff2 += (xr[k] - yr[k]) * (xr[k] - yr[k]);
    rx2 += xr[k] * xr[k];
  }
  // The assignment inside fabs fills zr while its absolute values are summed; the calls below rely
  // on that.
  for (int j = 0; j < m; ++j) rsum_z += std::fabs(zr[j] = z[2 * j]);
  EXPECT_NEAR(vexa_error_l_infty_double(xr.data(), yr.data(), n), rmax_diff / rmax_x, 1e-15);
  EXPECT_NEAR(vexa_error_l_infty_1_double(xr.data(), yr.data(), n, zr.data(), m),
              rmax_diff / rsum_z, 1e-15);
  EXPECT_NEAR(vexa_error_l_2_double(xr.data(), yr.data(), n), std::sqrt(rdiff2 / rx2), 1e-14);
  EXPECT_EQ(vexa_error_l_2_double(xr.data(), nullptr, n), 1.0);
}

TEST(ErrorMeasures, ZeroDenominatorsGiveIeeeQuotients) {
  const double inf = std::numeric_limits<double>::infinity();
  // Eight doubles serve as four complex or eight real entries, which covers the lengths used
  // below.
  std::vector<double> zero(8, 0.0), one(8, 1.0);
  // Empty vectors: 0 / 0.
  EXPECT_TRUE(std::isnan(vexa_error_l_infty_complex(as_fftw(one), as_fftw(zero), 0)));
  EXPECT_TRUE(std::isnan(vexa_error_l_infty_double(one.data(), zero.data(), 0)));
  EXPECT_TRUE(std::isnan(vexa_error_l_2_complex(as_fftw(one), as_fftw(zero), 0)));
  EXPECT_TRUE(std::isnan(vexa_error_l_2_double(one.data(), zero.data(), -1)));
  // A zero x: NaN when the numerator vanishes too, +infinity otherwise.
  EXPECT_TRUE(std::isnan(vexa_error_l_2_complex(as_fftw(zero), nullptr, 4)));
  EXPECT_TRUE(std::isnan(vexa_error_l_infty_double(zero.data(), zero.data(), 4)));
  // The squared differences add up to 4 and the squared norm of x is 0, so the root is taken of 4
  // / 0.
  EXPECT_EQ(vexa_error_l_2_double(zero.data(), one.data(), 4), inf);
  EXPECT_EQ(vexa_error_l_infty_complex(as_fftw(zero), as_fftw(one), 4), inf);
  // No entries to compare against a nonzero z: 0.
  EXPECT_EQ(vexa_error_l_infty_1_double(one.data(), zero.data(), 0, one.data(), 3), 0.0);
  // The two compared entries differ by 1 + i, so a positive maximum is divided by the zero sum
  // over z.
  EXPECT_EQ(vexa_error_l_infty_1_complex(as_fftw(one), as_fftw(zero), 2, as_fftw(zero), 3), inf);
}

// The text of %p depends on the platform, so the expected address is formatted at run time instead
// of being written out.
std::string pointer_text(const void *p) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

// The output has to be produced between the two capture calls, which is why the printing comes in
// as a function. Captures cannot be nested.
std::string captured(const std::function<void()> &print) {
  ::testing::internal::CaptureStdout();
  print();
  return ::testing::internal::GetCapturedStdout();
}

TEST(Printing, RowsWithCaptionAndOneValuePerLineWithout) {
  std::vector<double> x(10);
  // The values run 250, -1250, 2250 and so on. Most lie exactly halfway between two printable
  // values, and the expected text keeps the even digit: 1250 prints as 1.2E+03.
  for (int k = 0; k < 10; ++k) x[k] = (k % 2 ? -1.0 : 1.0) * (k + 0.25) * 1000.0;
  // A row holds eight real values and starts with the index of its first one, so ten values give
  // rows labelled 0 and 8. The unfinished second row still ends in a newline.
  std::string want = "\n values, adr=" + pointer_text(x.data()) + "\n" +
                     "     0.\t+2.5E+02,-1.2E+03,+2.2E+03,-3.2E+03,+4.2E+03,-5.2E+03,+6.2E+03,"
                     "-7.2E+03,\n" +
                     "     8.\t+8.2E+03,-9.2E+03,\n";
  EXPECT_EQ(captured([&] { vexa_vpr_double(x.data(), 10, "values"); }), want);
  // Exactly one full row: no extra closing newline.
  EXPECT_EQ(captured([&] { vexa_vpr_double(x.data(), 8, "r"); }),
            "\n r, adr=" + pointer_text(x.data()) + "\n" +
                "     0.\t+2.5E+02,-1.2E+03,+2.2E+03,-3.2E+03,+4.2E+03,-5.2E+03,+6.2E+03,"
                "-7.2E+03,\n");
  // Without a caption, the address line and row labels disappear and each value has six decimals.
  EXPECT_EQ(captured([&] { vexa_vpr_double(x.data(), 2, nullptr); }),
            "+2.500000E+02,\n-1.250000E+03,\n");
  EXPECT_EQ(captured([&] { vexa_vpr_double(x.data(), 0, "empty"); }),
            "\n empty, adr=" + pointer_text(x.data()) + "\n");

  // Complex rows hold four entries, so five entries give a full row and a second one labelled 4.
  std::vector<double> z = {1.0, -2.0, 0.5, 0.0, -3.0, 4.0, 7.0, 8.0, 1e-3, -1e3};
  EXPECT_EQ(captured([&] { vexa_vpr_complex(as_fftw(z), 5, "z"); }),
            "\n z, adr=" + pointer_text(z.data()) + "\n" +
                "     0.\t+1.0E+00-2.0E+00i,+5.0E-01+0.0E+00i,-3.0E+00+4.0E+00i,"
                "+7.0E+00+8.0E+00i,\n" +
                "     4.\t+1.0E-03-1.0E+03i,\n");
  EXPECT_EQ(captured([&] { vexa_vpr_complex(as_fftw(z), 1, nullptr); }),
            "+1.000000E+00-2.000000E+00i,\n");
}

TEST(PrintingDeathTest, NullArrayEndsTheProcess) {
  // The message goes to standard output; send it to the stream the death test reads.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        vexa_vpr_double(nullptr, 3, "x");
      },
      ::testing::ExitedWithCode(255), "^null pointer\n$");
  // The statement runs in a child process, so redirecting its standard output leaves the test
  // program's own untouched. The same message is required without a caption.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        vexa_vpr_complex(nullptr, 3, nullptr);
      },
      ::testing::ExitedWithCode(255), "^null pointer\n$");
}

// Maps a draw to [0, 1] with both ends included.
double unit(int r) {
  return static_cast<double>(r) / RAND_MAX;
}

TEST(RandomData, DrawCountsAndValuesFollowTheGenerator) {
  const int seed = 4711, n = 5;
  std::srand(seed);
  // The extra draw is the one that must come next after 3 * n have been used, which reveals a call
  // that draws too many or too few.
  std::vector<int> draws(3 * n + 1);
  for (int &r : draws) r = std::rand();

  std::vector<double> z(2 * n);
  vexa_srand48(seed);
  vexa_vrand_unit_complex(as_fftw(z), n);
  for (int k = 0; k < n; ++k) {
    // Of three draws per entry the first gives the real part and the third the imaginary part.
    // Entry 1 uses draws 3 and 5 and skips 4.
    EXPECT_EQ(z[2 * k], unit(draws[3 * k]));
    EXPECT_EQ(z[2 * k + 1], unit(draws[3 * k + 2]));
  }
  EXPECT_EQ(std::rand(), draws[3 * n]);  // three draws per entry, no more

  std::vector<double> x(n);
  vexa_srand48(seed);
  vexa_vrand_shifted_unit_double(x.data(), n);
  for (int k = 0; k < n; ++k) EXPECT_EQ(x[k], unit(draws[k]) - 0.5);
  // A single draw continues the same sequence, so after n real entries it must return draw n.
  EXPECT_EQ(vexa_drand48(), unit(draws[n]));

  vexa_srand48(seed);
  vexa_vrand_real(x.data(), n, -2.0, 6.0);
  // The draw is scaled by the interval width 6 - (-2) = 8 and moved to the lower end.
  for (int k = 0; k < n; ++k) EXPECT_EQ(x[k], -2.0 + 8.0 * unit(draws[k]));
  EXPECT_EQ(std::rand(), draws[n]);

  // An interval of width zero gives its end point whatever is drawn, so no new seed is needed.
  vexa_vrand_real(x.data(), n, 3.5, 3.5);
  for (double v : x) EXPECT_EQ(v, 3.5);
}

}  // namespace
