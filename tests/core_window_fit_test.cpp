// The polynomial fit of the window rows that the PRE_PSI precomputation
// stores: against the window formula evaluated in long double, for the
// usual cut-offs and oversampling factors, and in the stored table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "util/window.hpp"
#include "util/window_fit.hpp"
#include "vexa.h"

namespace {

using vexa::detail::WindowFit;

// phi at grid distance v, straight from its definition, in long double.
long double window_exact(long double v, int m, long double b) {
  const long double pi = 3.141592653589793238462643383279502884L;
  const long double z = static_cast<long double>(m) * m - v * v;
  if (z > 0) return std::sinh(b * std::sqrt(z)) / (std::sqrt(z) * pi);
  if (z < 0) return std::sin(b * std::sqrt(-z)) / (std::sqrt(-z) * pi);
  return b / pi;
}

// Largest deviation of a row from the exact window, relative to the row's
// largest value, and the largest relative deviation of its entries above a
// tenth of that value.
struct RowError {
  double of_peak = 0.0;
  double relative = 0.0;
};

RowError row_error(const double *w, double f, int m, double b) {
  long double peak = 0.0L;
  for (int i = 0; i < 2 * m + 2; ++i)
    peak = std::fmax(peak, std::fabs(window_exact((m - i) + static_cast<long double>(f), m, b)));
  RowError e;
  for (int i = 0; i < 2 * m + 2; ++i) {
    const long double exact = window_exact((m - i) + static_cast<long double>(f), m, b);
    const long double diff = std::fabs(exact - static_cast<long double>(w[i]));
    e.of_peak = std::fmax(e.of_peak, static_cast<double>(diff / peak));
    if (std::fabs(exact) > 0.1L * peak)
      e.relative = std::fmax(e.relative, static_cast<double>(diff / std::fabs(exact)));
  }
  return e;
}

constexpr double ulp = 2.220446049250313e-16;

TEST(CoreWindowFit, RowsAreTheWindowToAFewUnitsInTheLastPlace) {
  for (double sigma : {1.25, 1.5, 2.0, 8.0 / 3.0, 3.0}) {
    for (int m : {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 15}) {
      const double b = vexa::detail::window_shape(sigma);
      const WindowFit fit(m, b);
      ASSERT_TRUE(fit.valid()) << "sigma " << sigma << " m " << m;
      double w[4][WindowFit::max_length];
      double *rows[4] = {w[0], w[1], w[2], w[3]};
      // Points other than the fit's own check points, including both ends.
      for (int s = 0; s <= 400; s += 4) {
        double f[4];
        for (int r = 0; r < 4; ++r) f[r] = std::fmin((s + r) / 400.0, std::nextafter(1.0, 0.0));
        fit.rows4(rows, f);
        for (int r = 0; r < 4; ++r) {
          const RowError e = row_error(w[r], f[r], m, b);
          EXPECT_LE(e.of_peak, 6 * ulp) << "sigma " << sigma << " m " << m << " f " << f[r];
          EXPECT_LE(e.relative, 64 * ulp) << "sigma " << sigma << " m " << m << " f " << f[r];
        }
        double single[WindowFit::max_length];
        fit.row(single, f[0]);
        EXPECT_LE(row_error(single, f[0], m, b).of_peak, 6 * ulp);
      }
    }
  }
}

// The fit with one extra entry at each end (entries -1 ... 2m+2, as the
// cosine and sine grids read them): every entry, the mirrored half too.
TEST(CoreWindowFit, ExtendedRowsHoldBothExtraEntries) {
  for (double sigma : {1.25, 29.0 / 16.0, 2.0, 3.0}) {
    for (int m : {1, 2, 4, 8, 12}) {
      const double b = vexa::detail::window_shape(sigma);
      const WindowFit fit(m, b, 1);
      ASSERT_TRUE(fit.valid()) << "sigma " << sigma << " m " << m;
      ASSERT_EQ(fit.length(), 2 * m + 4);
      for (int s = 0; s <= 100; ++s) {
        const double f = std::fmin(s / 100.0, std::nextafter(1.0, 0.0));
        double w[WindowFit::max_length];
        fit.row(w, f);
        long double peak = 0.0L;
        for (int e = 0; e < 2 * m + 4; ++e)
          peak = std::fmax(
              peak, std::fabs(window_exact((m + 1 - e) + static_cast<long double>(f), m, b)));
        for (int e = 0; e < 2 * m + 4; ++e) {
          const long double exact = window_exact((m + 1 - e) + static_cast<long double>(f), m, b);
          EXPECT_LE(std::fabs(exact - w[e]) / peak, 6 * ulp)
              << "sigma " << sigma << " m " << m << " f " << f << " entry " << e;
        }
      }
    }
  }
}

class CoreWindowFitTable : public vexa::testing::LeakCheckedTest {};

// The cosine and sine PRE_PSI tables come from the same fit: rows centred on
// the nearest grid point, y = L x - (rint(L x) - m) on the grid of period L.
TEST_F(CoreWindowFitTable, RealGridStoredRowsMatchTheExactWindow) {
  const int N[2] = {16, 12}, n[2] = {30, 46};
  const int M = 23, m = 6, width = 2 * m + 2;
  const unsigned flags =
      PRE_PSI | PRE_PHI_HUT | ALLOC_X | ALLOC_F | ALLOC_F_HAT | CREATE_FFT_PLAN | OUT_OF_PLACE_FFT;
  melv_plan cosine;
  dorn_plan sine;
  melv_init_guru(&cosine, 2, N, M, n, m, flags, FFTW_ESTIMATE);
  dorn_init_guru(&sine, 2, N, M, n, m, flags, FFTW_ESTIMATE);
  for (double *x : {cosine.x, sine.x}) {
    vexa::testing::fill_uniform(x, 2 * M, 0.0, 0.5, 29);
    x[0] = 0.0;
    x[1] = std::nextafter(0.5, 0.0);
    x[2] = 0.5 / n[0];  // halfway between two grid points of the cosine grid
  }
  melv_precompute_one_psi(&cosine);
  dorn_precompute_one_psi(&sine);
  struct Table {
    const double *x, *psi, *b;
    int period[2];
  };
  const Table tables[] = {{cosine.x, cosine.psi, cosine.b, {2 * (n[0] - 1), 2 * (n[1] - 1)}},
                          {sine.x, sine.psi, sine.b, {2 * (n[0] + 1), 2 * (n[1] + 1)}}};
  for (const Table &table : tables)
    for (int j = 0; j < M; ++j)
      for (int t = 0; t < 2; ++t) {
        // The node in grid units is the double product, as the transforms form it.
        const long double scaled = table.period[t] * table.x[2 * j + t];
        const long double y = scaled - (std::rint(scaled) - m);
        const double *w = table.psi + (2 * j + t) * width;
        long double peak = 0.0L;
        for (int l = 0; l < width; ++l)
          peak = std::fmax(peak, std::fabs(window_exact(y - l, m, table.b[t])));
        for (int l = 0; l < width; ++l)
          EXPECT_LE(std::fabs(window_exact(y - l, m, table.b[t]) - w[l]) / peak, 6 * ulp)
              << "node " << j << " dimension " << t << " entry " << l;
      }
  melv_finalize(&cosine);
  dorn_finalize(&sine);
}

// A 3-d plan with a different oversampling factor per dimension (one fit
// each) and a node count that is not a multiple of the block of four.
TEST_F(CoreWindowFitTable, StoredRowsMatchTheExactWindow) {
  vexa_plan p;
  int N[3] = {16, 12, 16}, n[3] = {32, 32, 48};
  const int M = 23, m = 5, L = 2 * m + 2;
  vexa_init_guru(&p, 3, N, M, n, m,
                 PRE_PSI | PRE_PHI_HUT | ALLOC_X | ALLOC_F | ALLOC_F_HAT | CREATE_FFT_PLAN |
                     OUT_OF_PLACE_FFT | SORT_NODES,
                 FFTW_ESTIMATE);
  vexa::testing::fill_uniform(p.x, 3 * M, -0.5, 0.5, 17);
  p.x[0] = -0.5;
  p.x[3 * M - 1] = std::nextafter(0.5, 0.0);
  vexa_precompute_one_psi(&p);
  for (int j = 0; j < M; ++j)
    for (int t = 0; t < 3; ++t) {
      const double nx = p.n[t] * p.x[3 * j + t];
      const RowError e = row_error(p.psi + (3 * j + t) * L, nx - std::floor(nx), m, p.b[t]);
      EXPECT_LE(e.of_peak, 6 * ulp) << j << " " << t;
    }
  vexa_finalize(&p);
}

}  // namespace
