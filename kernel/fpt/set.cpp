// Transform sets of the fast polynomial transform: creation, the
// precomputation of one transform's cascade, and release.
//
// A family P_k with P_{k+1} = (alpha(k) x + beta(k)) P_k + gamma(k) P_{k-1}
// and its associated polynomials Q_j(x; s) (the same recurrence started at
// degree s) satisfy, for s, n >= 1,
//   P_{s+n-1} = gamma(s) Q_{n-2}(x; s+1) P_{s-1} + Q_{n-1}(x; s) P_s,
//   P_{s+n}   = gamma(s) Q_{n-1}(x; s+1) P_{s-1} + Q_n(x; s)     P_s.
// The cascade merges the upper half of a block into its lower half with this
// 2x2 matrix (s = first degree of the block + 1, n = half the block length),
// so each step stores the four matrix polynomials at Chebyshev nodes. Where
// those values grow beyond the threshold the step is stabilised instead: the
// same identities with s = 1 map the upper half straight onto P_0 and P_1.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "fpt/fpt.hpp"
#include "fpt/grid.hpp"
#include "fpt/thread_sets.hpp"
#include "util/memory.hpp"
#include "vexa.h"

namespace vexa::detail::fpt {

fftw_plan make_dct_plan(int length, fftw_complex *buffer, fftw_r2r_kind kind) {
  double *data = reinterpret_cast<double *>(buffer);
  const fftw_r2r_kind kinds[1] = {kind};
  return fftw_plan_many_r2r(1, &length, 2, data, nullptr, 2, 1, data, nullptr, 2, 1, kinds,
                            planner_flags);
}

int first_prepared_degree(int k_start) {
  return std::max(std::min(k_start, vexa_next_power_of_2(k_start) - 2), 0);
}

StepView step_view(const fpt_transform_set_s &set, int m, int tau, int l) {
  const fpt_cascade_step &step = set.transforms[m].steps[tau][l];
  const bool symmetric = (set.flags & FPT_ORDER_SYMMETRY) != 0;
  StepView view;
  view.a11 = step.a11;
  view.a12 = step.a12;
  view.a21 = step.a21;
  view.a22 = step.a22;
  view.gamma = step.gamma_step;
  int plan_index;
  if (step.stable) {
    const int plength = 2 << tau;
    view.length = plength;
    plan_index = tau - 1;
    view.layout =
        symmetric && block_has_parity(m, plength, l) ? StepLayout::mirrored : StepLayout::full;
  } else {
    view.length = step.stab_length;
    plan_index = step.stab_exponent - 2;
    const int plength = 2 << tau;
    const int K = l * plength + plength / 2;
    if (!symmetric || (m >= 2 && !stabilised_has_parity(m, K)))
      view.layout = StepLayout::full;
    else if (m < 2)
      view.layout = StepLayout::mirrored;
    else
      view.layout = m % 2 == 0 ? StepLayout::even_derived : StepLayout::odd_derived;
  }
  view.nodes = set.cheb_nodes[plan_index];
  view.grid_index = plan_index;
  return view;
}

}  // namespace vexa::detail::fpt

namespace {

using vexa::detail::allocate;
using namespace vexa::detail::fpt;

// a b + c, fused where the target has fused multiply-adds. Spelled out, so
// that the interleaved recurrences below cannot be contracted differently
// from a single node's (for instance gamma u folded into the next step).
inline double multiply_add(double a, double b, double c) {
#ifdef __FMA__
  return std::fma(a, b, c);
#else
  return a * b + c;
#endif
}

// Q_k(x; s) into y and Q_{k-1}(x; s+1) into z (if z is given) at each node,
// by the backward Clenshaw recurrence on the shifted rows: alpha_s[j] is
// alpha(s+j). With `test`, the evaluation stops and reports false as soon as
// the running maximum of log10|y| passes log10|threshold|; only y is tested.
//
// The nodes are run in chunks, each chunk's recurrences side by side: every
// node sees the same sequence of operations as on its own, but the chains of
// dependent multiply-adds of different nodes overlap. The test looks at the
// nodes of a chunk in order, so it stops within the chunk where the node
// loop would have stopped; only the rest of that chunk is evaluated in vain.
bool eval_clenshaw_thresh2(const double *nodes, double *z, double *y, double threshold, int count,
                           int k, const double *alpha_s, const double *beta_s,
                           const double *gamma_s, bool test) {
  // A threshold that is not a number bounds nothing safely: every value
  // passes it, so the block is stabilised (as with threshold 0).
  const double bound = std::isnan(threshold) ? -HUGE_VAL : std::log10(std::fabs(threshold));
  double largest = -vexa_float_property(PROP_OVERFLOW_THRESHOLD);
  if (k == 0) {
    for (int i = 0; i < count; ++i) {
      y[i] = 1.0;
      if (z) z[i] = 0.0;
    }
    return true;
  }
  constexpr int chunk = 32;
  for (int first = 0; first < count; first += chunk) {
    const int size = std::min(chunk, count - first);
    double x[chunk], u[chunk], v[chunk];
    for (int i = 0; i < chunk; ++i) {
      x[i] = i < size ? nodes[first + i] : 0.0;
      u[i] = 1.0;
      v[i] = 0.0;
    }
    for (int j = k - 1; j >= 1; --j) {
      const double a = alpha_s[j], b = beta_s[j], g = gamma_s[j];
      for (int i = 0; i < chunk; ++i) {
        const double w = g * u[i];
        u[i] = multiply_add(multiply_add(a, x[i], b), u[i], v[i]);
        v[i] = w;
      }
    }
    for (int i = 0; i < size; ++i) {
      if (z) z[first + i] = u[i];
      y[first + i] = multiply_add(u[i], multiply_add(alpha_s[0], x[i], beta_s[0]), v[i]);
    }
    if (test) {
      for (int i = 0; i < size; ++i) {
        largest = std::max(largest, std::log10(std::fabs(y[first + i])));
        if (bound < largest) return false;
      }
    }
  }
  return true;
}

// The one block that holds a step's arrays, laid out a11, a12, a21, a22 (the
// absent ones of symmetric stabilised steps left out).
double *step_block(const fpt_cascade_step &step) {
  return step.a11 ? step.a11 : step.a21;
}

void point_step_arrays(fpt_cascade_step &step, double *block, int count) {
  step.a11 = block;
  step.a12 = block + count;
  step.a21 = block + 2 * static_cast<std::size_t>(count);
  step.a22 = block + 3 * static_cast<std::size_t>(count);
}

// Rows of the recurrence shifted to start at degree s: row + s + 1.
struct Rows {
  const double *alpha;
  const double *beta;
  const double *gamma;
  Rows shifted(int s) const { return {alpha + s + 1, beta + s + 1, gamma + s + 1}; }
};

// Block l of level tau as a plain step; false if the values pass the threshold.
bool plain_step(fpt_cascade_step &step, const fpt_transform_set_s &set, int m, const Rows &rows,
                int tau, int l, double threshold) {
  const int plength = 2 << tau;
  const int half = plength / 2;
  const bool symmetric = (set.flags & FPT_ORDER_SYMMETRY) != 0 && block_has_parity(m, plength, l);
  const int count = symmetric ? half : plength;
  const bool test = (set.flags & FPT_UNSTABILISED) == 0;
  const double *nodes = set.cheb_nodes[tau - 1];
  const int s = l * plength + 1;
  const Rows at = rows.shifted(s);

  point_step_arrays(step, allocate<double>(4 * static_cast<std::size_t>(count)), count);
  const bool passed = eval_clenshaw_thresh2(nodes, step.a11, step.a21, threshold, count, half - 1,
                                            at.alpha, at.beta, at.gamma, test) &&
                      eval_clenshaw_thresh2(nodes, step.a12, step.a22, threshold, count, half,
                                            at.alpha, at.beta, at.gamma, test);
  if (!passed) {
    vexa_free(step.a11);
    step.a11 = step.a12 = step.a21 = step.a22 = nullptr;
    return false;
  }
  step.stable = true;
  step.gamma_step = rows.gamma[s + 1];  // gamma(s)
  return true;
}

// Block l of level tau related directly to P_0 and P_1: with K the first
// degree of its upper half, a11 = Q_{K-2}(x; 2), a21 = Q_{K-1}(x; 1),
// a12 = Q_{K-1}(x; 2), a22 = Q_K(x; 1) on the grid of the next power of two
// at or above the block's end. Under order symmetry with m >= 2 the shift-1
// and shift-2 polynomials differ by the factor (1+x), so one pair suffices.
void stabilised_step(fpt_cascade_step &step, const fpt_transform_set_s &set, int m,
                     const Rows &rows, int tau, int l) {
  const int plength = 2 << tau;
  const int K = l * plength + plength / 2;
  int Ns, ts;
  vexa_next_power_of_2_exp_int((l + 1) * plength, &Ns, &ts);
  const double *nodes = set.cheb_nodes[ts - 2];
  const Rows one = rows.shifted(1);
  const Rows two = rows.shifted(2);
  step.stable = false;
  step.stab_length = Ns;
  step.stab_exponent = ts;
  step.gamma_step = rows.gamma[2];  // gamma(1)

  const bool symmetric = (set.flags & FPT_ORDER_SYMMETRY) != 0;
  if (!symmetric || m < 2 || !stabilised_has_parity(m, K)) {
    point_step_arrays(step, allocate<double>(4 * static_cast<std::size_t>(Ns)), Ns);
    eval_clenshaw_thresh2(nodes, step.a11, step.a21, 0.0, Ns, K - 1, one.alpha, one.beta, one.gamma,
                          false);
    eval_clenshaw_thresh2(nodes, step.a12, step.a22, 0.0, Ns, K, one.alpha, one.beta, one.gamma,
                          false);
    return;
  }
  const int count = Ns / 2;
  double *block = allocate<double>(2 * static_cast<std::size_t>(count));
  if (m % 2 == 0) {
    step.a11 = block;
    step.a12 = block + count;
    step.a21 = step.a22 = nullptr;
    eval_clenshaw_thresh2(nodes, nullptr, step.a11, 0.0, count, K - 2, two.alpha, two.beta,
                          two.gamma, false);
    eval_clenshaw_thresh2(nodes, nullptr, step.a12, 0.0, count, K - 1, two.alpha, two.beta,
                          two.gamma, false);
  } else {
    step.a11 = step.a12 = nullptr;
    step.a21 = block;
    step.a22 = block + count;
    eval_clenshaw_thresh2(nodes, nullptr, step.a21, 0.0, count, K - 1, one.alpha, one.beta,
                          one.gamma, false);
    eval_clenshaw_thresh2(nodes, nullptr, step.a22, 0.0, count, K, one.alpha, one.beta, one.gamma,
                          false);
  }
}

void precompute_cascade(fpt_transform_set_s &set, int m, const Rows &rows, double threshold) {
  fpt_transform_data &d = set.transforms[m];
  const int t = set.level_count;
  const int N = set.length;
  if (t >= 2) {
    d.alpha_top = allocate<double>(static_cast<std::size_t>(t - 1));
    d.beta_top = allocate<double>(static_cast<std::size_t>(t - 1));
    d.gamma_top = allocate<double>(static_cast<std::size_t>(t - 1));
    for (int i = 2; i <= t; ++i) {
      d.alpha_top[i - 2] = rows.alpha[1 << i];
      d.beta_top[i - 2] = rows.beta[1 << i];
      d.gamma_top[i - 2] = rows.gamma[1 << i];
    }
  }
  d.alpha_0 = rows.alpha[1];
  d.beta_0 = rows.beta[1];

  const int first_degree = first_prepared_degree(d.k_start);
  for (int tau = 1; tau < t; ++tau) {
    const int plength = 2 << tau;
    const int firstl = first_degree / plength;
    const int lastl = N / plength;
    fpt_cascade_step *level = allocate<fpt_cascade_step>(static_cast<std::size_t>(lastl));
    std::memset(static_cast<void *>(level), 0, static_cast<std::size_t>(lastl) * sizeof *level);
    d.steps[tau] = level;
    for (int l = firstl; l < lastl; ++l) {
      if (!plain_step(level[l], set, m, rows, tau, l, threshold))
        stabilised_step(level[l], set, m, rows, tau, l);
    }
  }
}

void release_cascade(fpt_transform_set_s &set, fpt_transform_data &d) {
  vexa_free(d.alpha_top);
  vexa_free(d.beta_top);
  vexa_free(d.gamma_top);
  const int first_degree = first_prepared_degree(d.k_start);
  for (int tau = 1; tau < set.level_count; ++tau) {
    fpt_cascade_step *level = d.steps[tau];
    if (level == nullptr) continue;
    const int plength = 2 << tau;
    for (int l = first_degree / plength; l < set.length / plength; ++l)
      vexa_free(step_block(level[l]));
    vexa_free(level);
  }
  vexa_free(d.steps);
}

double *copy_row(const double *row, int count) {
  double *copy = allocate<double>(static_cast<std::size_t>(count));
  std::memcpy(copy, row, static_cast<std::size_t>(count) * sizeof(double));
  return copy;
}

}  // namespace

extern "C" {

fpt_transform_set fpt_init(int M, int t, unsigned int flags) {
  SetStorage *storage = allocate<SetStorage>(1);
  std::memset(static_cast<void *>(storage), 0, sizeof *storage);
  fpt_transform_set set = &storage->record;
  set->flags = flags;
  set->transform_count = M;
  set->level_count = t;
  set->length = 1 << t;
  const std::size_t N = static_cast<std::size_t>(set->length);
  const std::size_t levels = static_cast<std::size_t>(t);

  set->transforms = vexa::detail::allocate_zeroed<fpt_transform_data>(static_cast<std::size_t>(M));

  set->cheb_nodes = allocate<double *>(levels);
  for (int i = 0; i < t; ++i) {
    const int L = 4 << i;
    set->cheb_nodes[i] = allocate<double>(static_cast<std::size_t>(L));
    for (int j = 0; j < L; ++j) set->cheb_nodes[i][j] = chebyshev_node(j, L);
  }

  set->work = allocate<fftw_complex>(2 * N);
  set->result = allocate<fftw_complex>(2 * N);

  // Planned in place on `work` (its 2N entries hold the longest DCT, of the
  // direct algorithm's 2N samples) and executed on other buffers in place.
  set->dct2_plans = allocate<fftw_plan>(levels);
  for (int i = 0; i < t; ++i) set->dct2_plans[i] = make_dct_plan(4 << i, set->work, FFTW_REDFT10);

  if ((flags & FPT_WITHOUT_FAST) == 0) {
    // The record's step buffers stay available to callers; the cascade runs
    // on the grids' own buffers.
    set->vec_u = allocate<fftw_complex>(N);
    set->vec_v = allocate<fftw_complex>(N);
    set->vec_tmp = allocate<fftw_complex>(N);
    set->dct3_plans = allocate<fftw_plan>(levels);
    for (int i = 0; i < t; ++i) set->dct3_plans[i] = make_dct_plan(4 << i, set->work, FFTW_REDFT01);
    // The cascade's grids run from 4 to N nodes.
    create_grids(storage->grids, t - 1);
  }

  if ((flags & FPT_WITHOUT_DIRECT) == 0) {
    set->direct_nodes = allocate<double>(N + 1);
    set->direct_work = allocate<fftw_complex>(N + 1);
  }
  return set;
}

void fpt_precompute(fpt_transform_set set, int m, double *alpha, double *beta, double *gamma,
                    int k_start, double threshold) {
  if (m < 0 || m >= set->transform_count) return;
  fpt_transform_data &d = set->transforms[m];
  if (d.steps != nullptr) return;
  d.k_start = k_start;
  d.gamma_m1 = gamma[0];
  // The level table marks the transform as precomputed, also for a set that
  // prepares no cascade (its levels then stay empty).
  d.steps = allocate<fpt_cascade_step *>(static_cast<std::size_t>(set->level_count));
  for (int tau = 0; tau < set->level_count; ++tau) d.steps[tau] = nullptr;

  const Rows rows{alpha, beta, gamma};
  if ((set->flags & FPT_WITHOUT_FAST) == 0) precompute_cascade(*set, m, rows, threshold);

  if ((set->flags & FPT_WITHOUT_DIRECT) == 0) {
    if (set->flags & FPT_KEEP_CALLER_ARRAYS) {
      d.alpha_direct = alpha;
      d.beta_direct = beta;
      d.gamma_direct = gamma;
    } else {
      const int count = set->length + 1;
      d.alpha_direct = copy_row(alpha, count);
      d.beta_direct = copy_row(beta, count);
      d.gamma_direct = copy_row(gamma, count);
    }
  }
}

void fpt_finalize(fpt_transform_set set) {
  if (set == nullptr) return;
  vexa::detail::fpt::release_thread_sets(set);
  const bool own_direct = (set->flags & (FPT_WITHOUT_DIRECT | FPT_KEEP_CALLER_ARRAYS)) == 0;
  for (int m = 0; m < set->transform_count; ++m) {
    fpt_transform_data &d = set->transforms[m];
    if (d.steps == nullptr) continue;
    release_cascade(*set, d);
    if (own_direct) {
      vexa_free(d.alpha_direct);
      vexa_free(d.beta_direct);
      vexa_free(d.gamma_direct);
    }
  }
  vexa_free(set->transforms);

  for (int i = 0; i < set->level_count; ++i) vexa_free(set->cheb_nodes[i]);
  vexa_free(set->cheb_nodes);
  vexa_free(set->work);
  vexa_free(set->result);
  vexa_free(set->vec_u);
  vexa_free(set->vec_v);
  vexa_free(set->vec_tmp);
  for (int i = 0; i < set->level_count; ++i) {
    // FFTW may have refused a plan; there is nothing to destroy then.
    if (set->dct2_plans[i]) fftw_destroy_plan(set->dct2_plans[i]);
    if (set->dct3_plans && set->dct3_plans[i]) fftw_destroy_plan(set->dct3_plans[i]);
  }
  vexa_free(set->dct2_plans);
  vexa_free(set->dct3_plans);
  vexa_free(set->direct_nodes);
  vexa_free(set->direct_work);
  SetStorage *storage = reinterpret_cast<SetStorage *>(set);
  destroy_grids(storage->grids);
  vexa_free(storage);
}

}  // extern "C"
