// Spherical plans for a requested accuracy: the error reached in both
// directions over bandwidths and accuracies against the direct sums, and the
// plans whose polynomial stage needs no shared precomputation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "sfera/sfera.hpp"
#include "sphere_errors.hpp"
#include "vexa.h"

namespace {

using vexa::testing::fill_uniform;
using vexa::testing::LeakCheckedTest;
using vexa::testing::spherical_errors;
using vexa::testing::sweep_accuracies;

constexpr unsigned kOwn = SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F;

class SferaEps : public LeakCheckedTest {};

// Accuracies from 1e-3 to 1e-13 at N = 16, 64 and 256, forward and adjoint,
// with and without the orthonormal scaling, whatever precomputation is
// present (the direct sums' tables only, with no polynomial transforms to
// lean on, or the full one at the documented default threshold): every one
// is reached; 3e-15, within the rounding of the fast and the direct sums
// (a few units of the last place times N), is refused with nothing
// allocated. The worst error / eps per case is printed.
TEST_F(SferaEps, SweepReachesEveryAccuracyInBothDirections) {
  struct Case {
    int N;
    int M;
    unsigned precompute_flags;
    unsigned plan_flags;
    double smallest_reached;
  };
  const Case cases[] = {
      {16, 300, SFERA_WITHOUT_FAST, 0U, 1e-13},
      {16, 300, 0U, SFERA_ORTHONORMAL, 1e-13},
      {64, 300, SFERA_WITHOUT_FAST, SFERA_ORTHONORMAL, 1e-13},
      {64, 300, 0U, 0U, 1e-13},
      {256, 120, SFERA_WITHOUT_FAST, 0U, 1e-13},
      {256, 120, SFERA_WITHOUT_FAST, SFERA_ORTHONORMAL | SFERA_KEEP_F_HAT, 1e-13},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " precompute flags=" << c.precompute_flags
                                    << " plan flags=" << c.plan_flags);
    sfera_precompute(c.N, 1000.0, c.precompute_flags, 0U);
    const double worst = sweep_accuracies<sfera_plan>(
        {1e-3, 1e-5, 1e-7, 1e-9, 1e-11, 1e-12, 1e-13, 3e-15}, c.smallest_reached, counter_,
        [&](sfera_plan *p, double eps) {
          return sfera_init_eps(p, c.N, c.M, eps, kOwn | c.plan_flags);
        },
        [&](sfera_plan &p) { return spherical_errors(p, 31u + static_cast<unsigned>(c.N)); },
        sfera_finalize);
    std::printf("N = %d, precompute flags %u, plan flags %u: worst error / eps %.3f\n", c.N,
                c.precompute_flags, c.plan_flags, worst);
    sfera_forget();
  }
}

// The plans' own polynomial stage on threads: every thread count, fewer or
// more than its groups of orders, gives the bits of the run on the caller
// alone, forward and transposed, also after the stage was given more
// scratch than a run then takes.
TEST_F(SferaEps, PolynomialStageGivesTheSameBitsOnEveryThreadCount) {
  using namespace vexa::detail::sfera;
  const int thread_counts[] = {1, 2, 3, 8, 40};
  for (int N : {7, 24, 100, 300}) {
    SCOPED_TRACE(testing::Message() << "N=" << N);
    const std::size_t values = 2 * sfera_total(N);
    std::vector<double> input(values);
    fill_uniform(input.data(), values, -1.0, 1.0, 60u + static_cast<unsigned>(N));
    LegendreStage *stage = make_legendre_stage(N);
    for (bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "forward" : "transposed");
      const auto run = [&](int threads) {
        std::vector<double> data = input;
        fftw_complex *f_hat = reinterpret_cast<fftw_complex *>(data.data());
        if (forward)
          legendre_to_fourier(stage, f_hat, threads);
        else
          fourier_to_legendre(stage, f_hat, threads);
        return data;
      };
      const std::vector<double> alone = run(1);
      EXPECT_NE(alone, input) << "the stage rewrote the rows";
      for (int threads : thread_counts) {
        set_legendre_threads(stage, threads);
        EXPECT_EQ(run(threads), alone) << "threads " << threads;
        EXPECT_EQ(run(1), alone) << "one thread after scratch for " << threads;
      }
    }
    release_legendre_stage(stage);
  }
}

// A plan of sfera_init_eps runs without any precomputation and gives what it
// gives with one present (its polynomial stage is its own): the same f and
// the same coefficients, to the last bit, both directions.
TEST_F(SferaEps, PlansNeedNoPrecomputation) {
  struct Case {
    int N;
    double eps;
  };
  for (const Case &c : {Case{5, 1e-9}, Case{33, 1e-12}, Case{100, 1e-6}}) {
    SCOPED_TRACE(testing::Message() << "N=" << c.N << " eps=" << c.eps);
    const int M = 200;
    sfera_plan p;
    ASSERT_EQ(sfera_init_eps(&p, c.N, M, c.eps, kOwn), VEXA_EPS_REACHED);
    ASSERT_NE(p.legendre_stage, nullptr);
    const std::size_t total = static_cast<std::size_t>(p.N_total);
    const std::size_t points = static_cast<std::size_t>(M);
    fill_uniform(p.x, 2 * points, 0.0, 0.5, 41u);
    sfera_precompute_x(&p);
    std::vector<double> coefficients(2 * total), samples(2 * points);
    fill_uniform(coefficients.data(), coefficients.size(), -1.0, 1.0, 42u);
    fill_uniform(samples.data(), samples.size(), -1.0, 1.0, 43u);

    const auto run = [&](std::vector<double> &f, std::vector<double> &f_hat) {
      std::memcpy(p.f_hat, coefficients.data(), total * sizeof(fftw_complex));
      sfera_trafo(&p);
      f.assign(&p.f[0][0], &p.f[0][0] + 2 * points);
      std::memcpy(p.f, samples.data(), points * sizeof(fftw_complex));
      sfera_adjoint(&p);
      f_hat.assign(&p.f_hat[0][0], &p.f_hat[0][0] + 2 * total);
    };
    std::vector<double> f_alone, f_hat_alone, f_shared, f_hat_shared;
    run(f_alone, f_hat_alone);
    sfera_precompute(c.N, 1000.0, 0U, 0U);
    run(f_shared, f_hat_shared);
    sfera_forget();
    // Not all zero: the run without a precomputation did compute.
    EXPECT_GT(*std::max_element(f_alone.begin(), f_alone.end()), 0.0);
    EXPECT_EQ(f_alone, f_shared);
    EXPECT_EQ(f_hat_alone, f_hat_shared);
    sfera_finalize(&p);
  }
}

// Plans of sfera_init_eps share nothing: several of them, of different
// bandwidths, run their transforms on threads of their own at the same time
// and give what each gives alone.
TEST_F(SferaEps, PlansRunSideBySideOnThreads) {
  const int bandwidths[] = {24, 24, 40, 57};
  constexpr int count = 4;
  const int M = 300;
  sfera_plan plans[count];
  std::vector<double> alone_f[count], alone_hat[count], together_f[count], together_hat[count];
  const auto run = [&](int i, std::vector<double> &f, std::vector<double> &f_hat) {
    sfera_plan &p = plans[i];
    const std::size_t total = static_cast<std::size_t>(p.N_total);
    fill_uniform(&p.f_hat[0][0], 2 * total, -1.0, 1.0, 50u + i);
    sfera_trafo(&p);
    f.assign(&p.f[0][0], &p.f[0][0] + 2 * M);
    sfera_adjoint(&p);
    f_hat.assign(&p.f_hat[0][0], &p.f_hat[0][0] + 2 * total);
  };
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(sfera_init_eps(&plans[i], bandwidths[i], M, 1e-10, kOwn), VEXA_EPS_REACHED);
    fill_uniform(plans[i].x, 2 * M, 0.0, 0.5, 60u + i);
    sfera_precompute_x(&plans[i]);
    run(i, alone_f[i], alone_hat[i]);
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] { run(i, together_f[i], together_hat[i]); });
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(together_f[i], alone_f[i]);
    EXPECT_EQ(together_hat[i], alone_hat[i]);
    sfera_finalize(&plans[i]);
  }
}

}  // namespace
