// Families whose transforms run through a core plan, given threads through
// their *_set_threads: every thread count gives the same bits, forward and
// adjoint, close to the plan run without threads. Sizes large enough for the
// core plan's window step to split over the threads asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "vexa.h"

namespace {

using vexa::testing::fill_uniform;

// Leaves out 0, whose run need only come close. The first entry is the one the others are compared
// with bit for bit.
constexpr int kThreadCounts[] = {1, 2, 3, 7, 16};

// Copies the complex values out as interleaved real and imaginary doubles, so the result survives
// when run() overwrites the plan's array.
std::vector<double> values(const fftw_complex *v, int count) {
  return std::vector<double>(&v[0][0], &v[0][0] + 2 * static_cast<std::size_t>(count));
}

// One family's plan, made once: set(T) gives it T threads (0: none), run()
// one forward and one adjoint transform from the same inputs, their values.
struct FamilyRun {
  std::function<void(int)> set;
  // Refills the inputs on each call, so runs can be repeated in any order with set().
  std::function<std::vector<double>()> run;
  // Frees the plan behind the raw pointer that set and run hold, so neither may be called
  // afterwards.
  std::function<void()> finalize;
};

struct FamilyCase {
  const char *name;
  // A function rather than a ready plan, so that the static table holds no plan and the plan is
  // built inside the test body.
  std::function<FamilyRun()> make;
};

// A spherical plan of sfera_init_eps at bandwidth N: its polynomial stage
// is its own and takes the threads too, in groups of orders (N = 24: four
// groups, fewer than most counts here; N = 130: seventeen).
FamilyRun sphere_at(int N, double eps) {
  const int M = 30000;
  // Paired with sfera_forget() in the finalize function.
  sfera_precompute(N, 1000.0, 0U, 0U);
  auto *p = new sfera_plan;
  EXPECT_EQ(sfera_init_eps(p, N, M, eps, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F),
            VEXA_EPS_REACHED);
  // Without this stage the test would not reach the polynomial part that is to be split over
  // threads.
  EXPECT_NE(p->legendre_stage, nullptr);
  std::vector<double> u(2 * M);
  fill_uniform(u.data(), u.size(), 0.0, 1.0, 3);
  for (int j = 0; j < M; ++j) {
    // Maps the uniform pair to [-0.5, 0.5] and [0, 0.5]: (0.25, 0.5) becomes (-0.25, 0.25).
    p->x[2 * j] = u[2 * j] - 0.5;
    p->x[2 * j + 1] = 0.5 * u[2 * j + 1];
  }
  sfera_precompute_x(p);
  // Shared ownership keeps the inputs alive inside run after this function returns, and copies of
  // the function use the same buffer.
  auto coefficients = std::make_shared<std::vector<double>>(2 * std::size_t(p->N_total));
  fill_uniform(coefficients->data(), coefficients->size(), -1.0, 1.0, 4);
  auto samples = std::make_shared<std::vector<double>>(2 * std::size_t(M));
  fill_uniform(samples->data(), samples->size(), -1.0, 1.0, 5);
  return {[p](int T) {
            sfera_set_threads(p, T);
            // The family's setter has to hand the count on to its core plan, or the runs would be
            // compared without the threads asked for.
            EXPECT_EQ(vexa_get_threads(&p->core_plan), T);
          },
          [p, coefficients, samples] {
            // Needed before every forward transform, because the adjoint of the previous run left
            // its result in f_hat.
            std::memcpy(p->f_hat, coefficients->data(), sizeof(double) * coefficients->size());
            sfera_trafo(p);
            // Taken before the samples go into f, which would otherwise replace the forward
            // result.
            std::vector<double> out = values(p->f, p->M_total);
            std::memcpy(p->f, samples->data(), sizeof(double) * samples->size());
            sfera_adjoint(p);
            const std::vector<double> adjoint = values(p->f_hat, p->N_total);
            // Forward values first, then adjoint ones: 2 * M_total + 2 * N_total doubles.
            out.insert(out.end(), adjoint.begin(), adjoint.end());
            return out;
          },
          [p] {
            sfera_finalize(p);
            delete p;
            sfera_forget();
          }};
}

FamilyRun sphere() {
  return sphere_at(24, 1e-9);
}

FamilyRun sphere_many_orders() {
  return sphere_at(130, 1e-12);
}

FamilyRun rotations() {
  const int N = 8, M = 6000;
  auto *p = new gyra_plan;
  EXPECT_EQ(gyra_init_eps(p, N, M, 1e-8, GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F),
            VEXA_EPS_REACHED);
  // Each coordinate is filled alone because the ranges differ. The seeds never repeat: node 0 uses
  // 20, 21, 22 and node 1 uses 23, 24, 25.
  for (int j = 0; j < M; ++j) {
    fill_uniform(p->x + 3 * j, 1, -M_PI, M_PI, 20 + 3 * j);
    fill_uniform(p->x + 3 * j + 1, 1, 0.0, M_PI, 21 + 3 * j);
    fill_uniform(p->x + 3 * j + 2, 1, -M_PI, M_PI, 22 + 3 * j);
  }
  gyra_precompute(p);
  auto coefficients = std::make_shared<std::vector<double>>(2 * std::size_t(p->N_total));
  fill_uniform(coefficients->data(), coefficients->size(), -1.0, 1.0, 6);
  auto samples = std::make_shared<std::vector<double>>(2 * std::size_t(M));
  fill_uniform(samples->data(), samples->size(), -1.0, 1.0, 7);
  return {[p](int T) {
            gyra_set_threads(p, T);
            EXPECT_EQ(vexa_get_threads(&p->core_plan), T);
          },
          [p, coefficients, samples] {
            std::memcpy(p->f_hat, coefficients->data(), sizeof(double) * coefficients->size());
            gyra_trafo(p);
            std::vector<double> out = values(p->f, p->M_total);
            std::memcpy(p->f, samples->data(), sizeof(double) * samples->size());
            gyra_adjoint(p);
            const std::vector<double> adjoint = values(p->f_hat, p->N_total);
            out.insert(out.end(), adjoint.begin(), adjoint.end());
            return out;
          },
          [p] {
            gyra_finalize(p);
            delete p;
          }};
}

FamilyRun arbitrary_frequencies() {
  // N_total is chosen freely and is not the product of N (1600), since the frequencies are drawn
  // at random like the nodes.
  const int d = 2, N[2] = {40, 40}, N_total = 20000, M = 20000;
  auto *p = new quib_plan;
  EXPECT_EQ(quib_init_eps(p, d, N_total, M, N, 1e-8, 2513), VEXA_EPS_REACHED);
  fill_uniform(p->x, std::size_t(M) * d, -0.5, 0.5, 7);
  fill_uniform(p->v, std::size_t(N_total) * d, -0.5, 0.5, 8);
  // Comes after both x and v are filled. Neither changes later, so one precomputation serves all
  // thread counts.
  quib_precompute_one_psi(p);
  auto coefficients = std::make_shared<std::vector<double>>(2 * std::size_t(N_total));
  fill_uniform(coefficients->data(), coefficients->size(), -1.0, 1.0, 9);
  auto samples = std::make_shared<std::vector<double>>(2 * std::size_t(M));
  fill_uniform(samples->data(), samples->size(), -1.0, 1.0, 10);
  return {[p](int T) {
            quib_set_threads(p, T);
            EXPECT_EQ(vexa_get_threads(p->inner_plan), T);
          },
          [p, coefficients, samples] {
            std::memcpy(p->f_hat, coefficients->data(), sizeof(double) * coefficients->size());
            quib_trafo(p);
            std::vector<double> out = values(p->f, p->M_total);
            std::memcpy(p->f, samples->data(), sizeof(double) * samples->size());
            quib_adjoint(p);
            const std::vector<double> adjoint = values(p->f_hat, p->N_total);
            out.insert(out.end(), adjoint.begin(), adjoint.end());
            return out;
          },
          [p] {
            quib_finalize(p);
            delete p;
          }};
}

const FamilyCase kFamilies[] = {
    {"sphere", sphere},
    {"rotations", rotations},
    {"arbitrary_frequencies", arbitrary_frequencies},
    {"sphere_many_orders", sphere_many_orders},
};

// Stricter than ==: 0.0 and -0.0 differ, while NaNs with equal bits match. The size check keeps
// memcmp inside both vectors.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

class FamilyThreads : public vexa::testing::LeakCheckedTest,
                      public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilyThreads, EveryThreadCountGivesTheSameBits) {
  FamilyRun family = GetParam().make();
  // Must precede the first set(), so that it runs the plan as make() left it.
  const std::vector<double> serial = family.run();
  std::vector<std::vector<double>> threaded;
  // One plan goes through all counts in turn, so changing the count of a plan already in use is
  // covered too.
  for (int T : kThreadCounts) {
    family.set(T);
    threaded.push_back(family.run());
  }
  for (std::size_t i = 0; i < threaded.size(); ++i)
    EXPECT_TRUE(same_bits(threaded[i], threaded[0])) << "threads " << kThreadCounts[i];
  // Relative L2 distance over forward and adjoint values together. Comparing threaded[0] is
  // enough, as the loop above ties the other counts to it.
  double diff = 0.0, norm = 0.0;
  for (std::size_t i = 0; i < serial.size(); ++i) {
    diff += (threaded[0][i] - serial[i]) * (threaded[0][i] - serial[i]);
    norm += serial[i] * serial[i];
  }
  // A NaN in either run fails here as well, since NaN < 1e-12 is false.
  EXPECT_LT(std::sqrt(diff / norm), 1e-12) << "threaded and serial runs compute the same sums";
  // Nothing else frees the plan. The checks above are EXPECT, not ASSERT, so a failed one still
  // gets here.
  family.finalize();
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Families, FamilyThreads, ::testing::ValuesIn(kFamilies),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
