// Every family's plan for a requested accuracy reaches it against the
// family's exact sums, forward and adjoint, at three accuracies; refused
// requests allocate nothing and leave the plan record as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "allocation_counter.hpp"
#include "plan_errors.hpp"
#include "reference.hpp"
#include "sphere_errors.hpp"
#include "vexa.h"

namespace {

using vexa::testing::AllocationCounter;
using vexa::testing::fill_uniform;
using vexa::testing::friendly;
using vexa::testing::LeakCheckedTest;
using vexa::testing::relative_error;
using vexa::testing::SphereErrors;
using vexa::testing::spherical_errors;

// The three requests run from loose to tight; the loops over them build a new plan for each value,
// since a plan is made for one eps.
constexpr double kAccuracies[] = {1e-3, 1e-7, 1e-11};

// Takes a snapshot of a plan's array. The direct routines write their result into the same f or
// f_hat as the fast ones, so the fast result has to be copied out before the second call.
std::vector<double> copy(const double *a, std::size_t count) {
  return {a, a + count};
}
// An fftw_complex is two doubles, so count entries become 2 * count values in the order re, im,
// re, im. Lengths passed to relative_error for such a copy must be doubled in the same way.
std::vector<double> copy(const fftw_complex *a, std::size_t count) {
  return copy(&a[0][0], 2 * count);
}

// The cosine and sine plans share their record's shape; one walk serves both.
template <typename Plan>
struct RealFamily {
  const char *name;
  // The arguments are the plan, d, the d sizes, M, eps, the plan flags and the FFTW flags, in the
  // order in which check_real_plan passes them.
  int (*init_eps)(Plan *, int, const int *, int, double, unsigned, unsigned);
  void (*precompute)(Plan *);
  void (*trafo)(Plan *);
  void (*adjoint)(Plan *);
  // The two direct routines supply the reference. They read and write the same arrays of the plan
  // as the fast pair.
  void (*trafo_direct)(Plan *);
  void (*adjoint_direct)(Plan *);
  void (*finalize)(Plan *);
  int offset;  // n - 1 (cosine) or n + 1 (sine) is the friendly period
};

// One plan of the family for eps: it passes the family's check, runs the
// fast path and reaches eps forward and adjoint against the direct sums.
template <typename Plan>
void check_real_plan(const RealFamily<Plan> &family, int d, const int *N, int M, double eps,
                     unsigned flags, const char *(*check)(Plan *) = nullptr) {
  SCOPED_TRACE(family.name);
  Plan p;
  // A refused init leaves p unset, so the helper has to stop here before anything reads it. The
  // fatal assertion returns from this helper only; the caller's loop goes on with its next size or
  // eps.
  ASSERT_EQ(family.init_eps(&p, d, N, M, eps, flags, FFTW_ESTIMATE), VEXA_EPS_REACHED);
  for (int t = 0; t < d; ++t) {
    // Subtracting the offset undoes the family's shift: a sine length of 31 with offset -1 is
    // tested as 32, a cosine length of 33 with offset 1 also as 32.
    EXPECT_TRUE(friendly(p.n[t] - family.offset)) << p.n[t];
    // With N = 16 the cutoff may be at most 14. Without this bound the comparison below could pass
    // without testing the fast path at all.
    EXPECT_LT(p.m, p.N[t] - 1);  // the fast path runs
  }
  const std::size_t count = static_cast<std::size_t>(p.M_total);
  const std::size_t total = static_cast<std::size_t>(p.N_total);
  // Nodes lie in half a period only, with d consecutive coordinates for each node.
  fill_uniform(p.x, count * d, 0.0, 0.5, 3);
  fill_uniform(p.f_hat, total, -1.0, 1.0, 4);
  // The check comes after the nodes are filled and before they are used; a null result means that
  // it has no complaint.
  if (check) {
    EXPECT_EQ(check(&p), nullptr);
  }
  // Precomputation has to follow the fill of x, because the window values it prepares belong to
  // these nodes.
  family.precompute(&p);
  family.trafo(&p);
  const auto fast_f = copy(p.f, count);
  family.trafo_direct(&p);
  EXPECT_LE(relative_error(fast_f.data(), p.f, count), eps);
  // The input is the f that the direct forward sums have just left, and both adjoints read it
  // without a refill. The old coefficients in f_hat are overwritten, which is fine because the
  // forward comparison is finished.
  family.adjoint(&p);
  const auto fast_hat = copy(p.f_hat, total);
  family.adjoint_direct(&p);
  EXPECT_LE(relative_error(fast_hat.data(), p.f_hat, total), eps);
  family.finalize(&p);
}

// Runs one family over a 1d and a 2d size at each accuracy, without the family's check, since the
// last argument of check_real_plan stays null.
template <typename Plan>
void check_real_family(const RealFamily<Plan> &family) {
  // N has room for two sizes; in the 1d case the second entry is a 0 that only fills the array.
  struct Size {
    int d;
    int N[2];
    int M;
  };
  for (const Size &size : {Size{1, {64, 0}, 200}, Size{2, {16, 12}, 200}}) {
    for (double eps : kAccuracies) {
      SCOPED_TRACE(testing::Message() << "d=" << size.d << " eps=" << eps);
      check_real_plan(family, size.d, size.N, size.M, eps, VEXA_DEFAULT_FLAGS_1D);
    }
  }
}

// On a passing run the tests pair every successful init with its finalize, and sfera_precompute
// with sfera_forget, inside their own bodies. A new test has to do the same.
class EpsFamilies : public LeakCheckedTest {};

TEST_F(EpsFamilies, CosineAndSinePlansReachTheError) {
  // The braces fill RealFamily in field order, so the entries must not be swapped: most of them
  // share one pointer type and the compiler would not notice. The plan type is spelled out because
  // a template argument cannot be deduced from a braced list.
  check_real_family<melv_plan>({"cosine", melv_init_eps, melv_precompute_one_psi, melv_trafo,
                                melv_adjoint, melv_trafo_direct, melv_adjoint_direct, melv_finalize,
                                1});
  // The offset of -1 makes the length test look at n + 1, the opposite shift from the cosine
  // plan's.
  check_real_family<dorn_plan>({"sine", dorn_init_eps, dorn_precompute_one_psi, dorn_trafo,
                                dorn_adjoint, dorn_trafo_direct, dorn_adjoint_direct, dorn_finalize,
                                -1});
}

// A record filled with a pattern, to see that a refused init leaves it.
template <typename Plan>
struct Sentinel {
  Plan plan;
  unsigned char pattern[sizeof(Plan)];
  Sentinel() {
    // A nonzero byte is used so that an init which merely clears the record or writes null
    // pointers also shows up as a change.
    std::memset(static_cast<void *>(&plan), 0x5A, sizeof plan);
    std::memcpy(pattern, &plan, sizeof plan);
  }
  // Compares raw bytes, padding included. That is valid because pattern was copied from the very
  // same bytes, and it means that a write to any field is seen unless it stores the value already
  // there.
  bool untouched() const { return std::memcmp(pattern, &plan, sizeof plan) == 0; }
};

TEST_F(EpsFamilies, SphericalPlanReachesTheError) {
  const int N = 12, M = 150;
  // One precomputation for bandwidth 12 serves all three plans of the loop, so it is released only
  // after the last of them is finalised.
  sfera_precompute(N, 1000.0, 0U, 0U);
  for (double eps : kAccuracies) {
    SCOPED_TRACE(eps);
    sfera_plan p;
    ASSERT_EQ(sfera_init_eps(&p, N, M, eps, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F),
              VEXA_EPS_REACHED);
    const SphereErrors e = spherical_errors(p, 9);
    EXPECT_LE(e.trafo, eps);
    EXPECT_LE(e.adjoint, eps);
    sfera_finalize(&p);
  }
  sfera_forget();
}

// Under SFERA_KEEP_F_HAT a tolerance plan whose f holds N_total entries keeps
// no copy of f_hat and works in f: every forward routine leaves f_hat as it
// was and gives what the same plan gives without the flag (which works in
// f_hat itself), also where the run needs a block of its own (the direct
// sums and the core's direct sums write f while they read the
// coefficients) and under SFERA_ORTHONORMAL, whose scaling goes to the copy.
TEST_F(EpsFamilies, SphericalPlanKeepsItsCoefficientsWithOrWithoutACopy) {
  struct Case {
    int M;
    unsigned flags;
    // Whether f_hat_work is expected to be non-null in the plan that carries SFERA_KEEP_F_HAT.
    bool copy_of_its_own;
    const char *what;
  };
  const int N = 12;  // N_total = 676
  const unsigned own = SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F;
  // The node counts sit around N_total = 676: with 700 nodes f has room for all the coefficients,
  // with 675 it is one entry short and a separate block is needed. The last case has the room, yet
  // needs the block because of how its core runs.
  const Case cases[] = {
      {700, 0U, false, "works in f"},
      {700, SFERA_ORTHONORMAL, false, "works in f, orthonormal"},
      {675, 0U, true, "f too short"},
      {700, SFERA_CORE_EXACT, true, "core's direct sums"},
  };
  sfera_precompute(N, 1000.0, 0U, 0U);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sfera_plan kept, plain;
    // The two plans differ in SFERA_KEEP_F_HAT alone, so any difference in their results comes
    // from that flag.
    ASSERT_EQ(sfera_init_eps(&kept, N, c.M, 1e-9, own | c.flags | SFERA_KEEP_F_HAT),
              VEXA_EPS_REACHED);
    ASSERT_EQ(sfera_init_eps(&plain, N, c.M, 1e-9, own | c.flags), VEXA_EPS_REACHED);
    EXPECT_EQ(kept.f_hat_work != nullptr, c.copy_of_its_own);
    const std::size_t total = static_cast<std::size_t>(kept.N_total);
    fill_uniform(kept.x, 2 * static_cast<std::size_t>(c.M), 0.0, 0.5, 5u);
    // Both plans need identical nodes before either precomputes, or the comparison of their sums
    // would mean nothing.
    std::memcpy(plain.x, kept.x, 2 * static_cast<std::size_t>(c.M) * sizeof(double));
    sfera_precompute_x(&kept);
    sfera_precompute_x(&plain);
    fill_uniform(&kept.f_hat[0][0], 2 * total, -1.0, 1.0, 6u);
    // The reference for both forward routines: kept.f_hat is filled once and must still hold these
    // values after each run.
    const auto coefficients = copy(kept.f_hat, total);
    for (void (*forward)(sfera_plan *) : {sfera_trafo, sfera_trafo_direct}) {
      // Overwrites f before each routine. Otherwise the second pass would start with the first
      // pass's answer in f, and a routine that wrote nothing could still compare well. It also
      // shows that no old content of f enters the sums.
      fill_uniform(&kept.f[0][0], 2 * static_cast<std::size_t>(c.M), -1.0, 1.0, 7u);
      // The plain plan works in its own f_hat, so the coefficients have to be put back before
      // every forward run.
      std::memcpy(plain.f_hat, coefficients.data(), total * sizeof(fftw_complex));
      forward(&kept);
      forward(&plain);
      // Exact equality, not a tolerance: coefficients that were scaled and scaled back with a
      // rounding error would fail here.
      EXPECT_EQ(copy(kept.f_hat, total), coefficients);
      // The bound is far below the requested 1e-9 because two runs of the same computation are
      // compared, not a plan with the exact sums.
      EXPECT_LE(relative_error(&kept.f[0][0], &plain.f[0][0], 2 * static_cast<std::size_t>(c.M)),
                1e-15);
    }
    sfera_finalize(&kept);
    sfera_finalize(&plain);
  }
  sfera_forget();
}

// The rounding of the polynomial stage and of the direct sums sets the
// floor, which grows with N; a request within reach of it is refused, one
// above it reached whatever precomputation is present at init (its
// threshold does not matter: the plan evaluates the Legendre functions
// itself). Past the direct-sum bandwidth the core plan is a tolerance plan
// (its own window, no table, its FFT in place in one grid).
TEST_F(EpsFamilies, SphericalPlanAnswersToItsFloor) {
  struct Case {
    int N;
    double eps;
    double threshold;  // 0: no precomputation at init, 1000 for the run
    int expected;
  };
  // Bandwidths 4 and 5 lie on either side of the switch from direct sums to the fast path. At N =
  // 64 the request 4e-13 is repeated with thresholds 1000, 0 and 100, which shows that the answer
  // does not depend on the precomputation, while 1e-14 at the same bandwidth is refused.
  const Case cases[] = {
      {4, 1e-15, 1000, VEXA_EPS_REACHED},  // the direct sums
      {5, 1e-13, 1000, VEXA_EPS_REACHED},  // first bandwidth of the fast path
      {32, 4e-13, 1000, VEXA_EPS_REACHED},      {64, 1e-12, 1000, VEXA_EPS_REACHED},
      {64, 3e-6, 0, VEXA_EPS_REACHED},          {64, 4e-13, 1000, VEXA_EPS_REACHED},
      {64, 4e-13, 0, VEXA_EPS_REACHED},         {64, 4e-13, 100, VEXA_EPS_REACHED},
      {64, 1e-3, 1e5, VEXA_EPS_REACHED},        {64, 1e-14, 1000, VEXA_EPS_BELOW_FLOOR},
      {256, 5e-14, 1000, VEXA_EPS_BELOW_FLOOR}, {1024, 2e-13, 1000, VEXA_EPS_BELOW_FLOOR},
  };
  // The precomputation reaches bandwidth 64, the largest among the accepted cases; the cases with
  // 256 and 1024 are refused at init and never run a transform.
  const int M = 150, precomputed = 64;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "N=" << c.N << " eps=" << c.eps << " threshold=" << c.threshold);
    if (c.threshold > 0) sfera_precompute(precomputed, c.threshold, 0U, 0U);
    Sentinel<sfera_plan> s;
    // The plan lives inside the sentinel, so one record serves both outcomes: a refusal is checked
    // against the pattern, an accepted plan is used and finalised in place.
    sfera_plan &p = s.plan;
    const int code = sfera_init_eps(&p, c.N, M, c.eps, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F);
    EXPECT_EQ(code, c.expected);
    if (code != VEXA_EPS_REACHED) {
      EXPECT_TRUE(s.untouched());
      // There is no plan to finalise after a refusal, but the precomputation still has to go,
      // since the next case makes its own with another threshold.
      sfera_forget();
      continue;
    }
    // For N = 4 the plan uses direct sums, so nothing is asked of its core; from 5 on the core's
    // window, flags and grid are checked.
    if (c.N > 4) {
      EXPECT_NE(p.core_plan.window, nullptr);
      EXPECT_EQ(p.core_plan.flags & (PRE_LIN_PSI | PRE_FG_PSI | PRE_PSI | PRE_FULL_PSI), 0U);
      EXPECT_EQ(p.core_plan.grid_a, p.core_plan.grid_b);
    }
    // The cases that gave init no precomputation get it now, since the transforms below still need
    // it.
    if (c.threshold == 0) sfera_precompute(precomputed, 1000.0, 0U, 0U);
    const SphereErrors e = spherical_errors(p, 21);
    EXPECT_LE(e.trafo, c.eps);
    EXPECT_LE(e.adjoint, c.eps);
    sfera_finalize(&p);
    sfera_forget();
  }
}

TEST_F(EpsFamilies, RotationGroupPlanReachesTheError) {
  const int N = 6, M = 100;
  const unsigned own = GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F;
  for (double eps : kAccuracies) {
    SCOPED_TRACE(eps);
    gyra_plan fast, exact;
    ASSERT_EQ(gyra_init_eps(&fast, N, M, eps, own), VEXA_EPS_REACHED);
    EXPECT_TRUE(friendly(fast.core_plan.n[0]));
    // The core is a tolerance plan without a table.
    EXPECT_NE(fast.core_plan.window, nullptr);
    EXPECT_EQ(fast.core_plan.flags & (PRE_LIN_PSI | PRE_FG_PSI | PRE_PSI | PRE_FULL_PSI), 0U);
    // The reference is a second plan with both the core and the polynomial stage replaced by their
    // exact forms. It is driven by the same calls as the fast one and needs its own arrays filled
    // alike.
    gyra_init_advanced(&exact, N, M, own | GYRA_CORE_EXACT | GYRA_FPT_EXACT);
    // The three angles of a node have different ranges, so each value is drawn by its own call.
    // The last argument runs 20, 21, 22 for j = 0 and 23, 24, 25 for j = 1, so that no two of
    // these calls share it.
    for (int j = 0; j < M; ++j) {
      fill_uniform(fast.x + 3 * j, 1, -M_PI, M_PI, 20 + 3 * j);
      fill_uniform(fast.x + 3 * j + 1, 1, 0.0, M_PI, 21 + 3 * j);
      fill_uniform(fast.x + 3 * j + 2, 1, -M_PI, M_PI, 22 + 3 * j);
    }
    std::memcpy(exact.x, fast.x, 3 * M * sizeof(double));
    gyra_precompute(&fast);
    gyra_precompute(&exact);
    const std::size_t total = static_cast<std::size_t>(fast.N_total);
    fill_uniform(&fast.f_hat[0][0], 2 * total, -1.0, 1.0, 5);
    // The input is copied before either transform runs, so both start from the same coefficients
    // whatever the fast one does to its own array.
    std::memcpy(exact.f_hat, fast.f_hat, total * sizeof(fftw_complex));
    gyra_trafo(&fast);
    gyra_trafo(&exact);
    EXPECT_LE(relative_error(&fast.f[0][0], &exact.f[0][0], 2 * M), eps);
    // The adjoint gets fresh data in both plans. The forward results would not do, as they differ
    // by up to eps and that difference would enter the adjoint error.
    fill_uniform(&fast.f[0][0], 2 * M, -1.0, 1.0, 6);
    std::memcpy(exact.f, fast.f, M * sizeof(fftw_complex));
    gyra_adjoint(&fast);
    gyra_adjoint(&exact);
    EXPECT_LE(relative_error(&fast.f_hat[0][0], &exact.f_hat[0][0], 2 * total), eps);
    gyra_finalize(&fast);
    gyra_finalize(&exact);
  }
}

TEST_F(EpsFamilies, ArbitraryFrequencyPlanReachesTheError) {
  // N is the frequency scale and N_total the number of frequencies, which is independent of it: in
  // the 2d case 80 frequencies go with the scale 12 by 9.
  struct Size {
    int d;
    int N[2];
    int N_total, M;
  };
  // An odd frequency scale is allowed here.
  for (const Size &size : {Size{1, {40, 0}, 60, 80}, Size{2, {12, 9}, 80, 80}}) {
    for (double eps : kAccuracies) {
      SCOPED_TRACE(testing::Message() << "d=" << size.d << " eps=" << eps);
      quib_plan p;
      ASSERT_EQ(quib_init_eps(&p, size.d, size.N_total, size.M, size.N, eps, 2513),
                VEXA_EPS_REACHED);
      for (int t = 0; t < size.d; ++t) EXPECT_TRUE(friendly(p.N1[t])) << p.N1[t];
      const std::size_t M = static_cast<std::size_t>(size.M);
      const std::size_t total = static_cast<std::size_t>(size.N_total);
      // Nodes and frequencies are both free here, so each needs d coordinates per point, and both
      // must be in place before the window is precomputed.
      fill_uniform(p.x, M * size.d, -0.5, 0.5, 7);
      fill_uniform(p.v, total * size.d, -0.5, 0.5, 8);
      fill_uniform(&p.f_hat[0][0], 2 * total, -1.0, 1.0, 9);
      quib_precompute_one_psi(&p);
      quib_trafo(&p);
      const auto fast_f = copy(p.f, M);
      // f_hat is not refilled between the two forward runs, so this comparison relies on
      // quib_trafo leaving the coefficients as they were.
      quib_trafo_direct(&p);
      EXPECT_LE(relative_error(fast_f.data(), &p.f[0][0], 2 * M), eps);
      fill_uniform(&p.f[0][0], 2 * M, -1.0, 1.0, 10);
      // Kept so that the direct adjoint can be given the same input as the fast one; without the
      // restore below it would sum the scaled values.
      const auto samples = copy(p.f, M);
      quib_adjoint(&p);  // leaves f scaled by the node factors
      const auto fast_hat = copy(p.f_hat, total);
      std::memcpy(p.f, samples.data(), M * sizeof(fftw_complex));
      quib_adjoint_direct(&p);
      EXPECT_LE(relative_error(fast_hat.data(), &p.f_hat[0][0], 2 * total), eps);
      quib_finalize(&p);
    }
  }
}

// The MRI sums e^{-2 pi i (k.x_j + omega_k t_j)} over the centred 2-d grid,
// in long double; sign +1 gives the adjoint.
std::vector<double> mri_sums(const int *N, int M, const double *x, int stride, const double *t,
                             const double *omega, const double *in, bool adjoint) {
  // Written out as a long double literal because M_PI is only a double and its rounding would
  // limit the reference sums.
  const long double two_pi = 6.283185307179586476925286766559L;
  const int total = N[0] * N[1];
  // The output holds re, im pairs: one pair per grid frequency for the adjoint, one per node for
  // the forward sums.
  std::vector<double> out(2 * static_cast<std::size_t>(adjoint ? total : M));
  // a runs over the output and b over the input, so one loop serves both directions. The cost is M
  // times N[0] N[1] terms, 14400 for the 120 nodes and 120 frequencies used here.
  for (int a = 0; a < (adjoint ? total : M); ++a) {
    std::complex<long double> sum = 0;
    for (int b = 0; b < (adjoint ? M : total); ++b) {
      const int j = adjoint ? b : a, k = adjoint ? a : b;
      // The grid is stored row by row with the second index running fastest, and each index is
      // shifted to be centred. With N = {12, 10}, k = 37 gives row 3 and column 7, hence k0 = -3
      // and k1 = 2.
      const int k0 = k / N[1] - N[0] / 2, k1 = k % N[1] - N[1] / 2;
      // The factors are widened before they are multiplied, so the phase is not rounded to double.
      // The stride is the distance between nodes in x, of which only the first two coordinates are
      // read.
      const long double phase = k0 * static_cast<long double>(x[stride * j]) +
                                k1 * static_cast<long double>(x[stride * j + 1]) +
                                static_cast<long double>(omega[k]) * t[j];
      const long double s = adjoint ? 1.0L : -1.0L;
      sum += std::complex<long double>(in[2 * b], in[2 * b + 1]) *
             std::polar(1.0L, s * two_pi * phase);
    }
    out[2 * a] = static_cast<double>(sum.real());
    out[2 * a + 1] = static_cast<double>(sum.imag());
  }
  return out;
}

TEST_F(EpsFamilies, MriPlansReachTheError) {
  const int N[2] = {12, 10}, M = 120, total = N[0] * N[1];
  const double t_max = 0.25, omega_max = 3.0;
  // These vectors outlive the plans of the loops below. The plan arrays are refilled from them
  // each time, and the exact sums read them instead of arrays that a transform may have changed.
  std::vector<double> t(M), omega(total), coefficients(2 * total), samples(2 * M);
  fill_uniform(t.data(), M, -t_max, t_max, 30);
  fill_uniform(omega.data(), total, -omega_max, omega_max, 31);
  fill_uniform(coefficients.data(), coefficients.size(), -1.0, 1.0, 32);
  fill_uniform(samples.data(), samples.size(), -1.0, 1.0, 33);
  // The default table, and an interpolation table sized for the core's
  // share of eps (not vexa_m2K(m), 4 GB at m = 8 in the 3d plan's core).
  constexpr unsigned kTable = PRE_LIN_PSI | PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F |
                              OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | SORT_NODES;
  for (unsigned flags : {4049u, kTable})
    for (double eps : kAccuracies) {
      SCOPED_TRACE(testing::Message() << "eps=" << eps << " flags=" << flags);
      // Size of the interpolation table, K + 1 values for each dimension, or 0 without one. The
      // sum is done in double because it can pass the int range: K = 167772160 in three dimensions
      // gives about 4.03e9 bytes.
      const auto table_bytes = [](const vexa_plan &core) {
        return (core.flags & PRE_LIN_PSI) ? (core.K + 1.0) * core.d * sizeof(double) : 0.0;
      };
      {
        mri_inh_2d1d_plan p;
        ASSERT_EQ(mri_inh_2d1d_init_eps(&p, N, M, t_max, omega_max, eps, flags, FFTW_ESTIMATE),
                  VEXA_EPS_REACHED);
        EXPECT_LT(table_bytes(p.core_plan), 256.0 * 1024 * 1024);
        // Time t_max must stay at least m grid steps away from the end 1/2 of the interval. With
        // t_max = 0.25 a cutoff of m = 8 needs N_extra of at least 32.
        EXPECT_GE(p.N_extra * (0.5 - t_max), p.core_plan.m);
        fill_uniform(p.core_plan.x, 2 * M, -0.5, 0.5, 34);
        std::memcpy(p.times, t.data(), M * sizeof(double));
        // The plan takes the field map in units of N_extra, which init chooses, so it can be
        // filled only after init. The exact sums get the unscaled omega.
        for (int k = 0; k < total; ++k) p.field_map[k] = omega[k] / p.N_extra;
        vexa_precompute_one_psi(&p.core_plan);
        // f_hat is filled from the shared vector for each plan, and the adjoint further down
        // overwrites it with its result.
        std::memcpy(p.f_hat, coefficients.data(), total * sizeof(fftw_complex));
        mri_inh_2d1d_trafo(&p);
        const auto exact_f =
            mri_sums(N, M, p.core_plan.x, 2, t.data(), omega.data(), coefficients.data(), false);
        EXPECT_LE(relative_error(&p.f[0][0], exact_f.data(), 2 * M), eps);
        // The adjoint starts from independent samples, not from the forward result, so its error
        // is measured on its own.
        std::memcpy(p.f, samples.data(), M * sizeof(fftw_complex));
        mri_inh_2d1d_adjoint(&p);
        const auto exact_hat =
            mri_sums(N, M, p.core_plan.x, 2, t.data(), omega.data(), samples.data(), true);
        EXPECT_LE(relative_error(&p.f_hat[0][0], exact_hat.data(), 2 * total), eps);
        mri_inh_2d1d_finalize(&p);
      }
      {
        mri_inh_3d_plan p;
        ASSERT_EQ(mri_inh_3d_init_eps(&p, N, M, t_max, omega_max, eps, flags, FFTW_ESTIMATE),
                  VEXA_EPS_REACHED);
        EXPECT_LT(table_bytes(p.core_plan), 256.0 * 1024 * 1024);
        // Half the extra length has to hold the largest frequency and the cutoff: with omega_max =
        // 3 and m = 8, N_extra must be at least 22.
        EXPECT_GE(p.N_extra, 2 * (omega_max + p.core_plan.m));
        // The spatial nodes are kept apart from the core's array, because there the time is the
        // third coordinate of each node. The exact sums read this copy with stride 2 and take the
        // times from t.
        std::vector<double> x(2 * M);
        fill_uniform(x.data(), x.size(), -0.5, 0.5, 35);
        for (int j = 0; j < M; ++j) {
          p.core_plan.x[3 * j] = x[2 * j];
          p.core_plan.x[3 * j + 1] = x[2 * j + 1];
          p.core_plan.x[3 * j + 2] = t[j];
        }
        for (int k = 0; k < total; ++k) p.field_map[k] = omega[k] / p.N_extra;
        vexa_precompute_one_psi(&p.core_plan);
        std::memcpy(p.f_hat, coefficients.data(), total * sizeof(fftw_complex));
        mri_inh_3d_trafo(&p);
        const auto exact_f =
            mri_sums(N, M, x.data(), 2, t.data(), omega.data(), coefficients.data(), false);
        EXPECT_LE(relative_error(&p.f[0][0], exact_f.data(), 2 * M), eps);
        std::memcpy(p.f, samples.data(), M * sizeof(fftw_complex));
        mri_inh_3d_adjoint(&p);
        const auto exact_hat =
            mri_sums(N, M, x.data(), 2, t.data(), omega.data(), samples.data(), true);
        EXPECT_LE(relative_error(&p.f_hat[0][0], exact_hat.data(), 2 * total), eps);
        mri_inh_3d_finalize(&p);
      }
    }
}

// Requests whose plan would not reach eps: the factorised rows (exact for a
// Gaussian window only), a cosine or sine bandwidth too small for the m eps
// needs (their check asks m < N - 1), the real grids' fixed interpolation
// table below its error, an MRI time bound so close to 1/2 that N_extra
// passes the int range. Each is refused, allocating nothing.
TEST(EpsFamiliesRefusal, RequestsNoPlanReachesAreRefused) {
  constexpr unsigned kRows = PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT |
                             CREATE_FFT_PLAN;  // no table
  struct Case {
    const char *what;
    int expected;
    // A std::function is needed because the lambdas below capture their arguments, and a capturing
    // lambda does not convert to a plain function pointer.
    std::function<int()> call;
  };
  // Returns a call to be run later, so everything is captured by value; the parameters are gone by
  // then. The call gives -1 in place of the code if the record was changed, so that one comparison
  // covers both.
  const auto core = [](unsigned flags, double eps, int d = 1, int M = 20) {
    return [=] {
      Sentinel<vexa_plan> s;
      const int N[3] = {16, 16, 16};
      const int code = vexa_init_eps(&s.plan, d, N, M, eps, flags, FFTW_ESTIMATE);
      return s.untouched() ? code : -1;
    };
  };
  // The 1d counterpart for the real grids, where cosine selects which family's init is called on a
  // sentinel of its own type.
  const auto real = [](bool cosine, int N0, unsigned flags, double eps) {
    return [=] {
      const int N[1] = {N0};
      if (cosine) {
        Sentinel<melv_plan> s;
        const int code = melv_init_eps(&s.plan, 1, N, 20, eps, flags, FFTW_ESTIMATE);
        return s.untouched() ? code : -1;
      }
      Sentinel<dorn_plan> s;
      const int code = dorn_init_eps(&s.plan, 1, N, 20, eps, flags, FFTW_ESTIMATE);
      return s.untouched() ? code : -1;
    };
  };
  // Size, omega_max and eps stay fixed, so only the time bound and the flags can cause the
  // refusal. At t_max = 0.4999999999 the distance to 1/2 is 1e-10, and even m = 1 would ask for
  // N_extra = 1e10, past the int limit of 2147483647.
  const auto mri = [](bool three_d, double t_max, unsigned flags) {
    return [=] {
      const int N[2] = {8, 8};
      if (three_d) {
        Sentinel<mri_inh_3d_plan> s;
        const int code =
            mri_inh_3d_init_eps(&s.plan, N, 20, t_max, 1.0, 1e-6, flags, FFTW_ESTIMATE);
        return s.untouched() ? code : -1;
      }
      Sentinel<mri_inh_2d1d_plan> s;
      const int code =
          mri_inh_2d1d_init_eps(&s.plan, N, 20, t_max, 1.0, 1e-6, flags, FFTW_ESTIMATE);
      return s.untouched() ? code : -1;
    };
  };
  // For PRE_FULL_PSI with 3000000 nodes in three dimensions, m = 3 would give 512 entries per
  // node, 1.536e9 in all, which still fits an int; m = 4 gives 1000 per node and 3e9 in all, which
  // does not. For N = 4 the bound m < N - 1 leaves at most m = 2.
  const Case cases[] = {
      {"core FG_PSI", VEXA_EPS_INVALID_ARGUMENT, core(kRows | FG_PSI, 1e-9)},
      {"core PRE_FG_PSI", VEXA_EPS_INVALID_ARGUMENT, core(kRows | PRE_FG_PSI, 1e-9)},
      // M (2m+2)^3 PRE_FULL_PSI entries past INT_MAX: refused, not ended in vexa_die.
      {"core PRE_FULL_PSI too large", VEXA_EPS_BELOW_FLOOR,
       core(kRows | PRE_FULL_PSI, 1e-10, 3, 3000000)},
      {"cosine PRE_FULL_PSI too large", VEXA_EPS_BELOW_FLOOR,
       [] {
         Sentinel<melv_plan> s;
         // Written out here because the helper for the real grids covers one dimension and 20
         // nodes only.
         const int N[3] = {16, 16, 16};
         const int code =
             melv_init_eps(&s.plan, 3, N, 3000000, 1e-10, kRows | PRE_FULL_PSI, FFTW_ESTIMATE);
         return s.untouched() ? code : -1;
       }},
      {"cosine FG_PSI", VEXA_EPS_INVALID_ARGUMENT, real(true, 16, kRows | FG_PSI, 1e-9)},
      {"cosine PRE_FG_PSI", VEXA_EPS_INVALID_ARGUMENT, real(true, 16, kRows | PRE_FG_PSI, 1e-9)},
      {"sine FG_PSI", VEXA_EPS_INVALID_ARGUMENT, real(false, 16, kRows | FG_PSI, 1e-9)},
      {"sine PRE_FG_PSI", VEXA_EPS_INVALID_ARGUMENT, real(false, 16, kRows | PRE_FG_PSI, 1e-9)},
      {"cosine N = 4", VEXA_EPS_BELOW_FLOOR, real(true, 4, VEXA_DEFAULT_FLAGS_1D, 1e-6)},
      {"sine N = 4", VEXA_EPS_BELOW_FLOOR, real(false, 4, VEXA_DEFAULT_FLAGS_1D, 1e-6)},
      {"cosine N = 6", VEXA_EPS_BELOW_FLOOR, real(true, 6, VEXA_DEFAULT_FLAGS_1D, 1e-9)},
      {"cosine PRE_LIN_PSI", VEXA_EPS_BELOW_FLOOR, real(true, 16, kRows | PRE_LIN_PSI, 1e-9)},
      {"sine PRE_LIN_PSI", VEXA_EPS_BELOW_FLOOR, real(false, 16, kRows | PRE_LIN_PSI, 1e-9)},
      {"MRI 2d1d t_max near 1/2", VEXA_EPS_INVALID_ARGUMENT,
       mri(false, 0.4999999999, VEXA_DEFAULT_FLAGS_ND)},
      {"MRI 2d1d FG_PSI", VEXA_EPS_INVALID_ARGUMENT, mri(false, 0.25, kRows | FG_PSI)},
      {"MRI 3d PRE_FG_PSI", VEXA_EPS_INVALID_ARGUMENT, mri(true, 0.25, kRows | PRE_FG_PSI)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The counter starts once the table of cases exists, so heap blocks that the std::function
    // objects may own are not counted, only what the call itself allocates.
    AllocationCounter counter;
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(counter.total_allocations(), 0u);
  }
}

// What these families accept instead reaches eps and passes their check:
// the smallest cosine and sine bandwidths at an accuracy within their reach,
// and the real grids' interpolation table above its error.
TEST_F(EpsFamilies, SmallBandwidthsAndTablesThatAreAcceptedReachTheError) {
  constexpr unsigned kTable = PRE_LIN_PSI | PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F |
                              OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
  struct Case {
    int N;
    double eps;
    unsigned flags;
  };
  // Several rows are counterparts of refusals above: N = 4 passes at 1e-3 but not at 1e-6, N = 6
  // at 1e-4 but not for the cosine plan at 1e-9, and N = 16 with a table at 1e-5 but not at 1e-9.
  const Case cases[] = {{4, 1e-3, VEXA_DEFAULT_FLAGS_1D},
                        {6, 1e-4, VEXA_DEFAULT_FLAGS_1D},
                        {8, 1e-6, VEXA_DEFAULT_FLAGS_1D},
                        {16, 1e-5, kTable},
                        {64, 1e-6, kTable}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " eps=" << c.eps << " flags=" << c.flags);
    // With d = 1 the address of the single size serves as the array of sizes. Unlike the accuracy
    // sweep, this passes the family's check as well, which has to accept the plan.
    check_real_plan<melv_plan>(
        {"cosine", melv_init_eps, melv_precompute_one_psi, melv_trafo, melv_adjoint,
         melv_trafo_direct, melv_adjoint_direct, melv_finalize, 1},
        1, &c.N, 30, c.eps, c.flags, melv_check);
    check_real_plan<dorn_plan>(
        {"sine", dorn_init_eps, dorn_precompute_one_psi, dorn_trafo, dorn_adjoint,
         dorn_trafo_direct, dorn_adjoint_direct, dorn_finalize, -1},
        1, &c.N, 30, c.eps, c.flags, dorn_check);
  }
}

TEST(EpsFamiliesRefusal, InvalidArgumentsAndUnreachableErrorsTouchNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The odd pair is also a marker: families without an even-size rule of their own recognise N[1]
  // == 15 and put in another invalid size.
  const int even[2] = {16, 16}, odd[2] = {16, 15};
  struct Case {
    const char *what;
    int expected;
    // A plain function pointer is enough here, since the lambdas below capture nothing.
    int (*call)(double eps, const int *N, int M);
    double eps;
    const int *N;
    int M;
  };
  const auto melv = [](double eps, const int *N, int M) {
    Sentinel<melv_plan> s;
    const int code = melv_init_eps(&s.plan, 2, N, M, eps, VEXA_DEFAULT_FLAGS_1D, FFTW_ESTIMATE);
    return s.untouched() ? code : -1;
  };
  const auto dorn = [](double eps, const int *N, int M) {
    Sentinel<dorn_plan> s;
    const int code = dorn_init_eps(&s.plan, 2, N, M, eps, VEXA_DEFAULT_FLAGS_1D, FFTW_ESTIMATE);
    return s.untouched() ? code : -1;
  };
  const auto sfera = [](double eps, const int *N, int M) {
    Sentinel<sfera_plan> s;
    // A spherical plan has a single bandwidth, so the marker becomes -1 and the even pair becomes
    // 16.
    const int code = sfera_init_eps(&s.plan, N[1] == 15 ? -1 : N[0], M, eps, 0U);
    return s.untouched() ? code : -1;
  };
  const auto gyra = [](double eps, const int *N, int M) {
    Sentinel<gyra_plan> s;
    // Same marker as for the spherical plan; the even pair gives bandwidth 16 / 4 = 4.
    const int code = gyra_init_eps(&s.plan, N[1] == 15 ? -1 : N[0] / 4, M, eps, 0U);
    return s.untouched() ? code : -1;
  };
  const auto quib = [](double eps, const int *N, int M) {
    Sentinel<quib_plan> s;
    // An odd frequency scale is allowed in this family, so the bad size has to be a negative
    // number of frequencies instead.
    const int frequencies = N[1] == 15 ? -1 : 20;
    const int code = quib_init_eps(&s.plan, 2, frequencies, M, N, eps, 2513);
    return s.untouched() ? code : -1;
  };
  const auto mri_2d1d = [](double eps, const int *N, int M) {
    Sentinel<mri_inh_2d1d_plan> s;
    const int code =
        mri_inh_2d1d_init_eps(&s.plan, N, M, 0.25, 3.0, eps, VEXA_DEFAULT_FLAGS_ND, FFTW_ESTIMATE);
    return s.untouched() ? code : -1;
  };
  const auto mri_3d = [](double eps, const int *N, int M) {
    Sentinel<mri_inh_3d_plan> s;
    const int code =
        mri_inh_3d_init_eps(&s.plan, N, M, 0.25, 3.0, eps, VEXA_DEFAULT_FLAGS_ND, FFTW_ESTIMATE);
    return s.untouched() ? code : -1;
  };
  using Call = int (*)(double, const int *, int);
  // The order has to match names below, and the loop's count of 7 has to match both arrays.
  const Call calls[] = {melv, dorn, sfera, gyra, quib, mri_2d1d, mri_3d};
  const char *names[] = {"cosine",    "sine",     "spherical", "rotation group",
                         "arbitrary", "MRI 2d1d", "MRI 3d"};
  for (int f = 0; f < 7; ++f) {
    // Each row spoils one argument and keeps the others valid, so the code can be traced to it.
    // NaN has its own row because every ordered comparison with it is false, so a test for eps <=
    // 0 alone would let it through. The last row is valid in form but asks for less than double
    // rounding, about 1e-16.
    const Case cases[] = {
        {"eps NaN", VEXA_EPS_INVALID_ARGUMENT, calls[f], nan, even, 10},
        {"eps 0", VEXA_EPS_INVALID_ARGUMENT, calls[f], 0.0, even, 10},
        {"M < 0", VEXA_EPS_INVALID_ARGUMENT, calls[f], 1e-6, even, -1},
        {"bad size", VEXA_EPS_INVALID_ARGUMENT, calls[f], 1e-6, odd, 10},
        {"below floor", VEXA_EPS_BELOW_FLOOR, calls[f], 1e-17, even, 10},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << names[f] << ": " << c.what);
      // A new counter for each case, so that an allocation is reported under the family and
      // argument that caused it.
      AllocationCounter counter;
      EXPECT_EQ(c.call(c.eps, c.N, c.M), c.expected);
      EXPECT_EQ(counter.total_allocations(), 0u);
    }
  }
}

}  // namespace
