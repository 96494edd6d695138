// The window step of sorted nodes in two and three dimensions works through
// a copy of the current band of the grid kept in g_hat. These tests pin what
// that may and may not change: results equal those of natural order (where
// the band is not used), and a forward run planned with FFTW_PRESERVE_INPUT
// leaves g_hat holding the deconvolved coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "vexa.h"
#include "vexa/deconvolution.hpp"

namespace {

constexpr unsigned kFlags =
    PRE_PSI | PRE_PHI_HUT | ALLOC_X | ALLOC_F | ALLOC_F_HAT | CREATE_FFT_PLAN | OUT_OF_PLACE_FFT;

class CoreRing : public vexa::testing::LeakCheckedTest {};

void fill(vexa_plan &p, unsigned seed) {
  const int d = p.d, M = p.M_total;
  vexa::testing::fill_uniform(p.x, static_cast<size_t>(d) * M, -0.5, 0.5, seed);
  // Supports that wrap past the top and the bottom of every dimension.
  for (int t = 0; t < d; ++t) {
    p.x[t] = -0.5;
    p.x[d + t] = std::nextafter(0.5, 0.0);
  }
  vexa::testing::fill_uniform(&p.f_hat[0][0], 2 * static_cast<size_t>(p.N_total), -1, 1, seed + 1);
  vexa::testing::fill_uniform(&p.f[0][0], 2 * static_cast<size_t>(M), -1, 1, seed + 2);
  vexa_precompute_one_psi(&p);
}

TEST_F(CoreRing, PreservedInputAndNaturalOrderGiveTheSameResults) {
  struct Case {
    int d, N[3], M, m;
  };
  const Case cases[] = {{2, {32, 16}, 200, 8}, {2, {16, 32}, 150, 2}, {3, {16, 8, 16}, 120, 3}};
  for (const Case &c : cases) {
    int N[3], n[3];
    for (int t = 0; t < c.d; ++t) N[t] = c.N[t], n[t] = 2 * c.N[t];
    vexa_plan banded, preserved, natural;
    vexa_init_guru(&banded, c.d, N, c.M, n, c.m, kFlags | SORT_NODES, FFTW_ESTIMATE);
    vexa_init_guru(&preserved, c.d, N, c.M, n, c.m, kFlags | SORT_NODES,
                   FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    vexa_init_guru(&natural, c.d, N, c.M, n, c.m, kFlags, FFTW_ESTIMATE);
    for (vexa_plan *p : {&banded, &preserved, &natural}) fill(*p, 3);
    const size_t grid = static_cast<size_t>(banded.n_total);

    for (vexa_plan *p : {&banded, &preserved, &natural}) vexa_trafo(p);
    // Forward samples are computed one by one in the same arithmetic order.
    EXPECT_EQ(0, std::memcmp(banded.f, natural.f, sizeof(fftw_complex) * c.M)) << c.d;
    EXPECT_EQ(0, std::memcmp(preserved.f, natural.f, sizeof(fftw_complex) * c.M)) << c.d;
    std::vector<fftw_complex> expected(grid);
    vexa::detail::deconvolve(&preserved, c.d, expected.data(), preserved.f_hat);
    EXPECT_EQ(0, std::memcmp(expected.data(), preserved.grid_a, sizeof(fftw_complex) * grid))
        << c.d;

    for (vexa_plan *p : {&banded, &preserved, &natural}) vexa_adjoint(p);
    double num = 0, den = 0;
    for (int k = 0; k < banded.N_total; ++k)
      for (int part = 0; part < 2; ++part) {
        const double a = banded.f_hat[k][part], b = natural.f_hat[k][part];
        num += (a - b) * (a - b);
        den += b * b;
      }
    EXPECT_LT(std::sqrt(num / den), 1e-14) << c.d;
    for (vexa_plan *p : {&banded, &preserved, &natural}) vexa_finalize(p);
  }
}

}  // namespace
