// Iterative solvers: allocation and sharing per method, every documented
// per-step quantity against an independent dense computation, the pointer
// exchange with the plan header, weights and damping, and convergence on the
// core transform.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "allocation_counter.hpp"
#include "vexa.h"

namespace {

using vexa::testing::LeakCheckedTest;
using cd = std::complex<double>;

// The two solver families, seen through one set of names.
struct ComplexFamily {
  using Value = cd;
  using Storage = fftw_complex;
  using Header = matvec_plan_complex;
  using Plan = solver_plan_complex;
  // An fftw_complex is two adjacent doubles, the layout the standard guarantees for
  // std::complex<double>, so the cast gives a view of the same memory and writes through it reach
  // the plan.
  static Value *values(Storage *p) { return reinterpret_cast<Value *>(p); }
  // One value takes two numbers from the generator, the real part first in its own statement, so a
  // fixed seed gives the same sequence on every run. The real family takes one number per value.
  static Value draw(std::mt19937 &g) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double re = u(g);
    return {re, u(g)};
  }
  static void init(Plan *p, Header *mv, unsigned f) { solver_init_advanced_complex(p, mv, f); }
  static void init_default(Plan *p, Header *mv) { solver_init_complex(p, mv); }
  static void before_loop(Plan *p) { solver_before_loop_complex(p); }
  static void step(Plan *p) { solver_loop_one_step_complex(p); }
  static void finalize(Plan *p) { solver_finalize_complex(p); }
};

// Carries the same member names as ComplexFamily, so each typed test compiles against both plan
// types. Storage and Value coincide here, and values() needs no cast.
struct RealFamily {
  using Value = double;
  using Storage = double;
  using Header = matvec_plan_double;
  using Plan = solver_plan_double;
  static Value *values(Storage *p) { return p; }
  static Value draw(std::mt19937 &g) { return std::uniform_real_distribution<double>(-1, 1)(g); }
  static void init(Plan *p, Header *mv, unsigned f) { solver_init_advanced_double(p, mv, f); }
  static void init_default(Plan *p, Header *mv) { solver_init_double(p, mv); }
  static void before_loop(Plan *p) { solver_before_loop_double(p); }
  static void step(Plan *p) { solver_loop_one_step_double(p); }
  static void finalize(Plan *p) { solver_finalize_double(p); }
};

// std::conj of a double returns a complex number, which could not be added to a double sum. This
// overload keeps the templates below in the value type of their family.
double conj(double x) {
  return x;
}
cd conj(cd z) {
  return std::conj(z);
}
double abs2(double x) {
  return x * x;
}
// std::norm is already the squared magnitude, so 3 + 4i gives 25, in line with x * x for a real
// value.
double abs2(cd z) {
  return std::norm(z);
}

// A dense M x N operator behind the plan header. Its operations read and
// write through the header's current pointers; with replace_outputs they
// write into a fresh vexa_malloc block and release the old output array, as
// the header contract allows.
template <typename Family>
struct DenseOperator {
  using Value = typename Family::Value;
  using Storage = typename Family::Storage;
  typename Family::Header header;  // first: the plan pointer is the header pointer
  std::vector<Value> A;            // row-major, M x N
  bool replace_outputs = false;
  int trafo_calls = 0, adjoint_calls = 0;

  // The matrix depends on the seed and the sizes alone, so two operators built alike hold equal
  // entries. The two data arrays are left unfilled; a transform needs its input array written
  // first.
  DenseOperator(int M, int N, unsigned seed) : A(static_cast<std::size_t>(M) * N) {
    std::mt19937 g(seed);
    for (Value &a : A) a = Family::draw(g);
    header.N_total = N;
    header.M_total = M;
    // These blocks come from vexa_malloc because output() and the destructor release them with
    // vexa_free.
    header.f_hat = static_cast<Storage *>(vexa_malloc(sizeof(Storage) * N));
    header.f = static_cast<Storage *>(vexa_malloc(sizeof(Storage) * M));
    header.trafo_op = &trafo;
    header.adjoint_op = &adjoint;
  }
  // Frees whatever arrays the header holds at this moment. A solver must therefore have put the
  // operator's own pointers back, or its arrays would be released here and again by its finalize.
  ~DenseOperator() {
    vexa_free(header.f_hat);
    vexa_free(header.f);
  }

  // Multiplies by A without touching the header or the call counters, so the reference solver can
  // use it between counted solver calls. With N = 7, the entry of row 2 and column 3 is A[2 * 7 +
  // 3] = A[17].
  std::vector<Value> apply(const std::vector<Value> &u) const {
    std::vector<Value> out(header.M_total, Value(0));
    for (int j = 0; j < header.M_total; ++j)
      for (int k = 0; k < header.N_total; ++k) out[j] += A[j * header.N_total + k] * u[k];
    return out;
  }
  // Applies the conjugate transpose without forming it: the loops still walk A by rows, and each
  // row j adds its conjugated entries times s[j] to all N sums.
  std::vector<Value> apply_adjoint(const std::vector<Value> &s) const {
    std::vector<Value> out(header.N_total, Value(0));
    for (int j = 0; j < header.M_total; ++j)
      for (int k = 0; k < header.N_total; ++k) out[k] += conj(A[j * header.N_total + k]) * s[j];
    return out;
  }

  // The field comes in by reference, so the header sees the new block at once. Allocating before
  // releasing guarantees an address different from the old one, which makes a pointer kept by the
  // solver detectably stale. The fresh block is uninitialised, and the caller has to write all of
  // it.
  static Storage *output(Storage *&field, int length, bool replace) {
    if (!replace) return field;
    Storage *fresh = static_cast<Storage *>(vexa_malloc(sizeof(Storage) * length));
    vexa_free(field);
    field = fresh;
    return fresh;
  }
  // Matches the operation signature of the header, hence the void pointer. It is the header's
  // address, which is converted back to the enclosing operator to reach the matrix.
  static void trafo(void *plan) {
    auto *op = static_cast<DenseOperator *>(plan);
    auto &h = op->header;
    // The pointers are read from the header on each call, never cached, because the solver aims
    // them at its own arrays before calling.
    std::vector<Value> in(Family::values(h.f_hat), Family::values(h.f_hat) + h.N_total);
    const std::vector<Value> out = op->apply(in);
    Value *f = Family::values(output(h.f, h.M_total, op->replace_outputs));
    for (int j = 0; j < h.M_total; ++j) f[j] = out[j];
    ++op->trafo_calls;
  }
  // The mirror image of trafo: reads M values through f and writes N values through f_hat.
  static void adjoint(void *plan) {
    auto *op = static_cast<DenseOperator *>(plan);
    auto &h = op->header;
    std::vector<Value> in(Family::values(h.f), Family::values(h.f) + h.M_total);
    const std::vector<Value> out = op->apply_adjoint(in);
    Value *f_hat = Family::values(output(h.f_hat, h.N_total, op->replace_outputs));
    for (int k = 0; k < h.N_total; ++k) f_hat[k] = out[k];
    ++op->adjoint_calls;
  }
};

// The methods written out on plain vectors, straight from their definitions.
template <typename Family>
struct ReferenceSolver {
  using Value = typename Family::Value;
  // Held by reference, so the operator has to outlive the solver. y, f, w and d must be filled to
  // their full lengths before start(), and alpha as well for Landweber.
  const DenseOperator<Family> &op;
  unsigned flags;
  std::vector<double> w{}, d{};  // all ones when the flag is off
  std::vector<Value> y{}, f{}, r{}, z{}, p{}, v{};
  double alpha = 0, beta = 0, dot_r = 0, dot_r_old = 0, dot_z = 0, dot_z_old = 0, dot_p = 0,
         dot_v = 0;

  // The squared weighted norm, sum of w_j |u_j|^2, with no root taken. For w = (1, 2) and u = (3,
  // 1) it is 9 + 2 = 11. The dot_ fields of the solver plans are compared with these squares.
  double norm_w(const std::vector<Value> &u) const {
    double s = 0;
    for (std::size_t j = 0; j < u.size(); ++j) s += w[j] * abs2(u[j]);
    return s;
  }
  // The same sum over the N coefficients with the damping factors in place of the weights.
  double norm_d(const std::vector<Value> &u) const {
    double s = 0;
    for (std::size_t k = 0; k < u.size(); ++k) s += d[k] * abs2(u[k]);
    return s;
  }
  std::vector<Value> times(const std::vector<double> &a, const std::vector<Value> &u) const {
    std::vector<Value> out(u);
    for (std::size_t i = 0; i < u.size(); ++i) out[i] *= a[i];
    return out;
  }
  // Forms y - A f from the current iterate, whereas the gradient methods below update r step by
  // step.
  void recompute_residual() {
    r = op.apply(f);
    for (std::size_t j = 0; j < r.size(); ++j) r[j] = y[j] - r[j];
  }
  // Follows the order of dependence: r from f, then z = A^H W r, then the norms. The first search
  // direction is z itself, so dot_p needs no sum of its own.
  void start() {
    recompute_residual();
    z = op.apply_adjoint(times(w, r));
    dot_r = norm_w(r);
    dot_z = norm_d(z);
    p = z;
    dot_p = dot_z;
  }
  void step() {
    // Both products are taken from z and p as the previous step left them, before any branch
    // overwrites these vectors.
    const std::vector<Value> dz = times(d, z), dp = times(d, p);
    // The branches test the lowest method bit first, which gives the same precedence the solver
    // applies when several bits are set.
    if (flags & SOLVER_LANDWEBER) {
      // alpha stays as the caller set it; Landweber computes no step size. The iterate moves along
      // the old D z, and only afterwards are r and z formed anew.
      for (std::size_t k = 0; k < f.size(); ++k) f[k] += alpha * dz[k];
      recompute_residual();
      dot_r = norm_w(r);
      z = op.apply_adjoint(times(w, r));
      dot_z = norm_d(z);
    } else if (flags & (SOLVER_STEEPEST_DESCENT | SOLVER_CGNR)) {
      // Steepest descent and CGNR differ in the vector they move along, D z or D p, and in the
      // update of p at the end. The rest of the step is common to both.
      const bool sd = flags & SOLVER_STEEPEST_DESCENT;
      const std::vector<Value> &s = sd ? dz : dp;
      v = op.apply(s);
      dot_v = norm_w(v);
      // The step length that minimises the weighted norm of r - alpha v along s. dot_z must still
      // belong to the z of the previous step here; it is replaced further down.
      alpha = dot_z / dot_v;
      for (std::size_t k = 0; k < f.size(); ++k) f[k] += alpha * s[k];
      for (std::size_t j = 0; j < r.size(); ++j) r[j] -= alpha * v[j];
      dot_r = norm_w(r);
      z = op.apply_adjoint(times(w, r));
      // Saved before it is overwritten, because beta is the ratio of the new value to the old one:
      // a drop from 8 to 2 gives beta = 0.25.
      dot_z_old = dot_z;
      dot_z = norm_d(z);
      if (!sd) {
        beta = dot_z / dot_z_old;
        for (std::size_t k = 0; k < p.size(); ++k) p[k] = beta * p[k] + z[k];
      }
    } else {  // CGNE
      // CGNE measures the residual against the direction, so it needs dot_p instead of the norm of
      // an image A D p. z keeps its value from start() in this branch.
      alpha = dot_r / dot_p;
      for (std::size_t k = 0; k < f.size(); ++k) f[k] += alpha * dp[k];
      // Kept local: the solver has no direction image array for CGNE either, so there is nothing
      // to compare it with.
      const std::vector<Value> image = op.apply(dp);
      for (std::size_t j = 0; j < r.size(); ++j) r[j] -= alpha * image[j];
      dot_r_old = dot_r;
      dot_r = norm_w(r);
      beta = dot_r / dot_r_old;
      // Uses the residual just updated, and enters p directly. The new dot_p is then ready for the
      // alpha of the next step.
      const std::vector<Value> back = op.apply_adjoint(times(w, r));
      for (std::size_t k = 0; k < p.size(); ++k) p[k] = beta * p[k] + back[k];
      dot_p = norm_d(p);
    }
  }
};

// The l2 norm of the error over that of the reference. A reference of zeros divides by zero, and a
// resulting NaN fails every less-than check, so callers must pass a nonzero want.
template <typename Value>
double relative_difference(const Value *got, const std::vector<Value> &want) {
  double num = 0, den = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    num += abs2(got[i] - want[i]);
    den += abs2(want[i]);
  }
  return std::sqrt(num / den);
}

// The scalar counterpart, with the same precondition that want is not zero.
double relative(double got, double want) {
  return std::fabs(got - want) / std::fabs(want);
}

// Landweber runs with its norms switched on, because the tests looping over this table read
// dot_residual, which plain Landweber leaves alone.
constexpr unsigned kMethods[] = {SOLVER_LANDWEBER | SOLVER_LANDWEBER_NORMS, SOLVER_STEEPEST_DESCENT,
                                 SOLVER_CGNR, SOLVER_CGNE};
// More rows than columns: 12 equations for 7 unknowns, so a right-hand side drawn at random is in
// general not reachable.
constexpr int kM = 12, kN = 7;

template <typename Family>
class SolverTwins : public LeakCheckedTest {
 protected:
  using Value = typename Family::Value;
  using Plan = typename Family::Plan;

  // Fills rhs, iterate (zero), weights, damping and alpha from fixed seeds.
  static void fill(Plan &plan, const DenseOperator<Family> &op, bool unit_factors = false) {
    // The generator restarts on each call and the right-hand side is drawn first, so plans filled
    // separately get the same rhs whatever their flags are.
    std::mt19937 g(99);
    std::uniform_real_distribution<double> factor(0.5, 1.5);
    Value *y = Family::values(plan.rhs);
    for (int j = 0; j < kM; ++j) y[j] = Family::draw(g);
    for (int k = 0; k < kN; ++k) Family::values(plan.iterate)[k] = Value(0);
    // The weights and damping arrays exist only when their flag is set, so each loop has to be
    // guarded.
    if (plan.flags & SOLVER_WEIGHTS)
      for (int j = 0; j < kM; ++j) plan.weights[j] = unit_factors ? 1.0 : factor(g);
    if (plan.flags & SOLVER_DAMPING)
      for (int k = 0; k < kN; ++k) plan.damping[k] = unit_factors ? 1.0 : factor(g);
    // The sum of |a|^2 over all entries is at least ||A||^2, so its reciprocal is at most half the
    // Landweber limit for unit factors, without computing an eigenvalue.
    double frobenius = 0;
    for (const Value &a : op.A) frobenius += abs2(a);
    plan.alpha = 1.0 / frobenius;  // below 2 / ||A||^2
  }
};

using Families = ::testing::Types<ComplexFamily, RealFamily>;
TYPED_TEST_SUITE(SolverTwins, Families);

TYPED_TEST(SolverTwins, AllocationAndSharingFollowTheMethod) {
  using F = TypeParam;
  DenseOperator<F> op(kM, kN, 1);
  // Taken after the operator has allocated its two arrays, so the differences below count the
  // solver's blocks alone.
  const std::size_t base = this->counter_.live_blocks();
  // The counts build on one another: steepest descent adds the direction image to the 4 blocks of
  // Landweber, and CGNR adds a direction of its own, which makes 6. Weights and damping cost one
  // block each, so CGNE with both has 4 + 2 = 6.
  struct Case {
    unsigned flags;
    std::size_t blocks;
    bool shared, image;
  } cases[] = {{SOLVER_LANDWEBER, 4, true, false},
               {SOLVER_STEEPEST_DESCENT, 5, true, true},
               {SOLVER_CGNR, 6, false, true},
               {SOLVER_CGNE, 4, true, false},
               {SOLVER_CGNR | SOLVER_WEIGHTS, 7, false, true},
               {SOLVER_CGNE | SOLVER_WEIGHTS | SOLVER_DAMPING, 6, true, false},
               // No method bit means CGNR; several mean the lowest one.
               {0, 6, false, true},
               {SOLVER_CGNR | SOLVER_CGNE, 6, false, true},
               {SOLVER_LANDWEBER | SOLVER_CGNR, 4, true, false}};
  for (const Case &c : cases) {
    typename F::Plan plan;
    F::init(&plan, &op.header, c.flags);
    EXPECT_EQ(plan.matvec, &op.header);
    // The flags are stored as passed: 0 stays 0 although the plan then behaves as CGNR.
    EXPECT_EQ(plan.flags, c.flags);
    EXPECT_EQ(this->counter_.live_blocks() - base, c.blocks) << c.flags;
    EXPECT_EQ(plan.adj_residual == plan.direction, c.shared) << c.flags;
    EXPECT_EQ(plan.direction_image != nullptr, c.image) << c.flags;
    EXPECT_EQ(plan.weights != nullptr, (c.flags & SOLVER_WEIGHTS) != 0);
    EXPECT_EQ(plan.damping != nullptr, (c.flags & SOLVER_DAMPING) != 0);
    F::finalize(&plan);
    // Checked inside the loop so that a block left behind is charged to the case that allocated
    // it.
    EXPECT_EQ(this->counter_.live_blocks(), base) << c.flags;
  }
  typename F::Plan plan;
  F::init_default(&plan, &op.header);
  EXPECT_EQ(plan.flags, unsigned{SOLVER_CGNR});
  EXPECT_NE(plan.adj_residual, plan.direction);
  EXPECT_EQ(this->counter_.live_blocks() - base, 6u);
  F::finalize(&plan);
}

// Every method with and without weights and damping: the norms, step sizes,
// coefficients, iterate and residual of four steps against the dense
// reference; one trafo and one adjoint per step; the header's data pointers
// are back in place after every call.
TYPED_TEST(SolverTwins, StepsMatchTheDenseReference) {
  using F = TypeParam;
  using Value = typename F::Value;
  for (unsigned method : kMethods) {
    for (unsigned options : {0u, unsigned{SOLVER_WEIGHTS}, unsigned{SOLVER_DAMPING},
                             unsigned{SOLVER_WEIGHTS | SOLVER_DAMPING}}) {
      const unsigned flags = method | options;
      SCOPED_TRACE(flags);
      DenseOperator<F> op(kM, kN, 7);
      typename F::Plan plan;
      F::init(&plan, &op.header, flags);
      this->fill(plan, op);
      ReferenceSolver<F> ref{op, flags};
      ref.w.assign(kM, 1.0);
      ref.d.assign(kN, 1.0);
      // Copied from the plan, not drawn again, so solver and reference work with identical
      // factors.
      if (flags & SOLVER_WEIGHTS) ref.w.assign(plan.weights, plan.weights + kM);
      if (flags & SOLVER_DAMPING) ref.d.assign(plan.damping, plan.damping + kN);
      ref.y.assign(F::values(plan.rhs), F::values(plan.rhs) + kM);
      ref.f.assign(kN, Value(0));
      // Matters for Landweber alone; the other methods overwrite alpha in their first step.
      ref.alpha = plan.alpha;

      // Remembered before the first solver call, since the solver points these fields at its own
      // arrays while it works and has to restore them before it returns.
      auto *const own_f_hat = op.header.f_hat;
      auto *const own_f = op.header.f;
      F::before_loop(&plan);
      ref.start();
      EXPECT_EQ(op.trafo_calls, 1);
      EXPECT_EQ(op.adjoint_calls, 1);
      // Pass 0 checks the state that before_loop leaves; passes 1 to 4 check it after a step. One
      // call of each operation went into before_loop, so after step 4 both counters stand at 5.
      for (int step = 0; step <= 4; ++step) {
        SCOPED_TRACE(step);
        if (step > 0) {
          F::step(&plan);
          ref.step();
          EXPECT_EQ(op.trafo_calls, step + 1);
          EXPECT_EQ(op.adjoint_calls, step + 1);
        }
        EXPECT_EQ(op.header.f_hat, own_f_hat);
        EXPECT_EQ(op.header.f, own_f);
        const double tol = 1e-12;
        EXPECT_LT(relative(plan.dot_residual, ref.dot_r), tol);
        EXPECT_LT(relative_difference(F::values(plan.residual), ref.r), tol);
        // The iterate is still zero in pass 0, where the relative difference would be 0 / 0.
        if (step > 0) {
          EXPECT_LT(relative_difference(F::values(plan.iterate), ref.f), tol);
        }
        // CGNE keeps its direction in the array that adj_residual also points to, so that array is
        // compared with p here and with z for the other methods.
        if (method == SOLVER_CGNE) {
          EXPECT_LT(relative(plan.dot_direction, ref.dot_p), tol);
          EXPECT_LT(relative_difference(F::values(plan.direction), ref.p), tol);
          if (step > 0) {
            EXPECT_LT(relative(plan.alpha, ref.alpha), tol);
            EXPECT_LT(relative(plan.beta, ref.beta), tol);
            EXPECT_LT(relative(plan.dot_residual_old, ref.dot_r_old), tol);
          }
        } else {
          EXPECT_LT(relative(plan.dot_adj_residual, ref.dot_z), tol);
          EXPECT_LT(relative_difference(F::values(plan.adj_residual), ref.z), tol);
        }
        // Landweber and CGNE have no direction image; the alpha of CGNE is checked above, and that
        // of Landweber is an input.
        if (step > 0 && (method == SOLVER_STEEPEST_DESCENT || method == SOLVER_CGNR)) {
          EXPECT_LT(relative(plan.alpha, ref.alpha), tol);
          EXPECT_LT(relative(plan.dot_direction_image, ref.dot_v), tol);
          EXPECT_LT(relative_difference(F::values(plan.direction_image), ref.v), tol);
        }
        if (method == SOLVER_CGNR) {
          EXPECT_LT(relative_difference(F::values(plan.direction), ref.p), tol);
          if (step > 0) {
            EXPECT_LT(relative(plan.beta, ref.beta), tol);
            EXPECT_LT(relative(plan.dot_adj_residual_old, ref.dot_z_old), tol);
          }
        }
      }
      F::finalize(&plan);
    }
  }
}

// Weights and damping of 1 change nothing, to the last bit.
TYPED_TEST(SolverTwins, UnitWeightsAndDampingGiveTheUnflaggedIterates) {
  using F = TypeParam;
  for (unsigned method : kMethods) {
    SCOPED_TRACE(method);
    DenseOperator<F> op(kM, kN, 3);
    // Both plans drive the same operator in turn. That works because each solver call restores the
    // header's pointers and sets up its own input.
    typename F::Plan plain, flagged;
    F::init(&plain, &op.header, method);
    F::init(&flagged, &op.header, method | SOLVER_WEIGHTS | SOLVER_DAMPING);
    this->fill(plain, op, true);
    this->fill(flagged, op, true);
    F::before_loop(&plain);
    F::before_loop(&flagged);
    for (int step = 0; step < 5; ++step) {
      F::step(&plain);
      F::step(&flagged);
      // Comparing bytes is stricter than comparing values: even 0.0 against -0.0 would fail.
      EXPECT_EQ(std::memcmp(plain.iterate, flagged.iterate, sizeof(*plain.iterate) * kN), 0);
      EXPECT_EQ(plain.dot_residual, flagged.dot_residual);
    }
    F::finalize(&plain);
    F::finalize(&flagged);
  }
}

// An operation may hand back a new output array and release the old one: the
// solver keeps the new one (for the shared direction array in both fields),
// its iterates do not change, and nothing leaks or is used after release.
TYPED_TEST(SolverTwins, OperationsThatReplaceTheirOutputArray) {
  using F = TypeParam;
  for (unsigned method : kMethods) {
    SCOPED_TRACE(method);
    // Equal seeds give equal matrices, so the two runs differ only in whether the output arrays
    // are exchanged.
    DenseOperator<F> steady(kM, kN, 5), replacing(kM, kN, 5);
    replacing.replace_outputs = true;
    typename F::Plan a, b;
    F::init(&a, &steady.header, method);
    F::init(&b, &replacing.header, method);
    this->fill(a, steady);
    this->fill(b, replacing);
    // Recorded before the first exchange. If the solver stored a new array in only one of the two
    // fields, the comparison after each step would no longer match this.
    const bool shared = b.adj_residual == b.direction;
    F::before_loop(&a);
    F::before_loop(&b);
    for (int step = 0; step < 3; ++step) {
      F::step(&a);
      F::step(&b);
      EXPECT_EQ(std::memcmp(a.iterate, b.iterate, sizeof(*a.iterate) * kN), 0);
      EXPECT_EQ(b.adj_residual == b.direction, shared);
    }
    // For b this releases the arrays that the operations allocated, not the ones init created.
    F::finalize(&a);
    F::finalize(&b);
  }
}

TYPED_TEST(SolverTwins, LandweberWithoutNormsLeavesThemUntouched) {
  using F = TypeParam;
  DenseOperator<F> op(kM, kN, 2);
  typename F::Plan plan;
  F::init(&plan, &op.header, SOLVER_LANDWEBER);
  this->fill(plan, op);
  // Negative markers, which no sum of squares can produce, so any write to these fields would
  // show.
  plan.dot_residual = -1.0;
  plan.dot_adj_residual = -2.0;
  F::before_loop(&plan);
  for (int step = 0; step < 3; ++step) F::step(&plan);
  EXPECT_EQ(plan.dot_residual, -1.0);
  EXPECT_EQ(plan.dot_adj_residual, -2.0);
  F::finalize(&plan);
}

// On a consistent overdetermined system CGNR and CGNE recover the solution;
// with inconsistent data weighted CGNR reaches the weighted least-squares
// solution (A^H W r = 0), with or without damping.
TYPED_TEST(SolverTwins, ConjugateGradientsSolveDenseSystems) {
  using F = TypeParam;
  using Value = typename F::Value;
  DenseOperator<F> op(kM, kN, 11);
  std::mt19937 g(5);
  std::vector<Value> exact(kN);
  for (Value &c : exact) c = F::draw(g);
  // An image under A, so the residual can reach zero and the coefficients in exact are what the
  // solvers should return.
  const std::vector<Value> y = op.apply(exact);
  for (unsigned method : {unsigned{SOLVER_CGNR}, unsigned{SOLVER_CGNE}}) {
    typename F::Plan plan;
    F::init(&plan, &op.header, method);
    std::copy(y.begin(), y.end(), F::values(plan.rhs));
    std::fill(F::values(plan.iterate), F::values(plan.iterate) + kN, Value(0));
    F::before_loop(&plan);
    // In exact arithmetic 7 steps suffice for 7 unknowns; 21 leaves room for rounding. The test on
    // the residual ends the loop before the step sizes become a quotient of vanishing numbers.
    for (int step = 0; step < 3 * kN && plan.dot_residual > 1e-26; ++step) F::step(&plan);
    EXPECT_LT(relative_difference(F::values(plan.iterate), exact), 1e-10) << method;
    F::finalize(&plan);
  }

  std::vector<Value> noisy(y);
  for (Value &v : noisy) v += 0.3 * F::draw(g);
  std::vector<Value> solutions[2];
  for (unsigned options : {unsigned{SOLVER_WEIGHTS}, unsigned{SOLVER_WEIGHTS | SOLVER_DAMPING}}) {
    typename F::Plan plan;
    F::init(&plan, &op.header, SOLVER_CGNR | options);
    std::copy(noisy.begin(), noisy.end(), F::values(plan.rhs));
    std::fill(F::values(plan.iterate), F::values(plan.iterate) + kN, Value(0));
    for (int j = 0; j < kM; ++j) plan.weights[j] = 1.0 + j;
    if (options & SOLVER_DAMPING)
      for (int k = 0; k < kN; ++k) plan.damping[k] = 1.0 / (1.0 + k);
    F::before_loop(&plan);
    // With inconsistent data the residual levels off above zero, so the loop watches the norm of
    // A^H W r, which does vanish at the minimiser.
    for (int step = 0; step < 3 * kN && plan.dot_adj_residual > 1e-26; ++step) F::step(&plan);
    std::vector<Value> f(F::values(plan.iterate), F::values(plan.iterate) + kN);
    // The residual is rebuilt from the iterate instead of read from the plan, so drift in the
    // solver's updated residual cannot hide an error. The factor 1 + j repeats the weights set
    // above.
    std::vector<Value> r = op.apply(f);
    for (int j = 0; j < kM; ++j) r[j] = (noisy[j] - r[j]) * (1.0 + j);
    double gradient = 0;
    for (const Value &z : op.apply_adjoint(r)) gradient += abs2(z);
    EXPECT_LT(std::sqrt(gradient), 1e-10) << options;
    // Slot 0 holds the undamped solution and slot 1 the damped one.
    solutions[options & SOLVER_DAMPING ? 1 : 0] = f;
    F::finalize(&plan);
  }
  // Damping changes the path of the iteration but not its limit, because the weighted
  // least-squares solution is unique when the columns of A are independent.
  EXPECT_LT(relative_difference(solutions[1].data(), solutions[0]), 1e-10);
  EXPECT_GT(relative_difference(solutions[0].data(), exact), 1e-3);  // the noise is visible
}

class CoreSolver : public LeakCheckedTest {
 protected:
  // 192 samples for 64 coefficients, a threefold oversampled system.
  static constexpr int N0 = 8, N1 = 8, M = 3 * N0 * N1;

  void SetUp() override {
    int N[] = {N0, N1}, n[] = {16, 16};
    // Window values evaluated on the fly: no node-dependent precomputation.
    vexa_init_guru(
        &plan_, 2, N, M, n, 4,
        PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN,
        FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    std::mt19937 g(2024);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    // Each node has two coordinates, hence 2 * M values. They must be in place before vexa_check
    // and the transform look at them.
    for (int j = 0; j < 2 * M; ++j) plan_.x[j] = u(g);
    ASSERT_EQ(vexa_check(&plan_), nullptr);
    exact_.resize(N0 * N1);
    for (cd &c : exact_) c = cd(u(g), u(g));
    std::copy(exact_.begin(), exact_.end(), reinterpret_cast<cd *>(plan_.f_hat));
    // The data come from the plan's own transform, so the system is consistent for the operator
    // the solver applies, whatever the error of its window approximation.
    vexa_trafo(&plan_);
    // A copy, because later calls through the plan overwrite f.
    samples_.assign(reinterpret_cast<cd *>(plan_.f), reinterpret_cast<cd *>(plan_.f) + M);
    for (const cd &s : samples_) samples_norm2_ += std::norm(s);
  }
  void TearDown() override {
    // The plan's blocks go back before the base class tears down; after that they would still
    // count as live.
    vexa_finalize(&plan_);
    LeakCheckedTest::TearDown();
  }
  // Relies on vexa_plan beginning with the same fields as the header type.
  matvec_plan_complex *header() { return reinterpret_cast<matvec_plan_complex *>(&plan_); }

  // Stops short of before_loop, so a test can still set alpha or replace the zero iterate. The
  // caller finalizes the solver.
  void start(solver_plan_complex &solver, unsigned flags) {
    solver_init_advanced_complex(&solver, header(), flags);
    std::copy(samples_.begin(), samples_.end(), reinterpret_cast<cd *>(solver.rhs));
    std::fill_n(reinterpret_cast<cd *>(solver.iterate), N0 * N1, cd(0));
  }

  // Largest eigenvalue of A^H A by power iteration through the plan.
  double operator_norm2() {
    std::vector<cd> v(N0 * N1, cd(1.0, 0.5));
    double lambda = 0;
    for (int it = 0; it < 50; ++it) {
      std::copy(v.begin(), v.end(), reinterpret_cast<cd *>(plan_.f_hat));
      vexa_trafo(&plan_);
      vexa_adjoint(&plan_);
      double norm2 = 0, vnorm2 = 0;
      for (int k = 0; k < N0 * N1; ++k) {
        norm2 += std::norm(reinterpret_cast<cd *>(plan_.f_hat)[k]);
        vnorm2 += std::norm(v[k]);
      }
      // The growth of v under one application of A^H A. For such an operator it does not exceed
      // the largest eigenvalue beyond rounding, so the estimate approaches it from below.
      lambda = std::sqrt(norm2 / vnorm2);
      // Scales v back to length 1; otherwise its norm would grow by about lambda in each of the 50
      // rounds.
      for (int k = 0; k < N0 * N1; ++k)
        v[k] = reinterpret_cast<cd *>(plan_.f_hat)[k] / std::sqrt(norm2);
    }
    return lambda;
  }

  vexa_plan plan_;
  std::vector<cd> exact_, samples_;
  double samples_norm2_ = 0;
};

TEST_F(CoreSolver, ConjugateGradientsRecoverTheCoefficients) {
  constexpr int kIterations = 50;
  for (unsigned method : {unsigned{SOLVER_CGNR}, unsigned{SOLVER_CGNE}}) {
    SCOPED_TRACE(method);
    solver_plan_complex solver;
    start(solver, method);
    fftw_complex *const own_f_hat = plan_.f_hat, *const own_f = plan_.f;
    solver_before_loop_complex(&solver);
    int steps = 0;
    // Both quantities are squared norms, so 1e-20 here is the relative residual of 1e-10 expected
    // after the loop.
    while (steps < kIterations && solver.dot_residual > 1e-20 * samples_norm2_) {
      solver_loop_one_step_complex(&solver);
      ++steps;
    }
    EXPECT_LE(std::sqrt(solver.dot_residual / samples_norm2_), 1e-10) << steps << " steps";
    EXPECT_LE(relative_difference(reinterpret_cast<cd *>(solver.iterate), exact_), 1e-8);
    EXPECT_EQ(plan_.f_hat, own_f_hat);
    EXPECT_EQ(plan_.f, own_f);
    std::printf("    method %u: relative residual %.2e, error %.2e after %d steps\n", method,
                std::sqrt(solver.dot_residual / samples_norm2_),
                relative_difference(reinterpret_cast<cd *>(solver.iterate), exact_), steps);
    solver_finalize_complex(&solver);
  }
}

TEST_F(CoreSolver, SteepestDescentAndLandweberDecreaseTheResidual) {
  // The power iteration overwrites f_hat and f of the plan, which does no harm: start() takes the
  // right-hand side from samples_.
  const double alpha = 1.0 / operator_norm2();
  for (unsigned method :
       {unsigned{SOLVER_STEEPEST_DESCENT}, unsigned{SOLVER_LANDWEBER | SOLVER_LANDWEBER_NORMS}}) {
    SCOPED_TRACE(method);
    solver_plan_complex solver;
    start(solver, method);
    // Has to follow start() and precede the steps. Only Landweber uses it, as steepest descent
    // computes its own alpha.
    solver.alpha = alpha;
    solver_before_loop_complex(&solver);
    const double initial = solver.dot_residual;
    double previous = initial;
    for (int step = 0; step < 15; ++step) {
      solver_loop_one_step_complex(&solver);
      EXPECT_LT(solver.dot_residual, previous) << step;
      previous = solver.dot_residual;
    }
    // On squared norms, so the residual itself has to shrink to below about 0.71 of its initial
    // size within 15 steps.
    EXPECT_LT(previous, 0.5 * initial);
    solver_finalize_complex(&solver);
  }
}

TEST_F(CoreSolver, ExactInitialGuessMakesCgnrDivideZeroByZero) {
  solver_plan_complex solver;
  start(solver, SOLVER_CGNR);
  // Replaces the zero iterate from start(), and must do so before before_loop forms the residual.
  std::copy(exact_.begin(), exact_.end(), reinterpret_cast<cd *>(solver.iterate));
  // The samples of the same operator: the residual vanishes exactly.
  solver_before_loop_complex(&solver);
  // Exact equality holds because the same transform of the same coefficients gives the same bits
  // as samples_.
  EXPECT_EQ(solver.dot_residual, 0.0);
  EXPECT_EQ(solver.dot_adj_residual, 0.0);
  solver_loop_one_step_complex(&solver);
  // The step size is 0 / 0, a NaN, and adding NaN times the zero direction carries it into the
  // iterate. Callers therefore have to test the residual before a step, as the loops above do.
  EXPECT_TRUE(std::isnan(solver.alpha));
  EXPECT_TRUE(std::isnan(solver.iterate[0][0]));
  solver_finalize_complex(&solver);
}

}  // namespace
