// The group's trafo and adjoint over uneven splits of the nodes (the last
// rank holds none) against the serial plan on all nodes, for every kind of
// plan the header serves; vexa_mpi_check on fitting and on mismatched plans.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "allocation_counter.hpp"
#include "mpi_support.hpp"
#include "vexa.h"
#include "vexa_mpi.h"

namespace {

using vexa::testing::LeakCheckedTest;
using namespace vexa::testing::mpi;

constexpr std::uint64_t kNodes = 1, kCoefficients = 2, kSamples = 3, kShared = 4;

// Coordinate t of global node j, in [lo, lo + width).
double coordinate(int j, int t, int d, double lo = -0.5, double width = 1.0) {
  return lo + width * uniform(kNodes, static_cast<std::uint64_t>(j) * d + t);
}

// One plan of some kind holding the nodes [begin, end) of M; the serial
// plan is the same with [0, M).
template <typename Header>
struct Plan {
  virtual ~Plan() = default;
  virtual Header *header() = 0;
};

using ComplexPlan = Plan<matvec_plan_complex>;
using RealPlan = Plan<matvec_plan_double>;

struct Core : ComplexPlan {
  vexa_plan p;
  Core(int d, const int *N, Range r) {
    vexa_init(&p, d, const_cast<int *>(N), r.count());
    for (int j = 0; j < r.count(); ++j)
      for (int t = 0; t < d; ++t) p.x[j * d + t] = coordinate(r.begin + j, t, d);
    vexa_precompute_one_psi(&p);
  }
  ~Core() override { vexa_finalize(&p); }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
};

struct ArbitraryFrequencies final : ComplexPlan {
  quib_plan p;
  static constexpr int d = 2, frequencies = 30;
  explicit ArbitraryFrequencies(Range r) {
    const int N[d] = {8, 8};
    quib_init(&p, d, frequencies, r.count(), N);
    for (int j = 0; j < r.count(); ++j)
      for (int t = 0; t < d; ++t) p.x[j * d + t] = coordinate(r.begin + j, t, d);
    for (int i = 0; i < d * frequencies; ++i) p.v[i] = uniform(kShared, i) - 0.5;
    quib_precompute_one_psi(&p);
  }
  ~ArbitraryFrequencies() override { quib_finalize(&p); }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
};

struct Mri final : ComplexPlan {
  mri_inh_2d1d_plan p;
  explicit Mri(Range r) {
    int N[3] = {16, 16, 32}, n[2] = {32, 32};
    mri_inh_2d1d_init_guru(&p, N, r.count(), n, 6, 2.0,
                           PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT |
                               OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | SORT_NODES,
                           FFTW_ESTIMATE);
    for (int j = 0; j < r.count(); ++j) {
      for (int t = 0; t < 2; ++t) p.core_plan.x[2 * j + t] = coordinate(r.begin + j, t, 3);
      p.times[j] = coordinate(r.begin + j, 2, 3, -0.25, 0.5);
    }
    for (int k = 0; k < p.N_total; ++k) p.field_map[k] = uniform(kShared, k) * 0.5 - 0.25;
    vexa_precompute_one_psi(&p.core_plan);
  }
  ~Mri() override { mri_inh_2d1d_finalize(&p); }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
};

// MRI with the field correction as a third core dimension: a node's third
// coordinate is its read-out time.
struct Mri3d final : ComplexPlan {
  mri_inh_3d_plan p;
  explicit Mri3d(Range r) {
    int N[3] = {12, 12, 24}, n[3] = {24, 24, 48};
    mri_inh_3d_init_guru(&p, N, r.count(), n, 6, 2.0,
                         PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT |
                             OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | SORT_NODES,
                         FFTW_ESTIMATE);
    for (int j = 0; j < r.count(); ++j) {
      for (int t = 0; t < 2; ++t) p.core_plan.x[3 * j + t] = coordinate(r.begin + j, t, 3);
      p.core_plan.x[3 * j + 2] = coordinate(r.begin + j, 2, 3, -0.25, 0.5);
    }
    for (int k = 0; k < p.N_total; ++k) p.field_map[k] = uniform(kShared, k) * 0.5 - 0.25;
    vexa_precompute_one_psi(&p.core_plan);
  }
  ~Mri3d() override { mri_inh_3d_finalize(&p); }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
};

// Rotations (alpha, beta, gamma) with alpha, gamma in [-pi, pi), beta in [0, pi).
struct Rotations final : ComplexPlan {
  gyra_plan p;
  explicit Rotations(Range r) {
    gyra_init(&p, 4, r.count());
    const double pi = 3.141592653589793;
    for (int j = 0; j < r.count(); ++j) {
      p.x[3 * j] = coordinate(r.begin + j, 0, 3, -pi, 2 * pi);
      p.x[3 * j + 1] = coordinate(r.begin + j, 1, 3, 0.0, pi);
      p.x[3 * j + 2] = coordinate(r.begin + j, 2, 3, -pi, 2 * pi);
    }
    gyra_precompute(&p);
  }
  ~Rotations() override { gyra_finalize(&p); }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
};

// The 2-d hyperbolic cross: the nodes in block_plan->x and, coordinates
// swapped, in x_yx.
struct SparseGrid final : ComplexPlan {
  hyle_plan p;
  explicit SparseGrid(Range r) {
    hyle_init_guru(&p, 2, 4, r.count(), 4, 2, HYLE_DIRECT_INDEX);
    for (int j = 0; j < r.count(); ++j)
      for (int t = 0; t < 2; ++t) {
        p.block_plan->x[2 * j + t] = coordinate(r.begin + j, t, 2);
        p.x_yx[2 * j + 1 - t] = p.block_plan->x[2 * j + t];
      }
  }
  ~SparseGrid() override { hyle_finalize(&p); }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
};

// The shared precomputation of the spherical plans lives as long as one of
// them does.
struct Spherical final : ComplexPlan {
  static constexpr int N = 8;
  static inline int alive = 0;
  sfera_plan p;
  explicit Spherical(Range r) {
    if (alive++ == 0) sfera_precompute(N, 1000.0, 0U, 0U);
    sfera_init_advanced(&p, N, r.count(), SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F);
    for (int j = 0; j < r.count(); ++j) {
      p.x[2 * j] = coordinate(r.begin + j, 0, 2);
      p.x[2 * j + 1] = coordinate(r.begin + j, 1, 2, 0.0, 0.5);
    }
    sfera_precompute_x(&p);
  }
  ~Spherical() override {
    sfera_finalize(&p);
    if (--alive == 0) sfera_forget();
  }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
};

struct Cosine final : RealPlan {
  melv_plan p;
  explicit Cosine(Range r) {
    melv_init_2d(&p, 10, 12, r.count());
    for (int j = 0; j < r.count(); ++j)
      for (int t = 0; t < 2; ++t) p.x[2 * j + t] = coordinate(r.begin + j, t, 2, 0.0, 0.5);
    melv_precompute_one_psi(&p);
  }
  ~Cosine() override { melv_finalize(&p); }
  matvec_plan_double *header() override { return reinterpret_cast<matvec_plan_double *>(&p); }
};

struct Sine final : RealPlan {
  dorn_plan p;
  explicit Sine(Range r) {
    dorn_init_1d(&p, 24, r.count());
    for (int j = 0; j < r.count(); ++j) p.x[j] = coordinate(r.begin + j, 0, 1, 0.0, 0.5);
    dorn_precompute_one_psi(&p);
  }
  ~Sine() override { dorn_finalize(&p); }
  matvec_plan_double *header() override { return reinterpret_cast<matvec_plan_double *>(&p); }
};

constexpr int kLine[1] = {32}, kSquare[2] = {12, 16}, kBox[3] = {8, 6, 8};

template <typename Header>
struct Case {
  const char *name;
  int M;
  std::unique_ptr<Plan<Header>> (*make)(Range);
};

template <typename P>
std::unique_ptr<Plan<std::remove_pointer_t<decltype(std::declval<P &>().header())>>> make(Range r) {
  return std::make_unique<P>(r);
}

// A core plan of a shape fixed at compile time.
template <int d, const int *N>
struct CoreOf final : Core {
  explicit CoreOf(Range r) : Core(d, N, r) {}
};

const Case<matvec_plan_complex> kComplexCases[] = {
    {"core 1-d", 50, make<CoreOf<1, kLine>>},
    {"core 2-d", 60, make<CoreOf<2, kSquare>>},
    {"core 3-d", 40, make<CoreOf<3, kBox>>},
    {"arbitrary frequencies", 40, make<ArbitraryFrequencies>},
    {"MRI 2d1d", 60, make<Mri>},
    {"MRI 3d", 50, make<Mri3d>},
    {"spherical", 40, make<Spherical>},
    {"SO(3)", 30, make<Rotations>},
    {"sparse grid 2-d", 40, make<SparseGrid>},
};

const Case<matvec_plan_double> kRealCases[] = {
    {"cosine 2-d", 50, make<Cosine>},
    {"sine 1-d", 30, make<Sine>},
};

void fill(fftw_complex *x, int n, std::uint64_t stream, int first) {
  for (int i = 0; i < n; ++i) {
    x[i][0] = uniform(stream, 2 * static_cast<std::uint64_t>(first + i)) - 0.5;
    x[i][1] = uniform(stream, 2 * static_cast<std::uint64_t>(first + i) + 1) - 0.5;
  }
}

void fill(double *x, int n, std::uint64_t stream, int first) {
  for (int i = 0; i < n; ++i) x[i] = uniform(stream, static_cast<std::uint64_t>(first + i)) - 0.5;
}

void spoil(fftw_complex *x, int n) {
  for (int i = 0; i < n; ++i) x[i][0] = x[i][1] = std::numeric_limits<double>::quiet_NaN();
}

void spoil(double *x, int n) {
  for (int i = 0; i < n; ++i) x[i] = std::numeric_limits<double>::quiet_NaN();
}

const char *check(matvec_plan_complex *h) {
  return vexa_mpi_check(h, MPI_COMM_WORLD);
}
const char *check(matvec_plan_double *h) {
  return vexa_mpi_check_double(h, MPI_COMM_WORLD);
}
void trafo(matvec_plan_complex *h, int root) {
  vexa_mpi_trafo(h, root, MPI_COMM_WORLD);
}
void trafo(matvec_plan_double *h, int root) {
  vexa_mpi_trafo_double(h, root, MPI_COMM_WORLD);
}
void adjoint(matvec_plan_complex *h) {
  vexa_mpi_adjoint(h, MPI_COMM_WORLD);
}
void adjoint(matvec_plan_double *h) {
  vexa_mpi_adjoint_double(h, MPI_COMM_WORLD);
}

// The coefficients come from the last rank (the one without nodes); the
// others start from NaN, which only a missing broadcast would let through.
template <typename Header>
void compare_with_serial(const Case<Header> &c) {
  SCOPED_TRACE(c.name);
  const Range mine = split(c.M);
  auto serial = c.make({0, c.M});
  auto local = c.make(mine);
  Header *s = serial->header(), *l = local->header();
  EXPECT_EQ(l->M_total, mine.count());
  EXPECT_EQ(check(l), nullptr);

  const int root = ranks() - 1;
  fill(s->f_hat, s->N_total, kCoefficients, 0);
  s->trafo_op(s);
  if (rank() == root)
    fill(l->f_hat, l->N_total, kCoefficients, 0);
  else
    spoil(l->f_hat, l->N_total);
  trafo(l, root);
  EXPECT_LT(split_relative_error(l->f, s->f + mine.begin, mine.count()), 1e-13) << "trafo";

  fill(s->f, s->M_total, kSamples, 0);
  s->adjoint_op(s);
  fill(l->f, l->M_total, kSamples, mine.begin);
  spoil(l->f_hat, l->N_total);
  adjoint(l);
  EXPECT_LT(replicated_relative_error(l->f_hat, s->f_hat, s->N_total), 1e-13) << "adjoint";
}

class MpiTransform : public LeakCheckedTest {};

TEST_F(MpiTransform, ComplexPlansEqualTheSerialPlanOnAllNodes) {
  for (const auto &c : kComplexCases) compare_with_serial(c);
}

TEST_F(MpiTransform, RealPlansEqualTheSerialPlanOnAllNodes) {
  for (const auto &c : kRealCases) compare_with_serial(c);
}

// The same verdict on every rank: the number of ranks that got a message
// is 0 or all of them, and the message is the expected one.
void expect_verdict(const char *message, bool mismatch) {
  const double reporting = sum_over_ranks(message != nullptr ? 1.0 : 0.0);
  EXPECT_EQ(reporting, mismatch ? static_cast<double>(ranks()) : 0.0);
  if (mismatch && message) {
    EXPECT_NE(std::string(message).find("vexa_mpi"), std::string::npos);
  }
}

TEST_F(MpiTransform, CheckReportsMismatchedPlansOnEveryRank) {
  const bool several = ranks() > 1;
  const Range mine = split(40);
  const int square[2] = {8, 8}, oblong[2] = {8, 6};

  // Coefficient counts differ: 64 on rank 0, 48 elsewhere.
  {
    Core plan(2, rank() == 0 ? square : oblong, mine);
    const char *message = check(plan.header());
    expect_verdict(message, several);
    if (several && message) {
      EXPECT_NE(std::string(message).find("N_total"), std::string::npos);
    }
  }
  // Same N_total = 30, different kinds: arbitrary frequencies on rank 0,
  // core elsewhere.
  {
    const int thirty[1] = {30};
    std::unique_ptr<ComplexPlan> plan;
    if (rank() == 0)
      plan = std::make_unique<ArbitraryFrequencies>(mine);
    else
      plan = std::make_unique<Core>(1, thirty, mine);
    const char *message = check(plan->header());
    expect_verdict(message, several);
    if (several && message) {
      EXPECT_NE(std::string(message).find("kinds"), std::string::npos);
    }
  }
  // A real plan on rank 0 against complex plans elsewhere, both of N_total 24.
  {
    const int line[1] = {24};
    const char *message;
    if (rank() == 0) {
      Sine plan(mine);
      message = check(plan.header());
    } else {
      Core plan(1, line, mine);
      message = check(plan.header());
    }
    expect_verdict(message, several);
  }
  // Fitting plans with different node counts (one rank with none) fit.
  {
    Core plan(2, square, mine);
    expect_verdict(check(plan.header()), false);
  }
}

}  // namespace
