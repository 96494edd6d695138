// FFT of a padded grid: the forward passes give the full FFT of the
// zero-padded grid everywhere, the transposed passes give it at the kept
// positions, for unequal lengths, no padding in some dimension, both signs,
// in place and out of place, either side of the passes pruned; sizes it
// cannot plan are refused. Tolerance plans in 2-d and 3-d run their
// transforms through it: the fast sums stay within the plan's accuracy of
// the exact ones and the adjoint stays the adjoint of the forward transform.
#include "vexa/padded_fft.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "vexa.h"
#include "vexa/tolerance_window.hpp"

namespace {

using vexa::detail::core::destroy_padded_fft;
using vexa::detail::core::execute_padded_fft;
using vexa::detail::core::make_padded_fft;
using vexa::detail::core::padded_fft;
using vexa::detail::core::PaddedFft;
using vexa::detail::core::PrunedPasses;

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
bool kept(int i, int n, int N) {
  return i < N / 2 || i >= n - N / 2;
}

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
  PrunedPasses pruned;
};

class PaddedFftTest : public ::testing::TestWithParam<Case> {};

TEST_P(PaddedFftTest, MatchesTheFullFft) {
  const Case &c = GetParam();
  std::size_t total = 1;
  for (int t = 0; t < c.d; ++t) total *= static_cast<std::size_t>(c.n[t]);
  const PrunedPasses outer = PrunedPasses::outer, inner = PrunedPasses::inner;
  const Mode modes[] = {{false, false, FFTW_FORWARD, outer},  {false, true, FFTW_BACKWARD, outer},
                        {true, false, FFTW_BACKWARD, outer},  {true, true, FFTW_FORWARD, outer},
                        {false, false, FFTW_BACKWARD, inner}, {false, true, FFTW_FORWARD, inner},
                        {true, false, FFTW_FORWARD, inner},   {true, true, FFTW_BACKWARD, inner}};
  std::mt19937_64 generator(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const Mode &mode : modes) {
    SCOPED_TRACE(::testing::Message() << "transposed " << mode.transposed << " in place "
                                      << mode.in_place << " sign " << mode.sign << " pruned "
                                      << (mode.pruned == PrunedPasses::outer ? "outer" : "inner"));
    fftw_complex *in = fftw_alloc_complex(total);
    fftw_complex *out = mode.in_place ? in : fftw_alloc_complex(total);
    fftw_complex *reference = fftw_alloc_complex(total);
    PaddedFft plan;
    ASSERT_TRUE(make_padded_fft(plan, c.d, c.n, c.N, in, out, mode.sign, FFTW_ESTIMATE,
                                mode.transposed, mode.pruned));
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
      {0, {8, 8, 8}, {4, 4, 4}},  // no dimension
      {4, {8, 8, 8}, {4, 4, 4}},  // more than three
      {2, {8, 8, 1}, {5, 4, 1}},  // odd N
      {2, {8, 8, 1}, {0, 4, 1}},  // empty
      {2, {4, 8, 1}, {6, 4, 1}},  // N > n
  };
  for (const Refused &r : refused) {
    PaddedFft plan;
    EXPECT_FALSE(
        make_padded_fft(plan, r.d, r.n, r.N, grid, grid, FFTW_FORWARD, FFTW_ESTIMATE, false))
        << "d " << r.d << " N0 " << r.N[0] << " n0 " << r.n[0];
    for (fftw_plan pass : plan.pass) EXPECT_EQ(pass, nullptr);
  }
  fftw_free(grid);
}

// Tolerance plans: the transforms with the padded FFT.

constexpr unsigned kWithoutTable = PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | CREATE_FFT_PLAN;

struct PlanCase {
  int d;
  int N[3];
  int M;
  double eps;
};

// Unequal bandwidths, so that every dimension has its own grid length and
// padding; two accuracies, so two window widths and oversampling factors.
const PlanCase kPlanCases[] = {
    {2, {20, 16, 0}, 300, 1e-6},
    {2, {8, 30, 0}, 250, 1e-11},
    {3, {12, 16, 10}, 200, 1e-5},
    {3, {10, 6, 14}, 150, 1e-10},
};

struct PlanMode {
  const char *name;
  unsigned flags;
  unsigned fft_flags;
};

// In place; out of place with the nodes sorted (the window step then keeps
// a ring of slabs in the grid the FFT leaves free) and unsorted, with FFTW
// free to overwrite its input, and measured.
const PlanMode kPlanModes[] = {
    {"in place", kWithoutTable | SORT_NODES, FFTW_ESTIMATE},
    {"out of place", kWithoutTable | OUT_OF_PLACE_FFT | SORT_NODES, FFTW_ESTIMATE},
    {"out of place, unsorted", kWithoutTable | OUT_OF_PLACE_FFT, FFTW_ESTIMATE},
    {"out of place, input destroyed", kWithoutTable | OUT_OF_PLACE_FFT | SORT_NODES,
     FFTW_ESTIMATE | FFTW_DESTROY_INPUT},
    // Measured 2-d plans keep the padded FFT of a direction only where it
    // ran faster at init: either FFT must give the same sums.
    {"in place, measured", kWithoutTable | SORT_NODES, FFTW_MEASURE},
    {"out of place, measured", kWithoutTable | OUT_OF_PLACE_FFT | SORT_NODES, FFTW_MEASURE},
};

using Values = std::vector<double>;

Values copy_of(const fftw_complex *values, int count) {
  return Values(&values[0][0], &values[0][0] + 2 * static_cast<std::size_t>(count));
}

double relative_difference(const Values &a, const Values &b) {
  double difference = 0.0, norm = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference += (a[i] - b[i]) * (a[i] - b[i]);
    norm += b[i] * b[i];
  }
  return std::sqrt(difference / norm);
}

// sum_i a_i conj(b_i) of interleaved complex arrays.
std::complex<double> inner(const Values &a, const Values &b) {
  std::complex<double> sum = 0.0;
  for (std::size_t i = 0; i < a.size(); i += 2)
    sum += std::complex<double>(a[i], a[i + 1]) * std::complex<double>(b[i], -b[i + 1]);
  return sum;
}

double norm(const Values &a) {
  return std::sqrt(std::abs(inner(a, a)));
}

class PaddedTolerancePlan : public vexa::testing::LeakCheckedTest {};

TEST_F(PaddedTolerancePlan, FastSumsMatchTheExactOnesAndStayAdjoint) {
  for (const PlanCase &c : kPlanCases) {
    for (const PlanMode &mode : kPlanModes) {
      SCOPED_TRACE(::testing::Message()
                   << "d " << c.d << " N0 " << c.N[0] << " eps " << c.eps << ", " << mode.name);
      vexa_plan p;
      ASSERT_EQ(vexa_init_eps(&p, c.d, c.N, c.M, c.eps, mode.flags, mode.fft_flags),
                VEXA_EPS_REACHED);
      ASSERT_NE(p.window, nullptr);
      // The padded FFTs exist (estimated plans, and every 3-d plan; measured
      // 2-d plans keep the faster FFT) and there is padding to skip.
      if ((mode.fft_flags & FFTW_ESTIMATE) || c.d == 3) {
        ASSERT_NE(padded_fft(&p, false), nullptr);
        ASSERT_NE(padded_fft(&p, true), nullptr);
      }
      for (int t = 0; t < c.d; ++t) EXPECT_GT(p.n[t], p.N[t]);
      EXPECT_EQ(p.grid_a == p.grid_b, !(mode.flags & OUT_OF_PLACE_FFT));

      const unsigned seed = static_cast<unsigned>(c.d * 100 + c.N[0]);
      vexa::testing::fill_uniform(p.x, static_cast<std::size_t>(c.d) * c.M, -0.5, 0.5, seed);
      vexa_precompute_one_psi(&p);
      Values y(2 * static_cast<std::size_t>(c.M)), x(2 * static_cast<std::size_t>(p.N_total));
      vexa::testing::fill_uniform(y.data(), y.size(), -1.0, 1.0, seed + 1);
      vexa::testing::fill_uniform(x.data(), x.size(), -1.0, 1.0, seed + 2);

      // The adjoint first, so that the forward transform finds both grids
      // full of the adjoint's working values (the padding included).
      std::memcpy(p.f, y.data(), sizeof(double) * y.size());
      vexa_adjoint(&p);
      const Values adjoint_fast = copy_of(p.f_hat, p.N_total);
      std::memcpy(p.f, y.data(), sizeof(double) * y.size());
      vexa_adjoint_direct(&p);
      const Values adjoint_exact = copy_of(p.f_hat, p.N_total);

      std::memcpy(p.f_hat, x.data(), sizeof(double) * x.size());
      vexa_trafo(&p);
      const Values forward_fast = copy_of(p.f, c.M);
      std::memcpy(p.f_hat, x.data(), sizeof(double) * x.size());
      vexa_trafo_direct(&p);
      const Values forward_exact = copy_of(p.f, c.M);

      // And once more after a forward run.
      std::memcpy(p.f, y.data(), sizeof(double) * y.size());
      vexa_adjoint(&p);
      const Values adjoint_again = copy_of(p.f_hat, p.N_total);

      EXPECT_LE(relative_difference(forward_fast, forward_exact), c.eps);
      EXPECT_LE(relative_difference(adjoint_fast, adjoint_exact), c.eps);
      EXPECT_LE(relative_difference(adjoint_again, adjoint_exact), c.eps);
      // <A x, y> = <x, A^H y> for the fast pair, up to rounding: relative to
      // |A x| |y|, the bound of either side.
      const std::complex<double> left = inner(forward_fast, y), right = inner(x, adjoint_fast);
      EXPECT_LE(std::abs(left - right), 1e-12 * norm(forward_fast) * norm(y))
          << left << " vs " << right;
      vexa_finalize(&p);
    }
  }
}

TEST_F(PaddedTolerancePlan, OnlyTwoAndThreeDimensionalTolerancePlansHaveIt) {
  // The other plans run FFTW's full plans as before: one-dimensional
  // tolerance plans (no lines to skip), plans of vexa_init_guru, and plans
  // without FFT plans.
  struct Other {
    const char *name;
    int d;
    bool tolerance;
    unsigned flags;
  };
  const Other others[] = {
      {"1-d tolerance", 1, true, kWithoutTable | OUT_OF_PLACE_FFT},
      {"2-d guru", 2, false, kWithoutTable | OUT_OF_PLACE_FFT | SORT_NODES},
      {"3-d guru, in place", 3, false, kWithoutTable},
      {"2-d tolerance without FFT plans", 2, true, kWithoutTable & ~CREATE_FFT_PLAN},
  };
  for (const Other &o : others) {
    SCOPED_TRACE(o.name);
    int N[3] = {16, 12, 10};
    int n[3] = {32, 24, 20};
    vexa_plan p;
    if (o.tolerance)
      ASSERT_EQ(vexa_init_eps(&p, o.d, N, 20, 1e-6, o.flags, FFTW_ESTIMATE), VEXA_EPS_REACHED);
    else
      vexa_init_guru(&p, o.d, N, 20, n, 4, o.flags, FFTW_ESTIMATE);
    EXPECT_EQ(p.window != nullptr, o.tolerance);
    EXPECT_EQ(padded_fft(&p, false), nullptr);
    EXPECT_EQ(padded_fft(&p, true), nullptr);
    vexa_finalize(&p);
  }
}

}  // namespace
