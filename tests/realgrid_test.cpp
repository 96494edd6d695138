// Behaviour shared by the cosine and sine transforms, run for both: fast
// against exact sums for every window strategy, the folding at the ends of
// the grid against the operator the window rows define, the adjoint as the
// exact transpose, and the plan-level choices (several table flags, no FFT
// plan, the check).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "allocation_counter.hpp"
#include "reference.hpp"
#include "util/window.hpp"
#include "vexa.h"

namespace {

using vexa::testing::fill_uniform;
using vexa::testing::LeakCheckedTest;

struct Cosine {
  using Plan = melv_plan;
  static constexpr int first = 0;
  static int default_length(int N) { return 2 * vexa_next_power_of_2(N) - 2; }
  static int period(int n) { return 2 * (n - 1); }
  static long double basis(long double a) { return std::cos(a); }
  static void init_guru(Plan *p, int d, const int *N, int M, const int *n, int m, unsigned f) {
    melv_init_guru(p, d, N, M, n, m, f, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  }
  static void precompute(Plan *p) { melv_precompute_one_psi(p); }
  // The precompute routine of one table flag.
  static void precompute_table(unsigned flag, Plan *p) {
    if (flag == PRE_PSI) melv_precompute_psi(p);
    if (flag == PRE_FG_PSI) melv_precompute_fg_psi(p);
    if (flag == PRE_LIN_PSI) melv_precompute_lin_psi(p);
    if (flag == PRE_FULL_PSI) melv_precompute_full_psi(p);
  }
  static void trafo(Plan *p) { melv_trafo(p); }
  static void adjoint(Plan *p) { melv_adjoint(p); }
  static void trafo_direct(Plan *p) { melv_trafo_direct(p); }
  static void adjoint_direct(Plan *p) { melv_adjoint_direct(p); }
  static const char *check(Plan *p) { return melv_check(p); }
  static void finalize(Plan *p) { melv_finalize(p); }
};

struct Sine {
  using Plan = dorn_plan;
  static constexpr int first = 1;
  static int default_length(int N) { return 2 * vexa_next_power_of_2(N) - 1; }
  static int period(int n) { return 2 * (n + 1); }
  static long double basis(long double a) { return std::sin(a); }
  static void init_guru(Plan *p, int d, const int *N, int M, const int *n, int m, unsigned f) {
    dorn_init_guru(p, d, N, M, n, m, f, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  }
  static void precompute(Plan *p) { dorn_precompute_one_psi(p); }
  static void precompute_table(unsigned flag, Plan *p) {
    if (flag == PRE_PSI) dorn_precompute_psi(p);
    if (flag == PRE_FG_PSI) dorn_precompute_fg_psi(p);
    if (flag == PRE_LIN_PSI) dorn_precompute_lin_psi(p);
    if (flag == PRE_FULL_PSI) dorn_precompute_full_psi(p);
  }
  static void trafo(Plan *p) { dorn_trafo(p); }
  static void adjoint(Plan *p) { dorn_adjoint(p); }
  static void trafo_direct(Plan *p) { dorn_trafo_direct(p); }
  static void adjoint_direct(Plan *p) { dorn_adjoint_direct(p); }
  static const char *check(Plan *p) { return dorn_check(p); }
  static void finalize(Plan *p) { dorn_finalize(p); }
};

constexpr unsigned kOwned = ALLOC_X | ALLOC_F_HAT | ALLOC_F | CREATE_FFT_PLAN;
constexpr long double kTwoPi = 6.283185307179586476925286766559L;

struct Shape {
  int d;
  int N[4];
  int M;
};
// d = 4 runs the generic code of any dimension.
const Shape kShapes[] = {
    {1, {32}, 40}, {2, {16, 12}, 40}, {3, {10, 12, 10}, 24}, {4, {10, 10, 12, 10}, 6}};

// Per node and dimension, the factor that multiplies frequency k in the
// transform: the exact sums use basis(2 pi k x); the fast transform with
// window rows w uses sum_l w(l) basis(2 pi k (u+l)/L) / phi_hat(k), since the
// grid holds the (even or odd, periodic) sums at the points p/L. Both
// operators are sum_k f_hat[k] prod_t factor_t(k_t) and its transpose.
using Factors = std::function<long double(int node, int t, int k)>;

template <class Kind>
struct Problem {
  int d = 0;
  std::vector<int> N, n;
  int M = 0;
  std::vector<double> x;

  int frequencies(int t) const { return N[t] - Kind::first; }
  int total() const {
    int c = 1;
    for (int t = 0; t < d; ++t) c *= frequencies(t);
    return c;
  }

  // The operator sum_k f_hat[k] prod_t factor(j, t, k_t) in long double.
  std::vector<long double> apply(const Factors &factor, const double *f_hat) const {
    const auto table = tabulate(factor);
    std::vector<long double> out(static_cast<std::size_t>(M), 0.0L);
    for (int j = 0; j < M; ++j)
      for (int e = 0; e < total(); ++e) out[j] += f_hat[e] * product(table, j, e);
    return out;
  }
  std::vector<long double> apply_transposed(const Factors &factor, const double *f) const {
    const auto table = tabulate(factor);
    std::vector<long double> out(static_cast<std::size_t>(total()), 0.0L);
    for (int e = 0; e < total(); ++e)
      for (int j = 0; j < M; ++j) out[e] += f[j] * product(table, j, e);
    return out;
  }
  // table[(j d + t) * N_max + k - first] = factor(j, t, k).
  std::vector<long double> tabulate(const Factors &factor) const {
    std::vector<long double> table(static_cast<std::size_t>(M * d * max_frequencies()));
    for (int j = 0; j < M; ++j)
      for (int t = 0; t < d; ++t)
        for (int i = 0; i < frequencies(t); ++i)
          table[(j * d + t) * max_frequencies() + i] = factor(j, t, i + Kind::first);
    return table;
  }
  int max_frequencies() const {
    int c = 0;
    for (int t = 0; t < d; ++t) c = std::max(c, frequencies(t));
    return c;
  }
  long double product(const std::vector<long double> &table, int j, int e) const {
    long double p = 1.0L;
    for (int t = d - 1; t >= 0; --t) {
      p *= table[(j * d + t) * max_frequencies() + e % frequencies(t)];
      e /= frequencies(t);
    }
    return p;
  }

  Factors exact() const {
    return [this](int j, int t, int k) {
      return Kind::basis(kTwoPi * k * static_cast<long double>(x[j * d + t]));
    };
  }
  // rows(y, b, l) is the window value at offset l of a node at distance y
  // from the window start.
  Factors windowed(int m, std::function<long double(double, double, int)> rows) const {
    return [this, m, rows](int j, int t, int k) {
      const int L = Kind::period(n[t]);
      const double b = vexa::detail::window_shape(static_cast<double>(L / 2) / N[t]);
      const double scaled = L * x[j * d + t];
      const int u = static_cast<int>(std::rint(scaled)) - m;
      long double sum = 0.0L;
      for (int l = 0; l < 2 * m + 2; ++l)
        sum += rows(scaled - u, b, l) * Kind::basis(kTwoPi * k * (u + l) / L);
      return sum / vexa::detail::window_phi_hat(k, L, m, b);
    };
  }
};

long double kaiser_bessel_row(int m, double y, double b, int l) {
  return vexa::detail::window_from_distance(y - l, m, b);
}
// The factorised rows: phi(y) exp(2 y l / b) exp(-l^2 / b).
long double factorised_row(int m, double y, double b, int l) {
  return vexa::detail::window_from_distance(y, m, b) * std::exp(2.0L * y * l / b) *
         std::exp(-static_cast<long double>(l) * l / b);
}

double relative_error(const double *values, const std::vector<long double> &reference) {
  long double diff = 0.0L, norm = 0.0L;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    diff += (values[i] - reference[i]) * (values[i] - reference[i]);
    norm += reference[i] * reference[i];
  }
  return static_cast<double>(std::sqrt(diff / norm));
}

template <class Kind>
Problem<Kind> make_problem(const Shape &s, int n_extra = 0) {
  Problem<Kind> pr;
  pr.d = s.d;
  pr.M = s.M;
  for (int t = 0; t < s.d; ++t) {
    pr.N.push_back(s.N[t]);
    pr.n.push_back(Kind::default_length(s.N[t]) + n_extra);
  }
  pr.x.resize(static_cast<std::size_t>(s.d * s.M));
  fill_uniform(pr.x.data(), pr.x.size(), 0.0, 0.5, 11 + s.d);
  // Nodes on both ends of the interval in every coordinate.
  for (int t = 0; t < s.d; ++t) {
    pr.x[t] = 0.0;
    pr.x[s.d + t] = std::nextafter(0.5, 0.0);
  }
  pr.x[2 * s.d] = 0.0;
  return pr;
}

template <class Kind>
class RealGridTest : public LeakCheckedTest {
 protected:
  using Plan = typename Kind::Plan;

  // Init and fill the plan, without precomputing.
  void open_bare(const Problem<Kind> &pr, int m, unsigned flags) {
    Kind::init_guru(&plan_, pr.d, pr.N.data(), pr.M, pr.n.data(), m, flags);
    std::memcpy(plan_.x, pr.x.data(), pr.x.size() * sizeof(double));
    fill_uniform(plan_.f_hat, static_cast<std::size_t>(plan_.N_total), -1.0, 1.0, 5);
    fill_uniform(plan_.f, static_cast<std::size_t>(plan_.M_total), -1.0, 1.0, 6);
  }
  void open(const Problem<Kind> &pr, int m, unsigned flags) {
    open_bare(pr, m, flags);
    Kind::precompute(&plan_);
  }
  std::vector<double> f_hat() const { return {plan_.f_hat, plan_.f_hat + plan_.N_total}; }
  std::vector<double> f() const { return {plan_.f, plan_.f + plan_.M_total}; }
  void fold_case(int m);

  Plan plan_;
};

using Kinds = ::testing::Types<Cosine, Sine>;
class KindNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, Cosine> ? "Cosine" : "Sine";
  }
};
TYPED_TEST_SUITE(RealGridTest, Kinds, KindNames);

struct Strategy {
  const char *name;
  unsigned flags;
  double tolerance;  // relative l2 error against the exact sums
};
const Strategy kStrategies[] = {
    {"PRE_PSI", PRE_PHI_HUT | PRE_PSI | OUT_OF_PLACE_FFT, 1e-11},
    {"PRE_PSI in place", PRE_PHI_HUT | PRE_PSI, 1e-11},
    {"PRE_FULL_PSI", PRE_PHI_HUT | PRE_FULL_PSI | OUT_OF_PLACE_FFT, 1e-11},
    {"formula, factors on the spot", OUT_OF_PLACE_FFT, 1e-11},
    {"PRE_LIN_PSI", PRE_PHI_HUT | PRE_LIN_PSI | OUT_OF_PLACE_FFT, 1e-6},
};

TYPED_TEST(RealGridTest, FastMatchesExactSumsForEveryStrategy) {
  for (const Shape &shape : kShapes) {
    const auto pr = make_problem<TypeParam>(shape);
    const auto exact = pr.exact();
    for (const Strategy &s : kStrategies) {
      SCOPED_TRACE(::testing::Message() << "d = " << shape.d << ", " << s.name);
      this->open(pr, 8, kOwned | s.flags);
      const auto f_hat = this->f_hat();
      const auto f = this->f();
      const auto trafo_ref = pr.apply(exact, f_hat.data());
      const auto adjoint_ref = pr.apply_transposed(exact, f.data());

      TypeParam::trafo(&this->plan_);
      EXPECT_LE(relative_error(this->plan_.f, trafo_ref), s.tolerance);
      TypeParam::trafo_direct(&this->plan_);
      EXPECT_LE(relative_error(this->plan_.f, trafo_ref), 1e-14);

      std::memcpy(this->plan_.f, f.data(), f.size() * sizeof(double));
      TypeParam::adjoint(&this->plan_);
      EXPECT_LE(relative_error(this->plan_.f_hat, adjoint_ref), s.tolerance);
      TypeParam::adjoint_direct(&this->plan_);
      EXPECT_LE(relative_error(this->plan_.f_hat, adjoint_ref), 1e-14);
      TypeParam::finalize(&this->plan_);
    }
  }
}

// Nodes whose windows fold at the ends of the grid: at 0 (the window covers
// both sides of the mirror point), just above it, with the last window
// position on n-1, n, n+1 and beyond, and just below 1/2. The fast transform
// must equal the operator of its window rows to rounding, independently of
// how well the window approximates the sums; this is also how the factorised
// strategies, whose rows are not the window's, are checked.
// With m = 8 the outermost window values are 1e-16 of the central ones, so a
// small m is needed to see them.
TYPED_TEST(RealGridTest, FoldingMatchesTheOperatorOfTheWindowRows) {
  for (int m : {2, 8}) {
    this->fold_case(m);
  }
}

template <class Kind>
void RealGridTest<Kind>::fold_case(int m) {
  using TypeParam = Kind;
  const int N = 16;
  const int n = TypeParam::default_length(N);
  const int L = TypeParam::period(n);
  std::vector<double> edge = {0.0, 1e-9, 0.5 / L, std::nextafter(0.5, 0.0), 0.25};
  // The last window position at n - 2 .. n + 2.
  for (int end = n - m - 3; end <= n - m + 1; ++end) edge.push_back(double(end) / L);
  const int count = static_cast<int>(edge.size());

  struct Case {
    const char *name;
    unsigned flags;
    bool factorised;
  };
  const Case cases[] = {{"PRE_PSI", PRE_PSI, false},
                        {"PRE_FULL_PSI", PRE_FULL_PSI, false},
                        {"formula", 0, false},
                        {"FG_PSI", FG_PSI, true},
                        {"PRE_FG_PSI", PRE_FG_PSI, true}};
  for (int d = 1; d <= 2; ++d) {
    Problem<TypeParam> pr;
    pr.d = d;
    pr.N.assign(d, N);
    pr.n.assign(d, n);
    // d = 1: every edge node; d = 2: every pair of them.
    pr.M = d == 1 ? count : count * count;
    for (int j = 0; j < pr.M; ++j) {
      pr.x.push_back(edge[j % count]);
      if (d == 2) pr.x.push_back(edge[j / count]);
    }
    for (const Case &c : cases) {
      SCOPED_TRACE(::testing::Message() << "m = " << m << ", d = " << d << ", " << c.name);
      this->open(pr, m, kOwned | PRE_PHI_HUT | OUT_OF_PLACE_FFT | c.flags);
      const auto rows = pr.windowed(m, [m, &c](double y, double b, int l) {
        return c.factorised ? factorised_row(m, y, b, l) : kaiser_bessel_row(m, y, b, l);
      });
      const auto f_hat = this->f_hat();
      const auto f = this->f();
      TypeParam::trafo(&this->plan_);
      EXPECT_LE(relative_error(this->plan_.f, pr.apply(rows, f_hat.data())), 1e-13);
      std::memcpy(this->plan_.f, f.data(), f.size() * sizeof(double));
      TypeParam::adjoint(&this->plan_);
      EXPECT_LE(relative_error(this->plan_.f_hat, pr.apply_transposed(rows, f.data())), 1e-13);
      TypeParam::finalize(&this->plan_);
    }
  }
}

// <f, A f_hat> = <A^T f, f_hat> for the fast pair, relative to |A f_hat| |f|.
TYPED_TEST(RealGridTest, FastAdjointIsTheTransposeForEveryStrategy) {
  const unsigned strategies[] = {PRE_PSI, PRE_FULL_PSI, PRE_FG_PSI, FG_PSI, PRE_LIN_PSI, 0};
  for (const Shape &shape : kShapes) {
    const auto pr = make_problem<TypeParam>(shape);
    for (unsigned strategy : strategies) {
      // The generic code of d = 4 shares the rows of d = 1 .. 3; one strategy suffices.
      if (shape.d == 4 && strategy != PRE_PSI) continue;
      for (unsigned placement : {0u, unsigned(OUT_OF_PLACE_FFT)}) {
        SCOPED_TRACE(::testing::Message()
                     << "d = " << shape.d << ", flags " << strategy << ", placement " << placement);
        this->open(pr, 6, kOwned | PRE_PHI_HUT | strategy | placement);
        const auto f_hat = this->f_hat();
        const auto f = this->f();
        TypeParam::trafo(&this->plan_);
        long double lhs = 0.0L, norm_trafo = 0.0L, norm_f = 0.0L;
        for (int j = 0; j < pr.M; ++j) {
          lhs += static_cast<long double>(f[j]) * this->plan_.f[j];
          norm_trafo += static_cast<long double>(this->plan_.f[j]) * this->plan_.f[j];
          norm_f += static_cast<long double>(f[j]) * f[j];
        }
        std::memcpy(this->plan_.f, f.data(), f.size() * sizeof(double));
        TypeParam::adjoint(&this->plan_);
        long double rhs = 0.0L;
        for (int k = 0; k < this->plan_.N_total; ++k)
          rhs += static_cast<long double>(f_hat[k]) * this->plan_.f_hat[k];
        EXPECT_LE(std::fabs(static_cast<double>(lhs - rhs)),
                  1e-13 * std::sqrt(static_cast<double>(norm_trafo * norm_f)));
        TypeParam::finalize(&this->plan_);
      }
    }
  }
}

// Entries of psi that a plan holds for its one table flag.
template <class Plan>
std::size_t table_size(const Plan &p, unsigned table) {
  const std::size_t width = 2 * p.m + 2, d = p.d, M = p.M_total;
  if (table == PRE_PSI) return width * d * M;
  if (table == PRE_FG_PSI) return 2 * d * M;
  if (table == PRE_LIN_PSI) return (static_cast<std::size_t>(p.K) + 1) * d;
  std::size_t size = M;
  for (std::size_t t = 0; t < d; ++t) size *= width;
  return size;  // PRE_FULL_PSI
}

// Overwrites a table not yet filled, so that a routine which leaves it alone
// cannot pass on what a freed plan left in the same block.
template <class Plan>
void poison_table(Plan &p, unsigned table) {
  const std::size_t size = table_size(p, table);
  std::fill(p.psi, p.psi + size, std::nan(""));
  if (table == PRE_FULL_PSI) {
    std::fill(p.psi_grid_index, p.psi_grid_index + size, 0);
    std::fill(p.psi_node_count, p.psi_node_count + p.M_total, 0);
  }
}

// The window table of a plan; for PRE_FULL_PSI also its grid indices and
// node counts.
template <class Plan>
struct TableCopy {
  std::vector<double> psi;
  std::vector<int> grid_index, node_count;

  TableCopy(const Plan &p, unsigned table) {
    const std::size_t size = table_size(p, table);
    psi.assign(p.psi, p.psi + size);
    if (table == PRE_FULL_PSI) {
      grid_index.assign(p.psi_grid_index, p.psi_grid_index + size);
      node_count.assign(p.psi_node_count, p.psi_node_count + p.M_total);
    }
  }
  // Byte for byte, so that a rewrite with NaN or -0 shows too.
  bool same_as(const TableCopy &o) const {
    return psi.size() == o.psi.size() &&
           std::memcmp(psi.data(), o.psi.data(), psi.size() * sizeof(double)) == 0 &&
           grid_index == o.grid_index && node_count == o.node_count;
  }
};

const unsigned kTableFlags[] = {PRE_FULL_PSI, PRE_PSI, PRE_FG_PSI, PRE_LIN_PSI};

// Init keeps one window table, the first in the order PRE_FULL_PSI, PRE_PSI,
// PRE_FG_PSI, PRE_LIN_PSI. Once the kept table is filled by its own routine,
// the routines of the dropped flags leave it (and K) alone, and the combined
// routine fills it the same way; the transforms then use it: the exact sums within the window's
// accuracy, or for a kept PRE_FG_PSI the operator of the factorised rows.
TYPED_TEST(RealGridTest, SeveralTableFlagsKeepTheFirstInPrecedence) {
  struct Case {
    unsigned given, kept;
  };
  const Case cases[] = {{PRE_LIN_PSI | PRE_PSI, PRE_PSI},
                        {PRE_FG_PSI | PRE_LIN_PSI, PRE_FG_PSI},
                        {PRE_PSI | PRE_FULL_PSI | PRE_FG_PSI, PRE_FULL_PSI},
                        {FG_PSI | PRE_LIN_PSI | PRE_FG_PSI, FG_PSI | PRE_FG_PSI}};
  const int m = 8;
  const auto pr = make_problem<TypeParam>(kShapes[1]);
  const auto exact = pr.exact();
  const auto factorised =
      pr.windowed(m, [=](double y, double b, int l) { return factorised_row(m, y, b, l); });
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << c.given);
    this->open_bare(pr, m, kOwned | PRE_PHI_HUT | c.given);
    EXPECT_EQ(this->plan_.flags, kOwned | PRE_PHI_HUT | c.kept);
    EXPECT_EQ(this->plan_.K, 0);
    const unsigned table = c.kept & ~unsigned(FG_PSI);
    poison_table(this->plan_, table);
    TypeParam::precompute_table(table, &this->plan_);
    const TableCopy<typename TypeParam::Plan> before(this->plan_, table);
    const double *psi = this->plan_.psi;
    const auto as_before = [&] {
      EXPECT_EQ(this->plan_.psi, psi);
      EXPECT_EQ(this->plan_.K, 0);
      EXPECT_TRUE(TableCopy<typename TypeParam::Plan>(this->plan_, table).same_as(before));
    };
    for (unsigned dropped : kTableFlags) {
      if (!(c.given & dropped) || dropped == table) continue;
      SCOPED_TRACE(::testing::Message() << "dropped " << dropped);
      TypeParam::precompute_table(dropped, &this->plan_);
      as_before();
    }
    // The combined routine refills the kept table alone, to the same bytes.
    poison_table(this->plan_, table);
    TypeParam::precompute(&this->plan_);
    as_before();
    const auto f_hat = this->f_hat();
    TypeParam::trafo(&this->plan_);
    if (table == PRE_FG_PSI)
      EXPECT_LE(relative_error(this->plan_.f, pr.apply(factorised, f_hat.data())), 1e-13);
    else
      EXPECT_LE(relative_error(this->plan_.f, pr.apply(exact, f_hat.data())), 1e-11);
    TypeParam::finalize(&this->plan_);
  }
}

// Each precompute routine called on its own on a plan with its flag fills the
// same table as the combined routine: both the trafo and the adjoint agree to
// the bit.
TYPED_TEST(RealGridTest, EachPrecomputeRoutineMatchesTheCombinedOne) {
  const auto pr = make_problem<TypeParam>(kShapes[1]);
  for (unsigned table : kTableFlags) {
    SCOPED_TRACE(::testing::Message() << "flag " << table);
    const unsigned flags = kOwned | PRE_PHI_HUT | OUT_OF_PLACE_FFT | table;
    std::vector<double> trafo[2], adjoint[2];
    for (int own = 0; own < 2; ++own) {
      if (own) {
        this->open_bare(pr, 6, flags);
        poison_table(this->plan_, table);
        TypeParam::precompute_table(table, &this->plan_);
      } else {
        this->open(pr, 6, flags);
      }
      const auto f = this->f();
      TypeParam::trafo(&this->plan_);
      trafo[own] = this->f();
      std::memcpy(this->plan_.f, f.data(), f.size() * sizeof(double));
      TypeParam::adjoint(&this->plan_);
      adjoint[own] = this->f_hat();
      TypeParam::finalize(&this->plan_);
    }
    EXPECT_EQ(trafo[1], trafo[0]);
    EXPECT_EQ(adjoint[1], adjoint[0]);
  }
}

// Without an FFT plan, or without oversampling (sigma = 1 here), the fast
// calls compute the exact sums.
TYPED_TEST(RealGridTest, FastCallsFallBackToTheExactSums) {
  auto pr = make_problem<TypeParam>(kShapes[1]);
  const int P = TypeParam::period(pr.n[0]) / 2;
  for (unsigned flags : {ALLOC_X | ALLOC_F_HAT | ALLOC_F | PRE_PSI, kOwned | PRE_PSI}) {
    if (flags & CREATE_FFT_PLAN) pr.n[0] += pr.N[0] - P;  // P = N[0]
    this->open(pr, 8, flags);
    if (flags & CREATE_FFT_PLAN) {
      EXPECT_EQ(this->plan_.sigma[0], 1.0);
    }
    const auto f = this->f();
    TypeParam::trafo_direct(&this->plan_);
    const auto direct = this->f();
    TypeParam::trafo(&this->plan_);
    EXPECT_EQ(this->f(), direct);
    std::memcpy(this->plan_.f, f.data(), f.size() * sizeof(double));
    TypeParam::adjoint_direct(&this->plan_);
    const auto adjoint_direct = this->f_hat();
    TypeParam::adjoint(&this->plan_);
    EXPECT_EQ(this->f_hat(), adjoint_direct);
    TypeParam::finalize(&this->plan_);
  }
}

// The check reports the first problem, in the documented order.
TYPED_TEST(RealGridTest, CheckReportsTheFirstProblem) {
  using Plan = typename TypeParam::Plan;
  const int N[2] = {10, 10};
  Plan &p = this->plan_;
  TypeParam::init_guru(&p, 2, N, 3, nullptr, 8, kOwned | PRE_PSI);
  // The simple lengths for N = 10: sigma = 2.9 (cosine), 3.1 (sine).
  for (int j = 0; j < 6; ++j) p.x[j] = 0.1 * j / 2;
  p.x[0] = 0.0;
  EXPECT_EQ(TypeParam::check(&p), nullptr);

  double *x = p.x, *f = p.f, *f_hat = p.f_hat;
  p.f = nullptr;
  p.x = nullptr;
  p.f_hat = nullptr;
  EXPECT_STREQ(TypeParam::check(&p), "Member f not initialized.");
  p.f = f;
  EXPECT_STREQ(TypeParam::check(&p), "Member x not initialized.");
  p.x = x;
  EXPECT_STREQ(TypeParam::check(&p), "Member f_hat not initialized.");
  p.f_hat = f_hat;

  for (double bad : {0.5, -1e-300, std::nan("")}) {
    x[5] = bad;
    p.sigma[0] = 1.0;  // reported only after the nodes
    EXPECT_STREQ(TypeParam::check(&p), "ths->x out of range [0.0,0.5)") << bad;
  }
  x[5] = 0.49;
  EXPECT_STREQ(TypeParam::check(&p), "Oversampling factor too small");
  p.sigma[0] = 2.0;

  // Per dimension: sigma, then the cut-off, then parity.
  struct Case {
    int N0, N1;
    const char *message;
  };
  const Case cases[] = {{9, 10, "Polynomial degree N is smaller than cut-off m"},
                        {11, 9, "polynomial degree N has to be even"},
                        {10, 9, "Polynomial degree N is smaller than cut-off m"},
                        {10, 11, "polynomial degree N has to be even"},
                        {10, 12, nullptr}};
  for (const Case &c : cases) {
    p.N[0] = c.N0;
    p.N[1] = c.N1;
    const char *message = TypeParam::check(&p);
    if (c.message)
      EXPECT_STREQ(message, c.message) << c.N0 << " " << c.N1;
    else
      EXPECT_EQ(message, nullptr);
  }
  p.N[0] = p.N[1] = 10;
  TypeParam::finalize(&p);
}

}  // namespace
