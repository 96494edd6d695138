// Misuse of the arbitrary-frequency, MRI (2d1d and 3d), sparse-grid,
// spherical, rotation-group, polynomial-transform and solver plans: FFTW
// plans that are missing, transforms before the precomputation, coordinates
// that are not numbers or far out of range, an arbitrary-frequency grid
// coarser than the frequencies, spherical direct sums without tables, a
// memory hook that runs dry, and finalize twice or on null. Every case runs
// under the allocation counter (every block comes back, nothing is released
// twice) and, in the asan build, under the sanitizers; where the library
// defines the result, the result is checked too.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "fpt/grid.hpp"
#include "hyle/hyle.hpp"
#include "reference.hpp"
#include "vexa.h"

namespace {

using vexa::testing::fill_uniform;
using vexa::testing::LeakCheckedTest;
using cplx = std::complex<double>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int kM = 7;
constexpr int kCutOff = 4;

std::vector<cplx> copy_of(const fftw_complex *values, int count) {
  std::vector<cplx> out(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out[i] = cplx(values[i][0], values[i][1]);
  return out;
}

void fill_complex(fftw_complex *values, int count, unsigned seed) {
  if (count > 0) fill_uniform(&values[0][0], 2 * static_cast<std::size_t>(count), -1.0, 1.0, seed);
}

double max_relative_difference(const std::vector<cplx> &a, const std::vector<cplx> &b) {
  double difference = 0.0, size = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = std::max(difference, std::abs(a[i] - b[i]));
    size = std::max(size, std::abs(b[i]));
  }
  return difference / size;
}

bool is_finite(const cplx &z) {
  return std::isfinite(z.real()) && std::isfinite(z.imag());
}

// Destroys the FFTW plans of a core plan and leaves null in their place, as
// if FFTW had refused them.
void refuse_fft(vexa_plan *p) {
  if (p->fft_forward_plan) fftw_destroy_plan(p->fft_forward_plan);
  if (p->fft_backward_plan) fftw_destroy_plan(p->fft_backward_plan);
  p->fft_forward_plan = p->fft_backward_plan = nullptr;
}

// A coordinate a caller may spoil: which output entry it belongs to. A node
// coordinate belongs to sample `index`, a frequency-side coordinate (a
// frequency, a field value) to coefficient `index`.
struct Coordinate {
  std::string name;
  double *value;
  bool node;
  int index;
};

// One plan of a family, small, with valid data after fill().
class Subject {
 public:
  virtual ~Subject() = default;
  int M = kM;  // nodes, set before init
  virtual void init() = 0;
  virtual void fill() = 0;
  virtual void precompute() = 0;
  virtual void trafo() = 0;
  virtual void adjoint() = 0;
  virtual void finalize() = 0;
  virtual void finalize_null() = 0;
  // Leaves the plan as it would be had FFTW refused its plans.
  virtual void refuse() = 0;
  virtual matvec_plan_complex *header() = 0;
  // Coordinates a caller may spoil: nodes, frequencies, field values.
  virtual std::vector<Coordinate> coordinates() = 0;
  // Called after a coordinate changed, before the precomputation.
  virtual void coordinates_changed() {}
  // Whether the fast adjoint runs the exact sums on part of the data, where
  // a NaN node's term is NaN in every coefficient (as in any exact sum).
  virtual bool adjoint_has_exact_parts() const { return false; }

  std::vector<cplx> samples() { return copy_of(header()->f, header()->M_total); }
  std::vector<cplx> coefficients() { return copy_of(header()->f_hat, header()->N_total); }
  void fill_coefficients(unsigned seed) { fill_complex(header()->f_hat, header()->N_total, seed); }
  void fill_samples(unsigned seed) { fill_complex(header()->f, header()->M_total, seed); }
};

// d = 2, twelve frequencies, grid of 16 per unit.
class Quib : public Subject {
 public:
  void init() override {
    const int N[2] = {8, 8}, N1[2] = {16, 16};
    quib_init_guru(&p, 2, 12, M, N, N1, kCutOff,
                   PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT | ALLOC_V);
  }
  void fill() override {
    fill_uniform(p.x, 2 * M, -0.5, 0.5, 1);
    fill_uniform(p.v, 2 * 12, -0.5, 0.5, 2);
    fill_coefficients(3);
    fill_samples(4);
  }
  void precompute() override { quib_precompute_one_psi(&p); }
  void trafo() override { quib_trafo(&p); }
  void adjoint() override { quib_adjoint(&p); }
  void finalize() override { quib_finalize(&p); }
  void finalize_null() override { quib_finalize(nullptr); }
  void refuse() override { refuse_fft(p.inner_plan); }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
  std::vector<Coordinate> coordinates() override {
    return {{"v[0]", &p.v[0], false, 0},
            {"v[5]", &p.v[5], false, 2},
            {"x[0]", &p.x[0], true, 0},
            {"x[3]", &p.x[3], true, 1}};
  }
  quib_plan p;
};

constexpr unsigned kMriFlags = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT |
                               OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | SORT_NODES;

class Mri2d1d : public Subject {
 public:
  explicit Mri2d1d(unsigned fft_flags = FFTW_ESTIMATE) : fft_flags_(fft_flags) {}
  void init() override {
    int N[3] = {8, 8, 4}, n[2] = {16, 16};
    mri_inh_2d1d_init_guru(&p, N, M, n, kCutOff, 2.0, kMriFlags, fft_flags_);
  }
  void fill() override {
    fill_uniform(p.core_plan.x, 2 * M, -0.5, 0.5, 1);
    fill_uniform(p.times, M, -0.25, 0.25, 2);
    fill_uniform(p.field_map, 64, -0.25, 0.25, 3);
    fill_coefficients(4);
    fill_samples(5);
  }
  void precompute() override { vexa_precompute_one_psi(&p.core_plan); }
  void trafo() override { mri_inh_2d1d_trafo(&p); }
  void adjoint() override { mri_inh_2d1d_adjoint(&p); }
  void finalize() override { mri_inh_2d1d_finalize(&p); }
  void finalize_null() override { mri_inh_2d1d_finalize(nullptr); }
  void refuse() override { refuse_fft(&p.core_plan); }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
  std::vector<Coordinate> coordinates() override {
    return {{"times[0]", &p.times[0], true, 0},
            {"field_map[3]", &p.field_map[3], false, 3},
            {"x[3]", &p.core_plan.x[3], true, 1}};
  }
  mri_inh_2d1d_plan p;

 private:
  unsigned fft_flags_;
};

class Mri3d : public Subject {
 public:
  void init() override {
    int N[3] = {8, 8, 16}, n[3] = {16, 16, 32};
    mri_inh_3d_init_guru(&p, N, M, n, kCutOff, 2.0, kMriFlags, FFTW_ESTIMATE);
  }
  void fill() override {
    fill_uniform(p.core_plan.x, 3 * M, -0.5, 0.5, 1);
    for (int j = 0; j < M; ++j) p.core_plan.x[3 * j + 2] *= 0.5;
    fill_uniform(p.field_map, 64, -0.25, 0.25, 3);
    fill_coefficients(4);
    fill_samples(5);
  }
  void precompute() override { vexa_precompute_one_psi(&p.core_plan); }
  void trafo() override { mri_inh_3d_trafo(&p); }
  void adjoint() override { mri_inh_3d_adjoint(&p); }
  void finalize() override { mri_inh_3d_finalize(&p); }
  void finalize_null() override { mri_inh_3d_finalize(nullptr); }
  void refuse() override { refuse_fft(&p.core_plan); }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
  std::vector<Coordinate> coordinates() override {
    return {{"field_map[5]", &p.field_map[5], false, 5},
            {"x[0]", &p.core_plan.x[0], true, 0},
            {"time[1]", &p.core_plan.x[5], true, 1}};
  }
  mri_inh_3d_plan p;
};

// d = 2, J = 4: blocks of every kind (fast, short, direct) and the center.
class Hyle : public Subject {
 public:
  void init() override { hyle_init_guru(&p, 2, 4, M, kCutOff, 2, HYLE_DIRECT_INDEX); }
  void fill() override {
    fill_uniform(p.block_plan->x, 2 * M, -0.5, 0.5, 1);
    vexa::detail::hyle::fill_node_copies(&p);
    fill_coefficients(2);
    fill_samples(3);
  }
  // The transforms fill the window tables of their core plans themselves.
  void precompute() override {}
  void trafo() override { hyle_trafo(&p); }
  void adjoint() override { hyle_adjoint(&p); }
  void finalize() override { hyle_finalize(&p); }
  void finalize_null() override { hyle_finalize(nullptr); }
  void refuse() override {
    const int shapes = p.J / 2 + 1;
    for (int i = 0; i < shapes; ++i) {
      fftw_destroy_plan(p.fft_forward_plans[i]);
      fftw_destroy_plan(p.fft_backward_plans[i]);
      p.fft_forward_plans[i] = p.fft_backward_plans[i] = nullptr;
    }
    p.block_plan->fft_forward_plan = p.block_plan->fft_backward_plan = nullptr;
    refuse_fft(p.center_plan);
    for (int j = 0; j <= vexa_log2i(kCutOff); ++j) refuse_fft(&p.short_plans_1d[j]);
  }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
  std::vector<Coordinate> coordinates() override {
    return {{"x[0]", &p.block_plan->x[0], true, 0}, {"x[3]", &p.block_plan->x[3], true, 1}};
  }
  void coordinates_changed() override { vexa::detail::hyle::fill_node_copies(&p); }
  // Blocks shorter than the window are summed exactly.
  bool adjoint_has_exact_parts() const override { return true; }
  hyle_plan p;
};

// Bandwidth N with the process-wide precomputation made for it and released
// at finalize. N <= 4 runs the direct algorithm from the fast routines.
class Sfera : public Subject {
 public:
  explicit Sfera(int N) : N_(N) {}
  void init() override {
    sfera_precompute(N_, 1000.0, 0U, 0U);
    sfera_init_advanced(&p, N_, M, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F | SFERA_KEEP_F_HAT);
  }
  void fill() override {
    for (int j = 0; j < M; ++j) {
      fill_uniform(&p.x[2 * j], 1, -0.5, 0.5, 10 + j);
      fill_uniform(&p.x[2 * j + 1], 1, 0.0, 0.5, 20 + j);
    }
    fill_coefficients(2);
    fill_samples(3);
  }
  void precompute() override { sfera_precompute_x(&p); }
  void trafo() override { sfera_trafo(&p); }
  void adjoint() override { sfera_adjoint(&p); }
  void finalize() override {
    sfera_finalize(&p);
    sfera_forget();
  }
  void finalize_null() override { sfera_finalize(nullptr); }
  void refuse() override { refuse_fft(&p.core_plan); }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
  std::vector<Coordinate> coordinates() override {
    return {{"phi[0]", &p.x[0], true, 0}, {"theta[2]", &p.x[5], true, 2}};
  }
  sfera_plan p;

 private:
  int N_;
};

class Gyra : public Subject {
 public:
  // A cut-off the 3-d core grid of bandwidth 2 fits (m < 2N+2), so the core
  // runs its fast path.
  void init() override {
    gyra_init_guru(&p, 2, M, GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F,
                   PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT |
                       CREATE_FFT_PLAN | BLOCKWISE_ADJOINT,
                   kCutOff, 1000);
  }
  void fill() override {
    for (int j = 0; j < M; ++j) {
      fill_uniform(&p.x[3 * j], 1, -M_PI, M_PI, 10 + j);
      fill_uniform(&p.x[3 * j + 1], 1, 0.0, M_PI, 20 + j);
      fill_uniform(&p.x[3 * j + 2], 1, -M_PI, M_PI, 30 + j);
    }
    fill_coefficients(2);
    fill_samples(3);
  }
  void precompute() override { gyra_precompute(&p); }
  void trafo() override { gyra_trafo(&p); }
  void adjoint() override { gyra_adjoint(&p); }
  void finalize() override { gyra_finalize(&p); }
  void finalize_null() override { gyra_finalize(nullptr); }
  void refuse() override { refuse_fft(&p.core_plan); }
  matvec_plan_complex *header() override { return reinterpret_cast<matvec_plan_complex *>(&p); }
  std::vector<Coordinate> coordinates() override {
    return {{"alpha[0]", &p.x[0], true, 0}, {"beta[1]", &p.x[4], true, 1}};
  }
  gyra_plan p;
};

struct Family {
  const char *name;
  std::function<std::unique_ptr<Subject>()> make;
};

const std::vector<Family> &families() {
  static const std::vector<Family> table = {
      {"arbitrary frequencies", [] { return std::make_unique<Quib>(); }},
      {"MRI 2d1d", [] { return std::make_unique<Mri2d1d>(); }},
      {"MRI 3d", [] { return std::make_unique<Mri3d>(); }},
      {"sparse grid", [] { return std::make_unique<Hyle>(); }},
      {"spherical N = 3", [] { return std::make_unique<Sfera>(3); }},
      {"spherical N = 6", [] { return std::make_unique<Sfera>(6); }},
      {"SO(3)", [] { return std::make_unique<Gyra>(); }},
  };
  return table;
}

using FamilyMisuse = LeakCheckedTest;

// Both releases clear what they free: the second finds nothing; a null plan
// is ignored.
TEST_F(FamilyMisuse, FinalizeTwiceAndNull) {
  for (const Family &family : families()) {
    SCOPED_TRACE(family.name);
    auto s = family.make();
    s->init();
    s->fill();
    s->precompute();
    s->trafo();
    s->finalize();
    const std::size_t live = counter_.live_blocks();
    s->finalize();
    s->finalize_null();
    EXPECT_EQ(counter_.live_blocks(), live);
    EXPECT_EQ(counter_.foreign_frees(), 0u);
  }
}

// Without the precomputation the numbers may be wrong but every array is
// read inside its bounds: a check for the sanitizers and the leak fixture,
// which also sees that nothing is released that the library did not hand
// out.
TEST_F(FamilyMisuse, TransformBeforePrecompute) {
  for (const Family &family : families()) {
    SCOPED_TRACE(family.name);
    auto s = family.make();
    s->init();
    s->trafo();
    s->adjoint();
    s->fill();
    s->trafo();
    s->adjoint();
    s->finalize();
    EXPECT_EQ(counter_.foreign_frees(), 0u);
  }
}

// With its FFTW plans gone, a family still computes its transform: the core
// plans it owns fall back to their exact sums, which agree with the fast
// result to the window's accuracy (about 1e-6 for m = 4 and sigma = 2).
TEST_F(FamilyMisuse, MissingFftPlansGiveTheExactCoreSums) {
  for (const Family &family : families()) {
    SCOPED_TRACE(family.name);
    auto fast = family.make(), refused = family.make();
    std::vector<cplx> f[2], f_hat[2];
    Subject *subjects[2] = {fast.get(), refused.get()};
    for (int i = 0; i < 2; ++i) {
      Subject &s = *subjects[i];
      s.init();
      s.fill();
      s.precompute();
      if (i == 1) s.refuse();
      s.trafo();
      f[i] = s.samples();
      s.fill_samples(7);
      s.adjoint();
      f_hat[i] = s.coefficients();
      s.finalize();
    }
    EXPECT_LT(max_relative_difference(f[1], f[0]), 1e-4);
    EXPECT_LT(max_relative_difference(f_hat[1], f_hat[0]), 1e-4);
  }
}

// FFTW refuses the MRI core plan (wisdom only, and no wisdom): the operator
// still computes, through the core's exact sums.
TEST_F(FamilyMisuse, MriWithRefusedFftwPlan) {
  fftw_forget_wisdom();
  Mri2d1d fast, refused(FFTW_ESTIMATE | FFTW_WISDOM_ONLY);
  refused.init();
  fast.init();
  EXPECT_EQ(refused.p.core_plan.fft_forward_plan, nullptr);
  std::vector<cplx> f[2], f_hat[2];
  Mri2d1d *subjects[2] = {&fast, &refused};
  for (int i = 0; i < 2; ++i) {
    subjects[i]->fill();
    subjects[i]->precompute();
    subjects[i]->trafo();
    f[i] = subjects[i]->samples();
    subjects[i]->fill_samples(7);
    subjects[i]->adjoint();
    f_hat[i] = subjects[i]->coefficients();
    subjects[i]->finalize();
  }
  EXPECT_LT(max_relative_difference(f[1], f[0]), 1e-4);
  EXPECT_LT(max_relative_difference(f_hat[1], f_hat[0]), 1e-4);
}

// A coordinate spoiled after fill(), whether the family evaluates it itself
// or hands it to the core plans it owns. A finite
// value, however far out, may give wrong numbers (an MRI field value beyond
// the window's band gives NaN deconvolution factors) but reads and writes
// only inside the plan. A NaN or infinite node gives a NaN sample and
// contributes nothing to the adjoint; a NaN or infinite frequency-side value
// gives NaN samples everywhere (as the exact sums do) and a NaN coefficient
// of its own, leaving the other coefficients finite.
TEST_F(FamilyMisuse, SpoiledCoordinatesStayInsideThePlan) {
  struct Value {
    const char *name;
    double value;
  };
  const Value values[] = {{"NaN", nan},     {"+inf", inf},  {"-inf", -inf},
                          {"1e300", 1e300}, {"-7.9", -7.9}, {"3.2", 3.2}};
  for (const Family &family : families()) {
    const std::size_t count = [&] {
      auto probe = family.make();
      probe->init();
      const std::size_t n = probe->coordinates().size();
      probe->finalize();
      return n;
    }();
    for (std::size_t c = 0; c < count; ++c) {
      for (const Value &spoiled : values) {
        const double value = spoiled.value;
        auto s = family.make();
        s->init();
        s->fill();
        const Coordinate coordinate = s->coordinates()[c];
        SCOPED_TRACE(std::string(family.name) + ", " + coordinate.name + " = " + spoiled.name);
        *coordinate.value = value;
        s->coordinates_changed();
        s->precompute();
        s->trafo();
        const std::vector<cplx> f = s->samples();
        s->fill_samples(7);
        s->adjoint();
        const std::vector<cplx> f_hat = s->coefficients();
        const bool exact_parts = s->adjoint_has_exact_parts();
        s->finalize();

        if (std::isfinite(value)) continue;
        for (std::size_t j = 0; j < f.size(); ++j) {
          const bool own = coordinate.node && static_cast<int>(j) == coordinate.index;
          EXPECT_EQ(is_finite(f[j]), coordinate.node && !own) << "f[" << j << "]";
        }
        if (coordinate.node && exact_parts) continue;
        for (std::size_t k = 0; k < f_hat.size(); ++k) {
          const bool own = !coordinate.node && static_cast<int>(k) == coordinate.index;
          EXPECT_EQ(is_finite(f_hat[k]), !own) << "f_hat[" << k << "]";
        }
      }
    }
  }
}

// A grid coarser than the frequencies (sigma = N1/N < 1) would push the inner
// nodes x/sigma out of the inner plan's domain: the fast routines compute the
// exact sums instead.
TEST_F(FamilyMisuse, ArbitraryFrequenciesOnACoarseGridGiveTheExactSums) {
  struct Case {
    int N, N1;
  };
  for (const Case c : {Case{64, 39}, Case{16, 15}, Case{16, 8}}) {
    SCOPED_TRACE(std::to_string(c.N) + ", " + std::to_string(c.N1));
    quib_plan p;
    const int M = 9, frequencies = 10;
    quib_init_guru(&p, 1, frequencies, M, &c.N, &c.N1, 6,
                   PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT | ALLOC_V);
    fill_uniform(p.x, M, -0.5, 0.5, 1);
    fill_uniform(p.v, frequencies, -0.5, 0.5, 2);
    fill_complex(p.f_hat, frequencies, 3);
    quib_precompute_one_psi(&p);
    quib_trafo_direct(&p);
    const std::vector<cplx> exact = copy_of(p.f, M);
    quib_trafo(&p);
    EXPECT_EQ(copy_of(p.f, M), exact);
    fill_complex(p.f, M, 4);
    quib_adjoint_direct(&p);
    const std::vector<cplx> exact_adjoint = copy_of(p.f_hat, frequencies);
    quib_adjoint(&p);
    EXPECT_EQ(copy_of(p.f_hat, frequencies), exact_adjoint);
    quib_finalize(&p);
  }
}

// Several window-table flags: one table is kept (PRE_FULL_PSI before PRE_PSI
// before PRE_LIN_PSI) and released once; a precomputation of a table the plan
// does not hold writes nothing.
TEST_F(FamilyMisuse, ArbitraryFrequenciesKeepOneWindowTable) {
  struct Case {
    unsigned flags, kept;
  };
  const Case cases[] = {{PRE_PSI | PRE_FULL_PSI, PRE_FULL_PSI},
                        {PRE_PSI | PRE_LIN_PSI, PRE_PSI},
                        {PRE_LIN_PSI | PRE_FULL_PSI | PRE_PSI, PRE_FULL_PSI},
                        {0U, 0U}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    quib_plan p;
    const int N = 16, N1 = 32, M = 5;
    quib_init_guru(&p, 1, N, M, &N, &N1, kCutOff,
                   c.flags | PRE_PHI_HUT | ALLOC_X | ALLOC_F | ALLOC_F_HAT | ALLOC_V);
    EXPECT_EQ(p.flags & (PRE_PSI | PRE_FULL_PSI | PRE_LIN_PSI), c.kept);
    fill_uniform(p.x, M, -0.5, 0.5, 1);
    fill_uniform(p.v, N, -0.5, 0.5, 2);
    fill_complex(p.f_hat, N, 3);
    quib_precompute_psi(&p);
    quib_precompute_lin_psi(&p);
    quib_precompute_full_psi(&p);
    quib_precompute_phi_hut(&p);
    quib_trafo(&p);
    quib_finalize(&p);
  }
}

// The direct spherical sums return silently where the fast ones do: without
// the precomputation, without its tables, and above its bandwidth.
TEST_F(FamilyMisuse, SphericalDirectSumsWithoutTablesReturn) {
  struct Case {
    const char *name;
    int precomputed;  // 0: none
    unsigned precompute_flags;
    int N;
  };
  const Case cases[] = {{"no precomputation", 0, 0U, 3},
                        {"without tables", 8, SFERA_WITHOUT_DIRECT, 3},
                        {"above the limit", 8, 0U, 12}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.precomputed > 0) sfera_precompute(c.precomputed, 1000.0, c.precompute_flags, 0U);
    sfera_plan p;
    sfera_init_advanced(&p, c.N, kM, SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F);
    for (int j = 0; j < 2 * kM; ++j) p.x[j] = 0.1;
    fill_complex(p.f_hat, p.N_total, 1);
    fill_complex(p.f, kM, 2);
    const std::vector<cplx> f = copy_of(p.f, kM), f_hat = copy_of(p.f_hat, p.N_total);
    sfera_precompute_x(&p);
    sfera_trafo_direct(&p);
    sfera_adjoint_direct(&p);
    sfera_trafo(&p);
    sfera_adjoint(&p);
    EXPECT_EQ(copy_of(p.f, kM), f);
    EXPECT_EQ(copy_of(p.f_hat, p.N_total), f_hat);
    sfera_finalize(&p);
    sfera_forget();
  }
}

// The polynomial transform without its FFTW plans runs its direct algorithm,
// which then computes its DCT term by term.
TEST_F(FamilyMisuse, PolynomialTransformWithoutFftPlans) {
  const int t = 4, N = 16;
  std::vector<double> alpha(N + 2), beta(N + 2, 0.0), gamma(N + 2);
  alpha_al_row(alpha.data(), N, 0);
  beta_al_row(beta.data(), N, 0);
  gamma_al_row(gamma.data(), N, 0);
  std::vector<fftw_complex> a(N + 1), y(N + 1);
  fill_complex(a.data(), N + 1, 1);
  std::vector<cplx> expected[2], result[2];
  for (int run = 0; run < 2; ++run) {
    fpt_transform_set set = fpt_init(1, t, 0U);
    fpt_precompute(set, 0, alpha.data(), beta.data(), gamma.data(), 0, 1000.0);
    fpt_trafo(set, 0, a.data(), y.data(), N, 0U);
    expected[0] = copy_of(y.data(), N + 1);
    fpt_transposed(set, 0, a.data(), y.data(), N, 0U);
    expected[1] = copy_of(a.data(), N + 1);
    fill_complex(a.data(), N + 1, 1);
    if (run == 1) {
      vexa::detail::fpt::ChebyshevGrids &g = vexa::detail::fpt::grids_of(*set);
      for (int i = 0; i < g.count; ++i) {
        fftw_destroy_plan(g.to_values[i]);
        fftw_destroy_plan(g.to_spectrum[i]);
        g.to_values[i] = g.to_spectrum[i] = nullptr;
      }
      for (int i = 0; i < set->level_count; ++i) {
        fftw_destroy_plan(set->dct2_plans[i]);
        fftw_destroy_plan(set->dct3_plans[i]);
        set->dct2_plans[i] = set->dct3_plans[i] = nullptr;
      }
    }
    fpt_trafo(set, 0, a.data(), y.data(), N, 0U);
    result[0] = copy_of(y.data(), N + 1);
    fpt_transposed(set, 0, a.data(), y.data(), N, 0U);
    result[1] = copy_of(a.data(), N + 1);
    fill_complex(a.data(), N + 1, 1);
    fpt_finalize(set);
    for (int k = 0; k < 2; ++k) EXPECT_LT(max_relative_difference(result[k], expected[k]), 1e-12);
  }
  fpt_finalize(nullptr);
}

// A transform of the set that was never precomputed, one the set does not
// have, and a degree below the transform's first. The forward routines leave
// k_end + 1 zero coefficients (for the last case the exact, empty, sum); the
// transposed ones clear the degrees k_start ... k_end their output holds
// (none for the last two cases) and write nothing else.
TEST_F(FamilyMisuse, PolynomialTransformOutsideItsPrecomputation) {
  const int t = 3, N = 8;
  fpt_transform_set set = fpt_init(2, t, 0U);
  std::vector<double> alpha(N + 2), beta(N + 2), gamma(N + 2);
  alpha_al_row(alpha.data(), N, 5);
  beta_al_row(beta.data(), N, 5);
  gamma_al_row(gamma.data(), N, 5);
  fpt_precompute(set, 0, alpha.data(), beta.data(), gamma.data(), 5, 1000.0);
  fpt_precompute(set, 7, alpha.data(), beta.data(), gamma.data(), 5, 1000.0);
  using Routine = void (*)(fpt_transform_set, int, fftw_complex *, fftw_complex *, int, unsigned);
  struct Case {
    const char *name;
    int m, k_end, cleared_by_transposed;
  };
  const Case cases[] = {{"not precomputed", 1, N, N + 1},
                        {"no such transform", 2, N, 0},
                        {"below the first degree", 0, 3, 0}};
  const Routine forward[] = {fpt_trafo, fpt_trafo_direct};
  const Routine transposed[] = {fpt_transposed, fpt_transposed_direct};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fftw_complex> x(N + 1), y(N + 1);
    for (const Routine r : forward) {
      fill_complex(y.data(), N + 1, 1);
      r(set, c.m, x.data(), y.data(), c.k_end, 0U);
      for (int k = 0; k <= c.k_end; ++k) EXPECT_EQ(cplx(y[k][0], y[k][1]), cplx(0.0)) << k;
    }
    for (const Routine r : transposed) {
      fill_complex(x.data(), N + 1, 2);
      const std::vector<cplx> before = copy_of(x.data(), N + 1);
      r(set, c.m, x.data(), y.data(), c.k_end, 0U);
      for (int k = 0; k <= N; ++k)
        EXPECT_EQ(cplx(x[k][0], x[k][1]), k < c.cleared_by_transposed ? cplx(0.0) : before[k]) << k;
    }
  }
  fpt_finalize(set);
}

// The solvers reach every family through the header's operation pointers:
// with y = 0, r_0 = y - A f_0 must be minus what the family's own trafo gives
// for f_0, and the solver plan releases once and ignores null.
TEST_F(FamilyMisuse, SolversDriveEveryFamilyThroughItsHeader) {
  for (const Family &family : families()) {
    SCOPED_TRACE(family.name);
    auto s = family.make();
    s->init();
    s->fill();
    s->precompute();
    matvec_plan_complex *mv = s->header();
    const std::vector<cplx> f_hat = s->coefficients();
    s->trafo();
    const std::vector<cplx> A_f_hat = s->samples();

    solver_plan_complex solver;
    solver_init_advanced_complex(&solver, mv, SOLVER_CGNR);
    for (int j = 0; j < mv->M_total; ++j) solver.rhs[j][0] = solver.rhs[j][1] = 0.0;
    for (int k = 0; k < mv->N_total; ++k) {
      solver.iterate[k][0] = f_hat[k].real();
      solver.iterate[k][1] = f_hat[k].imag();
    }
    solver_before_loop_complex(&solver);
    std::vector<cplx> residual = copy_of(solver.residual, mv->M_total);
    for (cplx &r : residual) r = -r;
    EXPECT_LT(max_relative_difference(residual, A_f_hat), 1e-12);
    solver_loop_one_step_complex(&solver);
    solver_finalize_complex(&solver);
    solver_finalize_complex(&solver);
    solver_finalize_complex(nullptr);
    s->finalize();
  }
}

// Plans without nodes, under a memory hook that answers every zero-size
// request with null (its right): no routine writes through those pointers
// (a check for the sanitizers and the leak fixture; every block comes back
// and none is released twice).
void *(*g_hook_behind)(size_t) = nullptr;
void *null_for_nothing(size_t n) {
  return n == 0 ? nullptr : g_hook_behind(n);
}

TEST_F(FamilyMisuse, NoNodesAndNullForZeroSizeRequests) {
  g_hook_behind = vexa_malloc_hook;
  vexa_malloc_hook = null_for_nothing;
  for (const Family &family : families()) {
    SCOPED_TRACE(family.name);
    auto s = family.make();
    s->M = 0;
    ::testing::internal::CaptureStdout();
    s->init();
    ::testing::internal::GetCapturedStdout();
    s->fill();
    s->precompute();
    s->trafo();
    s->adjoint();
    s->finalize();
    EXPECT_EQ(counter_.foreign_frees(), 0u);
  }
  vexa_malloc_hook = g_hook_behind;
}

// A memory hook that runs dry for one request: the library ends through
// vexa_die with its message, whichever allocation of a family's init fails.
int g_allocations_until_failure = 0;
void *(*g_counting_malloc)(size_t) = nullptr;
void *drying_malloc(size_t n) {
  if (--g_allocations_until_failure == 0) return nullptr;
  return g_counting_malloc(n);
}
void print_message(const char *message) {
  std::fputs(message, stderr);
}

TEST_F(FamilyMisuse, EmptyMemoryHookEndsThroughDie) {
  for (const Family &family : families()) {
    SCOPED_TRACE(family.name);
    const std::size_t before = counter_.total_allocations();
    {
      auto s = family.make();
      s->init();
      s->finalize();
    }
    const int allocations = static_cast<int>(counter_.total_allocations() - before);
    ASSERT_GT(allocations, 0);
    for (const int failing : {1, (allocations + 1) / 2, allocations}) {
      EXPECT_EXIT(
          {
            g_counting_malloc = vexa_malloc_hook;
            g_allocations_until_failure = failing;
            vexa_malloc_hook = drying_malloc;
            vexa_die_hook = print_message;
            family.make()->init();
          },
          ::testing::ExitedWithCode(1), "vexa_malloc: out of memory")
          << "allocation " << failing << " of " << allocations;
    }
  }
}

}  // namespace
