// Nodes outside the documented range, as a caller that skipped the check
// passes them: NaN, infinities, huge values and values a few periods away.
// The fast transforms must read and write only inside the plan's arrays
// (the asan preset runs this suite under AddressSanitizer and UBSan), and:
//   - a node with a coordinate that is not finite gets a NaN forward sample
//     and adds nothing to the adjoint;
//   - a finite node outside the range is the node at its position modulo
//     one period (for the cosine and sine grids also mirrored into [0, 1/2]),
//     up to the rounding of that reduction;
//   - every other node keeps its value: bit for bit forward (each sample is
//     summed on its own), to rounding in the adjoint (the order in which
//     contributions reach a grid point may change).
// Each case is compared with a twin plan whose hostile coordinates are
// replaced by their reduced positions (and whose samples of non-finite nodes
// are zero), for every window strategy, in natural and in sorted order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "vexa.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Hostile {
  const char *name;
  double value;
};

const Hostile kHostile[] = {{"NaN", kNaN},    {"+inf", kInf}, {"-inf", -kInf},
                            {"1e300", 1e300}, {"-7.9", -7.9}, {"3.2", 3.2}};

struct PsiFlag {
  const char *name;
  unsigned flag;
};

const PsiFlag kPsiFlags[] = {{"formula", 0u},
                             {"FG_PSI", FG_PSI},
                             {"PRE_LIN_PSI", PRE_LIN_PSI},
                             {"PRE_FG_PSI", PRE_FG_PSI},
                             {"PRE_PSI", PRE_PSI},
                             {"PRE_FULL_PSI", PRE_FULL_PSI}};

// Node 3 has every coordinate hostile, node 8 only its last one, node 13 its
// first one.
constexpr int kNodes = 24;
const int kHostileNodes[] = {3, 8, 13};

// One plan of one family behind a common face: doubles per sample (2 for
// complex, 1 for real) and the operations the test drives.
struct Subject {
  int d = 0;
  int per_sample = 0;
  double *x = nullptr;
  double *f = nullptr;
  double *f_hat = nullptr;
  int M = 0;
  int N_total = 0;
  std::function<void()> precompute, trafo, adjoint, finalize;
};

enum class Family { core, cosine, sine };

struct Shape {
  const char *name;
  Family family;
  int d;
  int N[3];
  int n[3];
  int m;
};

// Window widths 2m+2 of the compile-time paths, grids where 2m+2 < n, and
// (core) the default oversampling. With SORT_NODES the 2-d and 3-d core
// plans take the ring of slabs (staged batches, plane blocks and pair
// scatter with PRE_PSI).
const Shape kShapes[] = {
    {"core d=1", Family::core, 1, {32}, {64}, 4},
    {"core d=2", Family::core, 2, {16, 16}, {32, 32}, 3},
    // Large enough for the ring of slabs that sorted 3-d nodes go through.
    {"core d=3", Family::core, 3, {16, 16, 16}, {32, 32, 32}, 2},
    {"cosine d=2", Family::cosine, 2, {12, 10}, {30, 30}, 3},
    {"sine d=2", Family::sine, 2, {12, 10}, {30, 30}, 3},
};

constexpr unsigned kCommon =
    PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN;

template <typename Plan>
void bind_real(Subject &s, Plan *p, void (*precompute)(Plan *), void (*trafo)(Plan *),
               void (*adjoint)(Plan *), void (*finalize)(Plan *)) {
  s.d = p->d;
  s.per_sample = 1;
  s.x = p->x;
  s.f = p->f;
  s.f_hat = p->f_hat;
  s.M = p->M_total;
  s.N_total = p->N_total;
  s.precompute = [p, precompute] { precompute(p); };
  s.trafo = [p, trafo] { trafo(p); };
  s.adjoint = [p, adjoint] { adjoint(p); };
  s.finalize = [p, finalize] { finalize(p); };
}

// Owns the plan record of whichever family the shape names.
struct Holder {
  vexa_plan core;
  melv_plan cosine;
  dorn_plan sine;
  Subject subject;

  Holder(const Shape &shape, unsigned flags) {
    int N[3], n[3];
    for (int t = 0; t < shape.d; ++t) N[t] = shape.N[t], n[t] = shape.n[t];
    switch (shape.family) {
      case Family::core: {
        vexa_init_guru(&core, shape.d, N, kNodes, n, shape.m, flags, FFTW_ESTIMATE);
        vexa_plan *p = &core;
        subject.d = p->d;
        subject.per_sample = 2;
        subject.x = p->x;
        subject.f = &p->f[0][0];
        subject.f_hat = &p->f_hat[0][0];
        subject.M = p->M_total;
        subject.N_total = p->N_total;
        subject.precompute = [p] { vexa_precompute_one_psi(p); };
        subject.trafo = [p] { vexa_trafo(p); };
        subject.adjoint = [p] { vexa_adjoint(p); };
        subject.finalize = [p] { vexa_finalize(p); };
        break;
      }
      case Family::cosine:
        melv_init_guru(&cosine, shape.d, N, kNodes, n, shape.m, flags, FFTW_ESTIMATE);
        bind_real(subject, &cosine, melv_precompute_one_psi, melv_trafo, melv_adjoint,
                  melv_finalize);
        break;
      case Family::sine:
        dorn_init_guru(&sine, shape.d, N, kNodes, n, shape.m, flags, FFTW_ESTIMATE);
        bind_real(subject, &sine, dorn_precompute_one_psi, dorn_trafo, dorn_adjoint, dorn_finalize);
        break;
    }
  }
  ~Holder() { subject.finalize(); }
};

// Reduced position of a finite coordinate and the sign the sample takes
// there. The torus: v modulo 1 in [-1/2, 1/2). The cosine grid: the even,
// 1-periodic extension, folded into [0, 1/2]; the sine grid the odd one
// (a mirrored position flips the sign). Huge values (integers in double)
// reduce to 0 exactly on the torus; on the real grids the period is not a
// power of two, so L v is rounded and has no reference position (valid
// false).
struct Reduced {
  double x;
  double sign;
  bool valid;
};

Reduced reduce(Family family, double v) {
  if (family == Family::core) return {v - std::floor(v + 0.5), 1.0, true};
  if (std::fabs(v) > 1e6) return {0.0, 1.0, false};
  double r = v - std::floor(v);  // [0, 1)
  double sign = 1.0;
  if (r > 0.5) {
    r = 1.0 - r;
    sign = family == Family::sine ? -1.0 : 1.0;
  }
  return {r, sign, true};
}

struct Outcome {
  std::vector<double> f, f_hat;
};

// Fills the nodes: a cluster (so that sorted neighbours share grid lines and
// are scattered in pairs and blocks), spread nodes, and supports that wrap.
void fill_nodes(Family family, Subject &s) {
  const double lo = family == Family::core ? -0.5 : 0.0;
  const double hi = family == Family::core ? 0.5 : 0.5;
  unsigned state = 12345u;
  auto uniform = [&state](double a, double b) {
    state = state * 1664525u + 1013904223u;
    return a + (b - a) * (static_cast<double>(state >> 8) / 16777216.0);
  };
  for (int j = 0; j < s.M; ++j)
    for (int t = 0; t < s.d; ++t) {
      double &x = s.x[j * s.d + t];
      if (j % 3 == 0)
        x = uniform(lo, hi);
      else
        x = uniform(0.11, 0.13);
    }
  for (int t = 0; t < s.d; ++t) {
    s.x[1 * s.d + t] = lo;
    s.x[2 * s.d + t] = std::nextafter(hi, 0.0);
  }
  for (int k = 0; k < s.N_total * s.per_sample; ++k) s.f_hat[k] = uniform(-1.0, 1.0);
  for (int j = 0; j < s.M * s.per_sample; ++j) s.f[j] = uniform(-1.0, 1.0);
}

// Coordinate (j, t) is hostile in this layout.
bool hostile_at(int d, int j, int t) {
  return j == kHostileNodes[0] || (j == kHostileNodes[1] && t == d - 1) ||
         (j == kHostileNodes[2] && t == 0);
}

bool is_hostile_node(int j) {
  for (int h : kHostileNodes)
    if (h == j) return true;
  return false;
}

// Runs precompute, trafo and (with the original samples) adjoint.
Outcome run(Subject &s) {
  Outcome out;
  std::vector<double> samples(s.f, s.f + s.M * s.per_sample);
  s.precompute();
  s.trafo();
  out.f.assign(s.f, s.f + s.M * s.per_sample);
  std::memcpy(s.f, samples.data(), sizeof(double) * samples.size());
  s.adjoint();
  out.f_hat.assign(s.f_hat, s.f_hat + s.N_total * s.per_sample);
  return out;
}

double norm(const std::vector<double> &v) {
  double sum = 0.0;
  for (double a : v) sum += a * a;
  return std::sqrt(sum);
}

class MisuseNodes : public vexa::testing::LeakCheckedTest {};

TEST_F(MisuseNodes, HostileNodesStayInsideThePlanAndSpareTheOthers) {
  for (const Shape &shape : kShapes)
    for (const PsiFlag &psi : kPsiFlags)
      for (unsigned sort : {0u, static_cast<unsigned>(SORT_NODES)})
        for (const Hostile &hostile : kHostile) {
          const std::string label = std::string(shape.name) + " " + psi.name +
                                    (sort ? " sorted " : " natural ") + hostile.name;
          SCOPED_TRACE(label);
          const unsigned flags = kCommon | psi.flag | sort;
          Holder bad(shape, flags), twin(shape, flags);
          Subject &a = bad.subject, &b = twin.subject;
          fill_nodes(shape.family, a);
          fill_nodes(shape.family, b);
          const bool finite = std::isfinite(hostile.value);
          const Reduced reduced = reduce(shape.family, hostile.value);
          for (int j = 0; j < a.M; ++j) {
            if (!is_hostile_node(j)) continue;
            double sign = 1.0;
            for (int t = 0; t < a.d; ++t) {
              if (!hostile_at(a.d, j, t)) continue;
              a.x[j * a.d + t] = hostile.value;
              if (finite && reduced.valid) {
                b.x[j * b.d + t] = reduced.x;
                sign *= reduced.sign;
              } else {
                b.x[j * b.d + t] = shape.family == Family::core ? 0.0 : 0.25;
              }
            }
            // Samples the twin cannot reproduce take no part in the adjoint;
            // a mirrored sine node enters it with its sign.
            for (int c = 0; c < a.per_sample; ++c) {
              double &va = a.f[j * a.per_sample + c], &vb = b.f[j * b.per_sample + c];
              if (!finite || !reduced.valid) {
                if (finite) va = 0.0;
                vb = 0.0;
              } else {
                vb = va * sign;
              }
            }
          }
          const Outcome got = run(a), want = run(b);

          const double scale = norm(want.f) / std::sqrt(static_cast<double>(want.f.size()));
          for (int j = 0; j < a.M; ++j)
            for (int c = 0; c < a.per_sample; ++c) {
              const double value = got.f[j * a.per_sample + c];
              const double expected = want.f[j * a.per_sample + c];
              if (!is_hostile_node(j)) {
                EXPECT_EQ(value, expected) << "node " << j;
              } else if (!finite) {
                EXPECT_TRUE(std::isnan(value)) << "node " << j;
              } else if (!reduced.valid) {
                EXPECT_TRUE(std::isfinite(value)) << "node " << j;
              } else {
                int mirrored = 0;
                for (int t = 0; t < a.d; ++t) mirrored += hostile_at(a.d, j, t);
                const double sign = mirrored % 2 ? reduced.sign : 1.0;
                EXPECT_NEAR(value, sign * expected, 1e-9 * scale) << "node " << j;
              }
            }
          std::vector<double> difference(got.f_hat.size());
          for (std::size_t k = 0; k < difference.size(); ++k)
            difference[k] = got.f_hat[k] - want.f_hat[k];
          EXPECT_LE(norm(difference), 1e-11 * norm(want.f_hat));
        }
}

}  // namespace
