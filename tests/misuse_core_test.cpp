// Calls a careless caller makes, on the core plan (d = 1, 2, 3) and the cosine
// and sine plans: several window-table flags, a precompute routine without
// its table, an FFT plan that FFTW refused, transforms before the
// precomputation or after the nodes moved, no window (m < 0), no dimension,
// no grids, finalize twice or on null, check on null, and sizes that do not
// fit the plan's int fields. Every case must stay inside the plan's arrays
// (the sanitizer build runs this suite) and return every block; where the
// library defines the outcome (the exact sums, the kept table, the message)
// the case checks it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "vexa.h"

namespace {

using vexa::testing::fill_uniform;
using vexa::testing::LeakCheckedTest;

enum class Engine { core, cosine, sine };

struct Family {
  const char *name;
  Engine engine;
  int d;
  int N[3];
  int M;
};

const Family kFamilies[] = {
    {"core1d", Engine::core, 1, {16}, 13},        {"core2d", Engine::core, 2, {16, 12}, 11},
    {"core3d", Engine::core, 3, {10, 12, 10}, 7}, {"cosine2d", Engine::cosine, 2, {16, 12}, 11},
    {"sine2d", Engine::sine, 2, {16, 12}, 11},
};

constexpr unsigned kOwned = ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;
constexpr unsigned kTables[] = {PRE_FULL_PSI, PRE_PSI, PRE_FG_PSI, PRE_LIN_PSI};
constexpr unsigned kTableBits = PRE_FULL_PSI | PRE_PSI | PRE_FG_PSI | PRE_LIN_PSI;

// The entry points of each plan type. The core's own routines of the plan's
// dimension stand next to vexa_trafo / vexa_adjoint; the cosine and sine
// plans have one fast routine per direction.
void core_init(vexa_plan *p, int d, const int *N, int M, const int *n, int m, unsigned flags,
               unsigned fft) {
  std::vector<int> sizes(N, N + d), lengths(static_cast<std::size_t>(d));
  for (int t = 0; t < d; ++t) lengths[t] = n ? n[t] : 2 * vexa_next_power_of_2(N[t]);
  vexa_init_guru(p, d, sizes.data(), M, lengths.data(), m, flags, fft);
}
void core_trafo_fixed(vexa_plan *p) {
  void (*const routines[])(vexa_plan *) = {vexa_trafo_1d, vexa_trafo_2d, vexa_trafo_3d};
  routines[p->d - 1](p);
}
void core_adjoint_fixed(vexa_plan *p) {
  void (*const routines[])(vexa_plan *) = {vexa_adjoint_1d, vexa_adjoint_2d, vexa_adjoint_3d};
  routines[p->d - 1](p);
}

template <class Plan>
struct Api;

template <>
struct Api<vexa_plan> {
  static constexpr auto init = core_init;
  static constexpr auto one_psi = vexa_precompute_one_psi, psi = vexa_precompute_psi,
                        fg_psi = vexa_precompute_fg_psi, lin_psi = vexa_precompute_lin_psi,
                        full_psi = vexa_precompute_full_psi;
  static constexpr auto trafo = vexa_trafo, adjoint = vexa_adjoint,
                        trafo_direct = vexa_trafo_direct, adjoint_direct = vexa_adjoint_direct,
                        trafo_fixed = core_trafo_fixed, adjoint_fixed = core_adjoint_fixed,
                        finalize = vexa_finalize;
  static constexpr auto check = vexa_check;
  static bool has_fft_plans(const vexa_plan &p) {
    return p.fft_forward_plan && p.fft_backward_plan;
  }
  static constexpr int width = 2;  // doubles per value: complex
};

template <>
struct Api<melv_plan> {
  static constexpr auto init = melv_init_guru;
  static constexpr auto one_psi = melv_precompute_one_psi, psi = melv_precompute_psi,
                        fg_psi = melv_precompute_fg_psi, lin_psi = melv_precompute_lin_psi,
                        full_psi = melv_precompute_full_psi;
  static constexpr auto trafo = melv_trafo, adjoint = melv_adjoint,
                        trafo_direct = melv_trafo_direct, adjoint_direct = melv_adjoint_direct,
                        trafo_fixed = melv_trafo, adjoint_fixed = melv_adjoint,
                        finalize = melv_finalize;
  static constexpr auto check = melv_check;
  static bool has_fft_plans(const melv_plan &p) { return p.r2r_plan != nullptr; }
  static constexpr int width = 1;
};

template <>
struct Api<dorn_plan> {
  static constexpr auto init = dorn_init_guru;
  static constexpr auto one_psi = dorn_precompute_one_psi, psi = dorn_precompute_psi,
                        fg_psi = dorn_precompute_fg_psi, lin_psi = dorn_precompute_lin_psi,
                        full_psi = dorn_precompute_full_psi;
  static constexpr auto trafo = dorn_trafo, adjoint = dorn_adjoint,
                        trafo_direct = dorn_trafo_direct, adjoint_direct = dorn_adjoint_direct,
                        trafo_fixed = dorn_trafo, adjoint_fixed = dorn_adjoint,
                        finalize = dorn_finalize;
  static constexpr auto check = dorn_check;
  static bool has_fft_plans(const dorn_plan &p) { return p.r2r_plan != nullptr; }
  static constexpr int width = 1;
};

// The precompute routine of one table flag; 0 runs the combined routine.
template <class Plan>
void precompute_table(Plan *p, unsigned flag) {
  using A = Api<Plan>;
  if (flag == 0) A::one_psi(p);
  if (flag == PRE_PSI) A::psi(p);
  if (flag == PRE_FG_PSI) A::fg_psi(p);
  if (flag == PRE_LIN_PSI) A::lin_psi(p);
  if (flag == PRE_FULL_PSI) A::full_psi(p);
}

inline double *data(fftw_complex *v) {
  return v ? &v[0][0] : nullptr;
}
inline double *data(double *v) {
  return v;
}

template <class Reference>
using plan_of = std::remove_cvref_t<Reference>;

// One plan of any of the three kinds, with the fields the cases look at.
class AnyPlan {
 public:
  explicit AnyPlan(Engine engine) : engine_(engine) {}

  template <class F>
  decltype(auto) with(F f) {
    switch (engine_) {
      case Engine::core:
        return f(core_);
      case Engine::cosine:
        return f(cosine_);
      default:
        return f(sine_);
    }
  }

  void init(int d, const int *N, int M, const int *n, int m, unsigned flags,
            unsigned fft = FFTW_ESTIMATE) {
    with([&](auto &p) { Api<plan_of<decltype(p)>>::init(&p, d, N, M, n, m, flags, fft); });
  }
  // Nodes in the family's range, coefficients and samples in [-1, 1).
  void fill(unsigned seed) {
    const double lo = engine_ == Engine::core ? -0.5 : 0.0;
    fill_uniform(x(), coordinates(), lo, 0.5, seed);
    fill_uniform(f_hat(), f_hat_doubles(), -1.0, 1.0, seed + 1);
    fill_uniform(f(), f_doubles(), -1.0, 1.0, seed + 2);
  }
  void precompute(unsigned flag = 0) {
    with([&](auto &p) { precompute_table(&p, flag); });
  }
  void trafo() {
    with([](auto &p) { Api<plan_of<decltype(p)>>::trafo(&p); });
  }
  void adjoint() {
    with([](auto &p) { Api<plan_of<decltype(p)>>::adjoint(&p); });
  }
  void trafo_direct() {
    with([](auto &p) { Api<plan_of<decltype(p)>>::trafo_direct(&p); });
  }
  void adjoint_direct() {
    with([](auto &p) { Api<plan_of<decltype(p)>>::adjoint_direct(&p); });
  }
  void trafo_fixed() {
    with([](auto &p) { Api<plan_of<decltype(p)>>::trafo_fixed(&p); });
  }
  void adjoint_fixed() {
    with([](auto &p) { Api<plan_of<decltype(p)>>::adjoint_fixed(&p); });
  }
  void finalize() {
    with([](auto &p) { Api<plan_of<decltype(p)>>::finalize(&p); });
  }
  const char *check() {
    return with([](auto &p) { return Api<plan_of<decltype(p)>>::check(&p); });
  }

  unsigned flags() {
    return with([](auto &p) { return p.flags; });
  }
  int d() {
    return with([](auto &p) { return p.d; });
  }
  int m() {
    return with([](auto &p) { return p.m; });
  }
  int M() {
    return with([](auto &p) { return p.M_total; });
  }
  int N_total() {
    return with([](auto &p) { return p.N_total; });
  }
  bool has_fft_plans() {
    return with([](auto &p) { return Api<plan_of<decltype(p)>>::has_fft_plans(p); });
  }
  double *psi() {
    return with([](auto &p) { return p.psi; });
  }
  double *x() {
    return with([](auto &p) { return p.x; });
  }
  double *f() {
    return with([](auto &p) { return data(p.f); });
  }
  double *f_hat() {
    return with([](auto &p) { return data(p.f_hat); });
  }
  std::size_t coordinates() { return static_cast<std::size_t>(d()) * M(); }
  // Doubles per value of f and f_hat.
  std::size_t width() {
    return with([](auto &p) { return static_cast<std::size_t>(Api<plan_of<decltype(p)>>::width); });
  }
  std::size_t f_doubles() { return width() * static_cast<std::size_t>(M()); }
  std::size_t f_hat_doubles() { return width() * static_cast<std::size_t>(N_total()); }
  std::vector<double> samples() { return {f(), f() + f_doubles()}; }
  std::vector<double> coefficients() { return {f_hat(), f_hat() + f_hat_doubles()}; }
  void set_samples(const std::vector<double> &v) { std::copy(v.begin(), v.end(), f()); }
  void set_coefficients(const std::vector<double> &v) { std::copy(v.begin(), v.end(), f_hat()); }

  // Doubles in the window table, for the tables the cases fill by hand.
  std::size_t table_doubles() {
    const std::size_t L = static_cast<std::size_t>(2 * m() + 2);
    const std::size_t dM = coordinates();
    if (flags() & PRE_PSI) return L * dM;
    if (flags() & PRE_FG_PSI) return 2 * dM;
    return 0;
  }
  // Every pointer finalize releases is null.
  bool released() {
    return with([](auto &p) {
      bool all = !p.N && !p.n && !p.sigma && !p.b && !p.psi && !p.psi_grid_index &&
                 !p.psi_node_count && !p.deconv_factors && !p.grid_a && !p.grid_b && !p.x && !p.f &&
                 !p.f_hat && !Api<plan_of<decltype(p)>>::has_fft_plans(p);
      if constexpr (std::is_same_v<std::decay_t<decltype(p)>, vexa_plan>)
        all = all && !p.sorted_index;
      else
        all = all && !p.r2r_kinds;
      return all;
    });
  }
  const int *sorted_index() { return engine_ == Engine::core ? core_.sorted_index : nullptr; }

 private:
  Engine engine_;
  vexa_plan core_{};
  melv_plan cosine_{};
  dorn_plan sine_{};
};

double relative_difference(const std::vector<double> &a, const std::vector<double> &b) {
  double num = 0, den = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    num += (a[i] - b[i]) * (a[i] - b[i]);
    den += b[i] * b[i];
  }
  return std::sqrt(num / den);
}

// The fast routines (the general ones and the core's own of each dimension)
// give exactly what the direct sums give.
void expect_exact_sums(AnyPlan &p) {
  const auto f_hat = p.coefficients();
  const auto f = p.samples();
  p.trafo_direct();
  const auto direct = p.samples();
  p.trafo();
  EXPECT_EQ(p.samples(), direct) << "trafo";
  p.set_samples(f);
  p.trafo_fixed();
  EXPECT_EQ(p.samples(), direct) << "trafo of the dimension";

  p.set_samples(f);
  p.adjoint_direct();
  const auto direct_adjoint = p.coefficients();
  p.set_coefficients(f_hat);
  p.adjoint();
  EXPECT_EQ(p.coefficients(), direct_adjoint) << "adjoint";
  p.set_coefficients(f_hat);
  p.adjoint_fixed();
  EXPECT_EQ(p.coefficients(), direct_adjoint) << "adjoint of the dimension";
  p.set_samples(f);
  p.set_coefficients(f_hat);
}

// The fast trafo after the precomputation is within the window's accuracy.
void expect_accurate(AnyPlan &p, double tolerance) {
  const auto f = p.samples();
  p.trafo_direct();
  const auto direct = p.samples();
  p.set_samples(f);
  p.trafo();
  EXPECT_LT(relative_difference(p.samples(), direct), tolerance);
}

class Misuse : public LeakCheckedTest, public ::testing::WithParamInterface<Family> {
 protected:
  const Family &family() const { return GetParam(); }
  // A plan of the family's shape; the default m = 8 fits every dimension.
  void open(AnyPlan &p, unsigned flags, int m = 8, unsigned fft = FFTW_ESTIMATE) {
    p.init(family().d, family().N, family().M, nullptr, m, flags, fft);
    p.fill(17);
  }
};

// Of several table flags init keeps the first of PRE_FULL_PSI, PRE_PSI,
// PRE_FG_PSI, PRE_LIN_PSI and clears the others; the plan then computes what
// a plan given the kept flag alone computes, to the bit, and finalize
// returns every block.
TEST_P(Misuse, SeveralTableFlagsKeepOneTable) {
  struct Case {
    unsigned given, kept;
  };
  const Case cases[] = {{PRE_PSI | PRE_FULL_PSI, PRE_FULL_PSI},
                        {PRE_PSI | PRE_LIN_PSI, PRE_PSI},
                        {PRE_PSI | PRE_FG_PSI, PRE_PSI},
                        {PRE_FG_PSI | PRE_LIN_PSI, PRE_FG_PSI},
                        {kTableBits, PRE_FULL_PSI}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << c.given);
    std::vector<double> trafo[2], adjoint[2];
    for (int alone = 0; alone < 2; ++alone) {
      AnyPlan p(family().engine);
      open(p, kOwned | PRE_PHI_HUT | SORT_NODES | (alone ? c.kept : c.given));
      EXPECT_EQ(p.flags() & kTableBits, c.kept);
      EXPECT_EQ(p.flags() & ~kTableBits, kOwned | PRE_PHI_HUT | SORT_NODES);
      p.precompute();
      const auto f = p.samples();
      p.trafo();
      trafo[alone] = p.samples();
      p.set_samples(f);
      p.adjoint();
      adjoint[alone] = p.coefficients();
      if (c.kept != PRE_FG_PSI) {
        p.set_samples(f);
        expect_accurate(p, 1e-9);
      }
      p.finalize();
    }
    EXPECT_EQ(trafo[0], trafo[1]);
    EXPECT_EQ(adjoint[0], adjoint[1]);
  }
}

// A precompute routine whose table the plan does not hold writes nothing:
// the plan's own table (or the node order) keeps its bytes, and a plan
// without a table has none written.
TEST_P(Misuse, PrecomputeWithoutItsFlagWritesNothing) {
  for (unsigned held : {0u, PRE_PSI, PRE_FG_PSI}) {
    SCOPED_TRACE(::testing::Message() << "held " << held);
    AnyPlan p(family().engine);
    open(p, kOwned | SORT_NODES | held);
    std::vector<double> table(p.table_doubles());
    for (std::size_t i = 0; i < table.size(); ++i) p.psi()[i] = table[i] = 0.25 + i;
    std::vector<int> order;
    if (p.sorted_index()) order.assign(p.sorted_index(), p.sorted_index() + 2 * p.M());
    for (unsigned flag : kTables) {
      if (flag == held) continue;
      p.precompute(flag);
    }
    if (held == 0) {
      EXPECT_EQ(p.psi(), nullptr);
    }
    EXPECT_EQ(std::vector<double>(p.psi(), p.psi() + table.size()), table);
    if (p.sorted_index()) {
      EXPECT_EQ(std::vector<int>(p.sorted_index(), p.sorted_index() + 2 * p.M()), order);
    }
    p.finalize();
  }
}

// FFTW returns no plan for FFTW_WISDOM_ONLY without wisdom; the fast
// routines then compute the exact sums.
TEST_P(Misuse, RefusedFftPlanGivesTheExactSums) {
  fftw_forget_wisdom();
  AnyPlan p(family().engine);
  open(p, kOwned | PRE_PHI_HUT | PRE_PSI | SORT_NODES, 8, FFTW_ESTIMATE | FFTW_WISDOM_ONLY);
  ASSERT_FALSE(p.has_fft_plans());
  p.precompute();
  expect_exact_sums(p);
  p.finalize();
}

// Transforms before the precomputation, after the nodes moved, and with the
// precomputation run twice stay inside the plan's arrays; the node order is
// the identity from init on, and an unfilled PRE_FULL_PSI table has no
// entries (NaN samples, nothing added by the adjoint). Precomputing for the
// current nodes restores the accuracy.
TEST_P(Misuse, AnyCallOrderAfterInit) {
  const unsigned tables[] = {PRE_PSI, PRE_FG_PSI, PRE_FULL_PSI, FG_PSI, 0u};
  for (unsigned table : tables) {
    SCOPED_TRACE(::testing::Message() << "table " << table);
    AnyPlan p(family().engine);
    open(p, kOwned | PRE_PHI_HUT | SORT_NODES | table);
    if (p.sorted_index()) {
      for (int j = 0; j < p.M(); ++j) EXPECT_EQ(p.sorted_index()[2 * j + 1], j);
    }
    const auto f = p.samples();
    p.trafo();
    if (table == PRE_FULL_PSI) {
      for (double v : p.samples()) EXPECT_TRUE(std::isnan(v));
    }
    p.trafo_fixed();
    p.set_samples(f);
    p.adjoint();
    p.set_samples(f);
    p.adjoint_fixed();

    p.precompute();
    p.precompute();
    // New nodes, old tables: wrong numbers at worst.
    fill_uniform(p.x(), p.coordinates(), family().engine == Engine::core ? -0.5 : 0.0, 0.5, 99);
    p.set_samples(f);
    p.trafo();
    p.trafo_fixed();
    p.set_samples(f);
    p.adjoint();
    p.adjoint_fixed();
    p.precompute();
    p.set_samples(f);
    if (table != PRE_FG_PSI && table != FG_PSI) expect_accurate(p, 1e-9);
    p.finalize();
  }
}

// A plan without a window (m < 0) has empty tables, its precompute routines
// do nothing, and every fast routine computes the exact sums.
TEST_P(Misuse, NegativeCutoffGivesTheExactSums) {
  for (int m : {-1, -3}) {
    for (unsigned table : {0u, FG_PSI, PRE_PSI, PRE_FG_PSI, PRE_LIN_PSI, PRE_FULL_PSI}) {
      SCOPED_TRACE(::testing::Message() << "m " << m << " table " << table);
      AnyPlan p(family().engine);
      open(p, kOwned | PRE_PHI_HUT | SORT_NODES | table, m);
      p.precompute();
      for (unsigned flag : kTables) p.precompute(flag);
      expect_exact_sums(p);
      p.finalize();
    }
  }
}

// Without CREATE_FFT_PLAN the plan has no grids; the fast routines compute
// the exact sums.
TEST_P(Misuse, NoGridsGiveTheExactSums) {
  for (unsigned table : {0u, PRE_PSI, PRE_FULL_PSI}) {
    SCOPED_TRACE(::testing::Message() << "table " << table);
    AnyPlan p(family().engine);
    open(p, (kOwned & ~CREATE_FFT_PLAN) | PRE_PHI_HUT | SORT_NODES | table);
    EXPECT_FALSE(p.has_fft_plans());
    p.precompute();
    expect_exact_sums(p);
    p.finalize();
  }
}

// A plan of no dimension has one coefficient and the empty product as its
// basis function: f_j = f_hat[0], and the adjoint sums the samples.
TEST_P(Misuse, ZeroDimensionsGiveTheEmptyProduct) {
  AnyPlan p(family().engine);
  const int M = 5;
  p.init(0, nullptr, M, nullptr, 8, kOwned | PRE_PHI_HUT | PRE_PSI | SORT_NODES);
  ASSERT_EQ(p.N_total(), 1);
  fill_uniform(p.f_hat(), p.f_hat_doubles(), -1.0, 1.0, 3);
  fill_uniform(p.f(), p.f_doubles(), -1.0, 1.0, 4);
  p.precompute();
  for (unsigned flag : kTables) p.precompute(flag);
  const auto f_hat = p.coefficients();
  const auto f = p.samples();
  const std::size_t w = f_hat.size();
  std::vector<double> each(f.size()), sum(w, 0.0);
  for (std::size_t j = 0; j < f.size(); ++j) {
    each[j] = f_hat[j % w];
    sum[j % w] += f[j];
  }
  p.trafo();
  EXPECT_EQ(p.samples(), each);
  p.set_samples(f);
  p.adjoint();
  EXPECT_EQ(p.coefficients(), sum);
  p.set_coefficients(f_hat);
  p.trafo_direct();
  EXPECT_EQ(p.samples(), each);
  p.set_samples(f);
  p.adjoint_direct();
  EXPECT_EQ(p.coefficients(), sum);
  p.finalize();
}

// Finalize leaves every pointer it released null, so a second call frees
// nothing (the fixture counts a second free of a block as foreign).
TEST_P(Misuse, FinalizeTwiceIsHarmless) {
  for (unsigned table : {PRE_PSI, PRE_FULL_PSI, PRE_FG_PSI}) {
    AnyPlan p(family().engine);
    open(p, kOwned | PRE_PHI_HUT | SORT_NODES | table);
    p.precompute();
    p.finalize();
    EXPECT_TRUE(p.released()) << table;
    p.finalize();
    EXPECT_TRUE(p.released()) << table;
  }
}

// Stored-product tables (any dimension) and the general code of four
// dimensions with nodes no caller should pass: a NaN or infinite coordinate
// gives a NaN sample and adds nothing to the adjoint; a coordinate outside
// [-1/2, 1/2) is taken modulo 1 (1e300 lands somewhere inside the grid).
// Every other node's sample is what it is without the bad ones, and the
// adjoint is that of the plan in which the bad nodes carry zero samples.
TEST(MisuseNodes, StrayCoordinatesStayInsideTheGrid) {
  vexa::testing::AllocationCounter counter;
  struct Case {
    int d;
    int N[4];
    unsigned table;
  };
  const Case cases[] = {{1, {16}, PRE_FULL_PSI},         {2, {16, 12}, PRE_FULL_PSI},
                        {3, {10, 12, 10}, PRE_FULL_PSI}, {4, {4, 6, 4, 4}, PRE_FULL_PSI},
                        {4, {4, 6, 4, 4}, PRE_PSI},      {4, {4, 6, 4, 4}, 0u}};
  const double stray[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -7.9, 3.2};
  const int M = 10;  // nodes 0 ... 5 carry one stray coordinate each
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "d " << c.d << " table " << c.table);
    const int m = c.d == 4 ? 1 : 4;
    AnyPlan bad(Engine::core), good(Engine::core);
    for (AnyPlan *p : {&bad, &good}) {
      p->init(c.d, c.N, M, nullptr, m, kOwned | PRE_PHI_HUT | c.table);
      p->fill(23);
    }
    for (int j = 0; j < 6; ++j) {
      const std::size_t at = static_cast<std::size_t>(j) * c.d + (j % c.d);
      bad.x()[at] = stray[j];
      good.x()[at] = j < 3 ? 0.0 : std::remainder(stray[j], 1.0);
    }
    for (AnyPlan *p : {&bad, &good}) p->precompute();
    const auto f = bad.samples();
    bad.trafo();
    good.trafo();
    const auto got = bad.samples(), want = good.samples();
    for (int j = 0; j < M; ++j)
      for (int part = 0; part < 2; ++part) {
        const double v = got[2 * j + part], w = want[2 * j + part];
        if (j < 3) {
          EXPECT_TRUE(std::isnan(v)) << j;
        } else if (j >= 6) {
          EXPECT_EQ(v, w) << j;
        } else {
          EXPECT_NEAR(v, w, 1e-9 * (1 + std::fabs(w))) << j;
        }
      }
    // Adjoint, with the finite strays moved to their images in both plans:
    // the NaN and infinite nodes add what zero samples add, nothing.
    for (int j = 3; j < 6; ++j) {
      const std::size_t at = static_cast<std::size_t>(j) * c.d + (j % c.d);
      bad.x()[at] = good.x()[at];
    }
    std::vector<double> zeroed = f;
    for (int j = 0; j < 3; ++j) zeroed[2 * j] = zeroed[2 * j + 1] = 0.0;
    bad.set_samples(f);
    good.set_samples(zeroed);
    for (AnyPlan *p : {&bad, &good}) {
      p->precompute();
      p->adjoint();
    }
    EXPECT_EQ(bad.coefficients(), good.coefficients());
    bad.finalize();
    good.finalize();
  }
  EXPECT_EQ(counter.live_blocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, Misuse, ::testing::ValuesIn(kFamilies),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MisuseNull, FinalizeAndCheckAcceptNull) {
  vexa_finalize(nullptr);
  melv_finalize(nullptr);
  dorn_finalize(nullptr);
  EXPECT_STREQ(vexa_check(nullptr), "Plan is null.");
  EXPECT_STREQ(melv_check(nullptr), "Plan is null.");
  EXPECT_STREQ(dorn_check(nullptr), "Plan is null.");
}

void print_to_stderr(const char *message) {
  std::fputs(message, stderr);
}

struct SizeCase {
  Engine engine;
  int d;
  int N[3];
  int n[3];  // {0, ...}: the default lengths
  int M, m, K;
  unsigned flags;
  const char *message;
};

// The init of the case's family: with the default lengths the simple init
// (guru for the cosine and sine plans, which take a null n).
void init_with_sizes(const SizeCase &c) {
  int N[3] = {c.N[0], c.N[1], c.N[2]}, n[3] = {c.n[0], c.n[1], c.n[2]};
  int *lengths = c.n[0] ? n : nullptr;
  vexa_plan core;
  melv_plan cosine;
  dorn_plan sine;
  if (c.engine == Engine::core && !lengths) vexa_init(&core, c.d, N, c.M);
  if (c.engine == Engine::core) vexa_init_lin(&core, c.d, N, c.M, n, c.m, c.K, c.flags, 0);
  if (c.engine == Engine::cosine) melv_init_guru(&cosine, c.d, N, c.M, lengths, c.m, c.flags, 0);
  if (c.engine == Engine::sine) dorn_init_guru(&sine, c.d, N, c.M, lengths, c.m, c.flags, 0);
}

// Sizes an init cannot store end the process through vexa_die (exit status
// 1) with a message that names the size, before anything is allocated.
TEST(MisuseSizesDeathTest, WrongSizesNameThemselves) {
  const unsigned plain = ALLOC_X | ALLOC_F | ALLOC_F_HAT;
  const SizeCase cases[] = {
      {Engine::core,
       2,
       {16, 0},
       {0},
       4,
       8,
       0,
       plain,
       "^vexa_init: N\\[1\\] = 0 is not a positive bandwidth\n$"},
      {Engine::core,
       1,
       {-4},
       {0},
       4,
       8,
       0,
       plain,
       "^vexa_init: N\\[0\\] = -4 is not a positive bandwidth\n$"},
      {Engine::core,
       2,
       {8, 8},
       {16, -2},
       4,
       2,
       0,
       plain,
       "^vexa_init: n\\[1\\] = -2 is not a positive grid length\n$"},
      {Engine::core, 1, {8}, {0}, -1, 2, 0, plain, "^vexa_init: M = -1 is negative\n$"},
      {Engine::core, -1, {8}, {0}, 4, 2, 0, plain, "^vexa_init: d = -1 is negative\n$"},
      {Engine::core,
       2,
       {65536, 65536},
       {4, 4},
       1,
       1,
       0,
       plain,
       "^vexa_init: N_total = 4294967296 exceeds INT_MAX\n$"},
      {Engine::core,
       2,
       {2, 2},
       {65536, 65536},
       1,
       1,
       0,
       plain,
       "^vexa_init: n_total = 4294967296 exceeds INT_MAX\n$"},
      {Engine::core,
       1,
       {(1 << 30) + 2},
       {0},
       1,
       1,
       0,
       plain,
       "^vexa_init: n\\[0\\] = 4294967296 exceeds INT_MAX\n$"},
      {Engine::core,
       3,
       {4, 4, 4},
       {8, 8, 8},
       400000,
       8,
       0,
       plain | PRE_FULL_PSI,
       "^vexa_init: M \\(2m\\+2\\)\\^d = 2332800000 PRE_FULL_PSI entries exceed INT_MAX\n$"},
      {Engine::core,
       1,
       {8},
       {16},
       4,
       2,
       -5,
       plain | PRE_LIN_PSI,
       "^vexa_init: K = -5 is negative\n$"},
      {Engine::core,
       1,
       {8},
       {16},
       4,
       1 << 30,
       0,
       plain,
       "^vexa_init: m = 1073741824 makes 2m\\+2 exceed INT_MAX\n$"},
      {Engine::cosine,
       2,
       {16, 0},
       {0},
       4,
       8,
       0,
       plain,
       "^melv_init: N\\[1\\] = 0 is not a positive bandwidth\n$"},
      {Engine::cosine,
       2,
       {65536, 65536},
       {4, 4},
       1,
       1,
       0,
       plain,
       "^melv_init: N_total = 4294967296 exceeds INT_MAX\n$"},
      {Engine::sine, 1, {8}, {0}, -2, 8, 0, plain, "^dorn_init: M = -2 is negative\n$"},
      {Engine::sine,
       1,
       {8},
       {0},
       3,
       200000000,
       0,
       plain | PRE_LIN_PSI,
       "^dorn_init: K = 204800002048 exceeds INT_MAX - 1\n$"},
  };
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EXIT((vexa_die_hook = print_to_stderr, init_with_sizes(c)), ::testing::ExitedWithCode(1),
                c.message);
  }
}

// Without a die hook the process ends as quietly as vexa_die itself.
TEST(MisuseSizesDeathTest, WithoutHookNothingIsPrinted) {
  EXPECT_EXIT(
      {
        vexa_die_hook = nullptr;
        vexa_plan p;
        vexa_init_1d(&p, 0, 4);
      },
      ::testing::ExitedWithCode(1), "^$");
}

}  // namespace
