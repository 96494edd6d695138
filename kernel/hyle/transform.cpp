// Fast sparse-grid sums: the center by its own core plan, every dyadic block
// by the one block plan, reconfigured per block, times the phase of the
// block's shift:
//   sum_{k in block} f_hat_k e^{-2 pi i k.x} = e^{-2 pi i s x_t} sum_{k'} f_hat_k' e^{-2 pi i k'.x}
// with k' = k - s e_t on the centred grid of the block plan. Blocks and the
// center whose extents are too short for the window fall back to the short
// evaluations (core plans over the long dimensions, exact sums over the short
// ones) or to the exact sums.
#include <cstddef>
#include <cstring>
#include <utility>

#include "hyle/hyle.hpp"
#include "util/complex.hpp"
#include "util/inner_plan.hpp"

namespace {

using vexa::detail::as_complex;
using vexa::detail::complex;
using vexa::detail::two_pi;
namespace hyle = vexa::detail::hyle;

inline complex unit(double phase) {
  return std::exp(complex(0.0, phase));
}

// Gives the short plan the nodes of the block plan without its `outer`
// leading coordinates and fills its window table for them.
void load_short_plan(const vexa_plan *full, vexa_plan *inner, int outer) {
  const int d = full->d;
  const std::size_t M = static_cast<std::size_t>(full->M_total);
  const double *x = full->x;
  const int inner_dims = d - outer;
  for (std::size_t j = 0; j < M; ++j)
    for (int p = 0; p < inner_dims; ++p) inner->x[j * inner_dims + p] = x[j * d + outer + p];
  vexa_precompute_psi(inner);
}

// Evaluates a block plan with `outer` (1 or 2) short leading dimensions: the
// core plan `inner`, loaded with the block's nodes, runs over the remaining
// dimensions for every outer multi-index, and the outer frequencies
// c(k) = k - N/2 enter as phases e^{-+2 pi i (c(k_0) x_0 + c(k_1) x_1)}.
// Forward: full f = sum over the outer indices of phase * inner trafo.
// Adjoint: every outer slice of full f_hat = inner adjoint of phase * full f.
template <bool Forward>
void short_sum(vexa_plan *full, vexa_plan *inner, int outer) {
  const int d = full->d;
  const std::size_t M = static_cast<std::size_t>(full->M_total);
  const double *x = full->x;
  complex *f = as_complex(full->f);
  complex *inner_f = as_complex(inner->f);
  if constexpr (Forward)
    for (std::size_t j = 0; j < M; ++j) f[j] = 0.0;

  const int N0 = full->N[0];
  const int N1 = outer == 2 ? full->N[1] : 1;
  int slice = 1;
  for (int p = outer; p < d; ++p) slice *= full->N[p];
  const double sign = Forward ? -1.0 : 1.0;

  for (int k0 = 0; k0 < N0; ++k0) {
    for (int k1 = 0; k1 < N1; ++k1) {
      const double c0 = k0 - N0 / 2;
      const double c1 = outer == 2 ? k1 - N1 / 2 : 0.0;
      inner->f_hat = full->f_hat + static_cast<std::size_t>(k0 * N1 + k1) * slice;
      if constexpr (Forward) {
        vexa::detail::inner_trafo(inner);
        for (std::size_t j = 0; j < M; ++j) {
          const double phase = c0 * x[j * d] + (outer == 2 ? c1 * x[j * d + 1] : 0.0);
          f[j] += inner_f[j] * unit(sign * two_pi * phase);
        }
      } else {
        for (std::size_t j = 0; j < M; ++j) {
          const double phase = c0 * x[j * d] + (outer == 2 ? c1 * x[j * d + 1] : 0.0);
          inner_f[j] = f[j] * unit(sign * two_pi * phase);
        }
        vexa::detail::inner_adjoint(inner);
      }
    }
  }
}

void short_vexa_trafo_2d(vexa_plan *full, vexa_plan *short_plan) {
  short_sum<true>(full, short_plan, 1);
}
void short_vexa_trafo_3d_1(vexa_plan *full, vexa_plan *short_plan) {
  short_sum<true>(full, short_plan, 2);
}
void short_vexa_trafo_3d_2(vexa_plan *full, vexa_plan *short_plan) {
  short_sum<true>(full, short_plan, 1);
}
void short_vexa_adjoint_2d(vexa_plan *full, vexa_plan *short_plan) {
  short_sum<false>(full, short_plan, 1);
}
void short_vexa_adjoint_3d_1(vexa_plan *full, vexa_plan *short_plan) {
  short_sum<false>(full, short_plan, 2);
}
void short_vexa_adjoint_3d_2(vexa_plan *full, vexa_plan *short_plan) {
  short_sum<false>(full, short_plan, 1);
}

// A plan whose FFTW plans are missing (FFTW may refuse one) gets the exact
// sums instead.
template <bool Forward>
void core_transform(vexa_plan *p) {
  if constexpr (Forward)
    vexa::detail::inner_trafo(p);
  else
    vexa::detail::inner_adjoint(p);
}

template <bool Forward>
void direct(vexa_plan *p) {
  if constexpr (Forward)
    vexa_trafo_direct(p);
  else
    vexa_adjoint_direct(p);
}

// The six short evaluations: d = 2 with the 1-d plan (one short dimension),
// d = 3 with the 2-d plan (one short) or the 1-d plan (two short).
template <bool Forward>
void short_2d(vexa_plan *full, vexa_plan *short_plan) {
  if constexpr (Forward)
    short_vexa_trafo_2d(full, short_plan);
  else
    short_vexa_adjoint_2d(full, short_plan);
}

template <bool Forward>
void short_3d_2(vexa_plan *full, vexa_plan *short_plan) {
  if constexpr (Forward)
    short_vexa_trafo_3d_2(full, short_plan);
  else
    short_vexa_adjoint_3d_2(full, short_plan);
}

template <bool Forward>
void short_3d_1(vexa_plan *full, vexa_plan *short_plan) {
  if constexpr (Forward)
    short_vexa_trafo_3d_1(full, short_plan);
  else
    short_vexa_adjoint_3d_1(full, short_plan);
}

// The core transform when the window fits the shortest extent, else the
// short evaluations by how many extents are too short, else the exact sums.
// With fresh_nodes the window table of the plan that runs is filled for the
// block's nodes; otherwise it still holds them from the previous block.
template <bool Forward>
void evaluate_block(hyle_plan *plan, const hyle::Block &b, bool fresh_nodes) {
  vexa_plan *bp = plan->block_plan;
  const int m = bp->m;
  const int *N = bp->N;
  const bool two = plan->d == 2;
  vexa_plan *short_1d = &plan->short_plans_1d[b.short_index];
  if (m < N[0]) {
    if (fresh_nodes) vexa_precompute_psi(bp);
    core_transform<Forward>(bp);
  } else if (two && m < N[1]) {
    if (fresh_nodes) load_short_plan(bp, short_1d, 1);
    short_2d<Forward>(bp, short_1d);
  } else if (!two && m < N[1]) {
    vexa_plan *short_2d_plan = &plan->short_plans_2d[b.short_index];
    if (fresh_nodes) load_short_plan(bp, short_2d_plan, 1);
    short_3d_2<Forward>(bp, short_2d_plan);
  } else if (!two && m < N[2]) {
    if (fresh_nodes) load_short_plan(bp, short_1d, 2);
    short_3d_1<Forward>(bp, short_1d);
  } else {
    direct<Forward>(bp);
  }
}

template <bool Forward>
void evaluate_center(vexa_plan *cp) {
  if (cp->m < cp->N[0])
    core_transform<Forward>(cp);
  else
    direct<Forward>(cp);
}

// Points the block plan at block b: coefficients, extents and the FFTW plans
// of its shape. The forward transform needs only the forward plan.
template <bool Forward>
void prepare_block(hyle_plan *plan, const hyle::Block &b) {
  vexa_plan *bp = plan->block_plan;
  bp->f_hat = plan->f_hat + b.offset;
  hyle::set_block_extents(bp, b, plan->oversampling);
  if (Forward || plan->d != 2) bp->fft_forward_plan = plan->fft_forward_plans[b.fft_index];
  if (!Forward) bp->fft_backward_plan = plan->fft_backward_plans[b.fft_index];
}

// Runs the block plan on the node copy whose coordinate order matches the
// block's plan dimensions, and gives it its own nodes back afterwards.
template <bool Forward>
void evaluate_on_block_nodes(hyle_plan *plan, const hyle::Block &b, bool fresh_nodes) {
  vexa_plan *bp = plan->block_plan;
  if (b.nodes == hyle::NodeOrder::natural) {
    evaluate_block<Forward>(plan, b, fresh_nodes);
    return;
  }
  double *&copy = hyle::node_copy(plan, b.nodes);
  std::swap(bp->x, copy);
  evaluate_block<Forward>(plan, b, fresh_nodes);
  std::swap(bp->x, copy);
}

// Visits the blocks of every level with the two halves of each ring
// dimension one after the other: they share extents, dimension order and
// hence window tables, which the second half reuses. Storage slot t holds
// the positive half of a ring dimension, slot t + d the negative one.
template <typename Visit>
void for_each_block_pair(const hyle::Layout &layout, Visit visit) {
  for (int l = 0; l <= layout.R; ++l)
    for (int t = 0; t < layout.d; ++t)
      for (int half = 0; half < 2; ++half) visit(layout.block(l, t + half * layout.d), half == 0);
}

}  // namespace

extern "C" {

void hyle_trafo(hyle_plan *plan) {
  const hyle::Layout layout = hyle::layout_of(plan);
  vexa_plan *bp = plan->block_plan;
  vexa_plan *cp = plan->center_plan;
  const int d = layout.d;
  const std::size_t M = static_cast<std::size_t>(plan->M_total);
  complex *f = as_complex(plan->f);

  cp->x = bp->x;
  cp->f_hat = plan->f_hat + layout.center_offset;
  evaluate_center<true>(cp);
  if (M > 0) std::memcpy(static_cast<void *>(f), cp->f, M * sizeof(complex));

  const complex *block_f = as_complex(bp->f);
  for_each_block_pair(layout, [&](const hyle::Block &b, bool fresh_nodes) {
    prepare_block<true>(plan, b);
    evaluate_on_block_nodes<true>(plan, b, fresh_nodes);
    const double *x = bp->x;
    for (std::size_t j = 0; j < M; ++j)
      f[j] += block_f[j] * unit(-two_pi * b.shift * x[j * d + b.ring_dim]);
  });
}

void hyle_adjoint(hyle_plan *plan) {
  const hyle::Layout layout = hyle::layout_of(plan);
  vexa_plan *bp = plan->block_plan;
  vexa_plan *cp = plan->center_plan;
  const int d = layout.d;
  const std::size_t M = static_cast<std::size_t>(plan->M_total);
  const complex *f = as_complex(plan->f);

  cp->x = bp->x;
  if (M > 0) std::memcpy(static_cast<void *>(cp->f), f, M * sizeof(complex));
  cp->f_hat = plan->f_hat + layout.center_offset;
  evaluate_center<false>(cp);

  complex *block_f = as_complex(bp->f);
  for_each_block_pair(layout, [&](const hyle::Block &b, bool fresh_nodes) {
    const double *x = bp->x;
    for (std::size_t j = 0; j < M; ++j)
      block_f[j] = f[j] * unit(two_pi * b.shift * x[j * d + b.ring_dim]);
    prepare_block<false>(plan, b);
    evaluate_on_block_nodes<false>(plan, b, fresh_nodes);
  });
}

}  // extern "C"
