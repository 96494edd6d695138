// MRI field-inhomogeneity operators: both against an exact double sum with
// and without a field map, adjointness, the documented pointer behaviour, and
// release of every block after a solver-style exchange of header pointers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "util/plan_operation.hpp"
#include "vexa.h"

namespace {

using vexa::testing::LeakCheckedTest;
using cplx = std::complex<double>;

cplx *values(fftw_complex *p) {
  return reinterpret_cast<cplx *>(p);
}

std::vector<cplx> copy_of(const fftw_complex *p, int count) {
  const cplx *c = reinterpret_cast<const cplx *>(p);
  return std::vector<cplx>(c, c + count);
}

// A 16 x 16 image, 60 samples, times and field values in [-1/4, 1/4), so
// N_extra = 32 >= 4m keeps the extra dimension's window inside its grid.
constexpr int kN0 = 16, kN1 = 16, kM = 60, kNExtra = 32, kCutOff = 6;
constexpr double kSigmaExtra = 2.0;
constexpr unsigned kCoreFlags = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT |
                                OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | SORT_NODES;

// Worst-case error of the Kaiser-Bessel approximation per unit of the
// coefficients' l1 norm, for oversampling sigma and cut-off m:
// 4 pi (sqrt(m) + m) (1 - 1/sigma)^(1/4) e^{-2 pi m sqrt(1 - 1/sigma)}.
double window_error_bound(double sigma, int m) {
  const double s = std::sqrt(1.0 - 1.0 / sigma);
  return 4.0 * M_PI * (std::sqrt(m) + m) * std::sqrt(s) * std::exp(-2.0 * M_PI * m * s);
}

// The operators approximate one exponential in the core plan's dimensions
// (oversampling 2) and one in the extra dimension (sigma_extra).
double operator_tolerance() {
  return window_error_bound(2.0, kCutOff) + window_error_bound(kSigmaExtra, kCutOff);
}

// sum_k f_hat_k e^{-2 pi i k.x_j} e^{-2 pi i N_extra w_k t_j}, k over the
// centred 16 x 16 grid, in long double.
std::vector<cplx> exact_trafo(const double *x, int x_stride, const double *t, int t_stride,
                              const double *w, const fftw_complex *f_hat) {
  const long double two_pi = 6.283185307179586476925286766559005768L;
  std::vector<cplx> out(kM);
  for (int j = 0; j < kM; ++j) {
    std::complex<long double> sum = 0.0L;
    for (int k0 = -kN0 / 2; k0 < kN0 / 2; ++k0)
      for (int k1 = -kN1 / 2; k1 < kN1 / 2; ++k1) {
        const int k = (k0 + kN0 / 2) * kN1 + (k1 + kN1 / 2);
        const long double phase =
            two_pi * (static_cast<long double>(k0) * x[x_stride * j] +
                      static_cast<long double>(k1) * x[x_stride * j + 1] +
                      static_cast<long double>(kNExtra) * w[k] * t[t_stride * j]);
        sum += std::complex<long double>(f_hat[k][0], f_hat[k][1]) *
               std::complex<long double>(std::cos(phase), -std::sin(phase));
      }
    out[j] = cplx(static_cast<double>(sum.real()), static_cast<double>(sum.imag()));
  }
  return out;
}

// Max-norm error relative to the l1 norm of the coefficients: the measure
// that the window bound controls.
double scaled_max_error(const fftw_complex *got, const std::vector<cplx> &want,
                        const fftw_complex *f_hat) {
  double l1 = 0.0, worst = 0.0;
  for (int k = 0; k < kN0 * kN1; ++k) l1 += std::abs(cplx(f_hat[k][0], f_hat[k][1]));
  for (std::size_t j = 0; j < want.size(); ++j)
    worst = std::max(worst, std::abs(cplx(got[j][0], got[j][1]) - want[j]));
  return worst / l1;
}

// Positions in [-1/2, 1/2)^2 and times in [-1/4, 1/4) for M samples
// (the time of sample j at times[time_stride * j]), field values in
// [-1/4, 1/4) or zero, random coefficients and samples.
void fill_data(int M, double *x, int x_count, double *times, int time_stride, double *w,
               bool zero_field, fftw_complex *f_hat, fftw_complex *f, unsigned seed) {
  vexa::testing::fill_uniform(x, static_cast<std::size_t>(x_count), -0.5, 0.5, seed);
  std::vector<double> t(M);
  vexa::testing::fill_uniform(t.data(), t.size(), -0.25, 0.25, seed + 4);
  for (int j = 0; j < M; ++j) times[time_stride * j] = t[j];
  vexa::testing::fill_uniform(w, kN0 * kN1, -0.25, 0.25, seed + 1);
  if (zero_field)
    for (int k = 0; k < kN0 * kN1; ++k) w[k] = 0.0;
  vexa::testing::fill_uniform(&f_hat[0][0], 2 * kN0 * kN1, -1.0, 1.0, seed + 2);
  vexa::testing::fill_uniform(&f[0][0], 2 * static_cast<std::size_t>(M), -1.0, 1.0, seed + 3);
}

struct Plan2d1d {
  Plan2d1d(bool zero_field, unsigned seed, int M = kM) {
    int N[3] = {kN0, kN1, kNExtra}, n[2] = {2 * kN0, 2 * kN1};
    mri_inh_2d1d_init_guru(&plan, N, M, n, kCutOff, kSigmaExtra, kCoreFlags, FFTW_ESTIMATE);
    fill_data(M, plan.core_plan.x, 2 * M, plan.times, 1, plan.field_map, zero_field, plan.f_hat,
              plan.f, seed);
    vexa_precompute_one_psi(&plan.core_plan);
  }
  ~Plan2d1d() { mri_inh_2d1d_finalize(&plan); }
  std::vector<cplx> exact() const {
    return exact_trafo(plan.core_plan.x, 2, plan.times, 1, plan.field_map, plan.f_hat);
  }
  mri_inh_2d1d_plan plan;
};

struct Plan3d {
  Plan3d(bool zero_field, unsigned seed, int M = kM) {
    int N[3] = {kN0, kN1, kNExtra}, n[3] = {2 * kN0, 2 * kN1, 2 * kNExtra};
    mri_inh_3d_init_guru(&plan, N, M, n, kCutOff, kSigmaExtra, kCoreFlags, FFTW_ESTIMATE);
    fill_data(M, plan.core_plan.x, 3 * M, plan.core_plan.x + 2, 3, plan.field_map, zero_field,
              plan.f_hat, plan.f, seed);
    vexa_precompute_one_psi(&plan.core_plan);
  }
  ~Plan3d() { mri_inh_3d_finalize(&plan); }
  std::vector<cplx> exact() const {
    return exact_trafo(plan.core_plan.x, 3, plan.core_plan.x + 2, 3, plan.field_map, plan.f_hat);
  }
  mri_inh_3d_plan plan;
};

class Mri : public LeakCheckedTest {};

TEST_F(Mri, InitHeaderAndCorePlan) {
  {
    Plan2d1d p(false, 1);
    EXPECT_EQ(p.plan.N_total, kN0 * kN1);
    EXPECT_EQ(p.plan.M_total, kM);
    EXPECT_EQ(p.plan.N_extra, kNExtra);
    EXPECT_EQ(p.plan.sigma_extra, kSigmaExtra);
    EXPECT_EQ(p.plan.core_plan.d, 2);
    EXPECT_EQ(p.plan.f, p.plan.core_plan.f);
    EXPECT_EQ(p.plan.f_hat, p.plan.core_plan.f_hat);
    EXPECT_EQ(p.plan.trafo_op,
              (&vexa::detail::plan_operation<mri_inh_2d1d_plan, mri_inh_2d1d_trafo>));
    EXPECT_EQ(p.plan.adjoint_op,
              (&vexa::detail::plan_operation<mri_inh_2d1d_plan, mri_inh_2d1d_adjoint>));
  }
  Plan3d p(false, 2);
  EXPECT_EQ(p.plan.N_total, kN0 * kN1);
  EXPECT_EQ(p.plan.core_plan.N_total, kN0 * kN1 * kNExtra);
  EXPECT_EQ(p.plan.core_plan.d, 3);
  EXPECT_EQ(p.plan.f, p.plan.core_plan.f);
  EXPECT_NE(p.plan.f_hat, p.plan.core_plan.f_hat);
  EXPECT_EQ(p.plan.times, nullptr);
  EXPECT_EQ(p.plan.trafo_op, (&vexa::detail::plan_operation<mri_inh_3d_plan, mri_inh_3d_trafo>));
  EXPECT_EQ(p.plan.adjoint_op,
            (&vexa::detail::plan_operation<mri_inh_3d_plan, mri_inh_3d_adjoint>));
}

// With a zero field map the exact sum is the plain 2-d transform at the
// sample positions.
TEST_F(Mri, BothOperatorsMatchTheExactSumWithAndWithoutAFieldMap) {
  for (bool zero_field : {true, false}) {
    SCOPED_TRACE(zero_field ? "zero field map" : "field map");
    {
      Plan2d1d p(zero_field, 5);
      const auto exact = p.exact();
      mri_inh_2d1d_trafo(&p.plan);
      EXPECT_LT(scaled_max_error(p.plan.f, exact, p.plan.f_hat), operator_tolerance());
    }
    Plan3d p(zero_field, 6);
    const auto exact = p.exact();
    mri_inh_3d_trafo(&p.plan);
    EXPECT_LT(scaled_max_error(p.plan.f, exact, p.plan.f_hat), operator_tolerance());
  }
}

// <T u, g> against <u, T^H g> for the header operations of any MRI plan;
// both runs go through the header, whose arrays may be replaced.
template <typename Plan>
void expect_adjoint(Plan &plan) {
  const auto u = copy_of(plan.f_hat, plan.N_total);
  const auto g = copy_of(plan.f, plan.M_total);
  plan.trafo_op(&plan);
  cplx left = 0.0;
  for (int j = 0; j < plan.M_total; ++j) left += values(plan.f)[j] * std::conj(g[j]);
  std::memcpy(plan.f, g.data(), g.size() * sizeof(cplx));
  plan.adjoint_op(&plan);
  cplx right = 0.0;
  for (int k = 0; k < plan.N_total; ++k) right += u[k] * std::conj(values(plan.f_hat)[k]);
  EXPECT_LT(std::abs(left - right), 1e-12 * std::abs(left));
}

TEST_F(Mri, EachAdjointIsTheAdjointOfItsTrafo) {
  {
    Plan2d1d p(false, 7);
    expect_adjoint(p.plan);
  }
  Plan3d p(false, 8);
  expect_adjoint(p.plan);
}

TEST_F(Mri, OperatorsReplaceOrScaleTheirArraysAsDocumented) {
  {
    Plan2d1d p(false, 9);
    // Trafo: the same f and core plan, f_hat bitwise as before.
    const fftw_complex *old_f = p.plan.f;
    const vexa_plan core = p.plan.core_plan;
    const auto f_hat = copy_of(p.plan.f_hat, p.plan.N_total);
    mri_inh_2d1d_trafo(&p.plan);
    EXPECT_EQ(p.plan.f, old_f);
    EXPECT_EQ(p.plan.core_plan.f, p.plan.f);
    EXPECT_EQ(p.plan.core_plan.f_hat, core.f_hat);
    EXPECT_EQ(std::memcmp(p.plan.f_hat, f_hat.data(), f_hat.size() * sizeof(cplx)), 0);
    // Adjoint: the same f_hat, f bitwise as before.
    const fftw_complex *old_f_hat = p.plan.f_hat;
    const auto f = copy_of(p.plan.f, p.plan.M_total);
    mri_inh_2d1d_adjoint(&p.plan);
    EXPECT_EQ(p.plan.f_hat, old_f_hat);
    EXPECT_EQ(p.plan.core_plan.f, core.f);
    EXPECT_EQ(p.plan.core_plan.f_hat, p.plan.f_hat);
    EXPECT_EQ(std::memcmp(p.plan.f, f.data(), f.size() * sizeof(cplx)), 0);
  }
  Plan3d p(false, 10);
  const fftw_complex *old_f = p.plan.f;
  const auto f = copy_of(p.plan.f, p.plan.M_total);
  mri_inh_3d_adjoint(&p.plan);
  EXPECT_EQ(p.plan.f, old_f);
  const double b = M_PI * (2.0 - 1.0 / kSigmaExtra);
  for (int j = 0; j < kM; ++j) {
    const double w = 2.0 * M_PI * p.plan.core_plan.x[3 * j + 2];
    const double phi_hat = vexa_bessel_i0(kCutOff * std::sqrt(b * b - w * w));
    // A few units in the last place of the Bessel argument (near 28) give
    // some 1e-14 in phi_hat.
    EXPECT_LT(std::abs(values(p.plan.f)[j] - f[j] / phi_hat), 1e-13 * std::abs(f[j] / phi_hat));
  }
}

// The solvers exchange their own vectors with the header's around every
// call; with operators that replace their output, the solver's field ends up
// holding the new array. Finalize must then release the plan's own arrays,
// and the caller the ones it holds.
// A solver's exchange: the header's arrays swapped for the caller's around
// each call. The caller's arrays receive what the plan's own would (bit for
// bit), and the call leaves the plan as it was: the header's and the core
// plan's pointers are those of before (finalize, under the leak fixture,
// then releases exactly the plan's blocks).
template <typename Plan>
void exchange_around_calls(Plan &plan) {
  const vexa_plan core = plan.core_plan;
  fftw_complex *const own_f = plan.f;
  fftw_complex *const own_f_hat = plan.f_hat;
  const std::size_t samples_bytes = plan.M_total * sizeof(cplx);
  const auto samples = copy_of(plan.f, plan.M_total);
  // T^H of the plan's samples into the caller's coefficient vector.
  auto *coefficients = static_cast<fftw_complex *>(vexa_malloc(plan.N_total * sizeof(cplx)));
  std::swap(plan.f_hat, coefficients);
  plan.adjoint_op(&plan);
  std::swap(plan.f_hat, coefficients);
  std::memcpy(plan.f, samples.data(), samples_bytes);  // the 3d adjoint scales them
  plan.adjoint_op(&plan);
  EXPECT_EQ(copy_of(coefficients, plan.N_total), copy_of(plan.f_hat, plan.N_total));
  // T of the plan's coefficients into the caller's sample vector, last, so
  // that the core plan saw the caller's array most recently.
  auto *caller_samples = static_cast<fftw_complex *>(vexa_malloc(samples_bytes));
  std::swap(plan.f, caller_samples);
  plan.trafo_op(&plan);
  std::swap(plan.f, caller_samples);
  plan.trafo_op(&plan);
  EXPECT_EQ(copy_of(caller_samples, plan.M_total), copy_of(plan.f, plan.M_total));
  EXPECT_EQ(plan.f, own_f);
  EXPECT_EQ(plan.f_hat, own_f_hat);
  EXPECT_EQ(plan.core_plan.f, core.f);
  EXPECT_EQ(plan.core_plan.f_hat, core.f_hat);
  vexa_free(caller_samples);
  vexa_free(coefficients);
}

TEST_F(Mri, FinalizeReleasesThePlansArraysAfterExchangedCalls) {
  {
    Plan2d1d p(false, 11);
    exchange_around_calls(p.plan);
  }
  Plan3d p(false, 12);
  exchange_around_calls(p.plan);
}

// CGNR drives both operators through the header alone; the 2d1d trafo
// replaces its output array on every call, which the solver's pointer
// exchange must absorb. With 1000 random samples for 256 unknowns the
// problem is well posed, and the samples of a known image are inverted.
template <typename Plan>
void expect_cgnr_inverts(Plan &plan) {
  const int N_total = plan.N_total, M = plan.M_total;
  const auto image = copy_of(plan.f_hat, N_total);
  plan.trafo_op(&plan);
  solver_plan_complex solver;
  solver_init_complex(&solver, reinterpret_cast<matvec_plan_complex *>(&plan));
  vexa_cp_complex(solver.rhs, plan.f, M);
  std::memset(solver.iterate, 0, N_total * sizeof(cplx));
  const double rhs_norm2 = vexa_dot_complex(solver.rhs, M);
  solver_before_loop_complex(&solver);
  for (int step = 0; step < 60 && solver.dot_residual > 1e-22 * rhs_norm2; ++step)
    solver_loop_one_step_complex(&solver);
  EXPECT_LT(solver.dot_residual, 1e-20 * rhs_norm2);
  double error = 0.0, norm = 0.0;
  for (int k = 0; k < N_total; ++k) {
    error += std::norm(values(solver.iterate)[k] - image[k]);
    norm += std::norm(image[k]);
  }
  EXPECT_LT(std::sqrt(error / norm), 1e-8);
  solver_finalize_complex(&solver);
}

TEST_F(Mri, CgnrInvertsBothOperatorsThroughTheHeader) {
  {
    Plan2d1d p(false, 13, 1000);
    expect_cgnr_inverts(p.plan);
  }
  Plan3d p(false, 14, 1000);
  expect_cgnr_inverts(p.plan);
}

}  // namespace
