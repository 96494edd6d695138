// Fast sparse-grid sums: the center by its own core plan, every dyadic block
// by the one block plan, reconfigured per block, times the phase of the
// block's shift:
//   sum_{k in block} f_hat_k e^{-2 pi i k.x} = e^{-2 pi i s x_t} sum_{k'} f_hat_k' e^{-2 pi i k'.x}
// with k' = k - s e_t on the centred grid of the block plan. Blocks and the
// center whose extents are too short for the window fall back to the short
// evaluations (core plans over the long dimensions, exact sums over the short
// ones) or to the exact sums.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "hyle/hyle.hpp"
#include "util/complex.hpp"
#include "util/inner_plan.hpp"
#include "util/scratch.hpp"
#include "util/thread_pool.hpp"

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

// The phase e^{sign 2 pi i s x_t} of block b at node j.
inline complex block_phase(const hyle::Block &b, const double *x, std::size_t j, int d,
                           double sign) {
  return unit(sign * two_pi * b.shift * x[j * d + b.ring_dim]);
}

// Pair q of the for_each_block_pair order on a component plan: both halves
// of dimension q mod d at level q / d. Forward: the phased samples of the
// halves into out[0 .. M-1] and out[M .. 2M-1]. Adjoint: f_hat of both
// halves from the samples f. The component reads the plan's nodes for the
// call and gets its own array back afterwards.
template <bool Forward>
void run_pair(hyle_plan *plan, hyle_plan *component, const hyle::Layout &layout, int q,
              complex *out) {
  const int d = layout.d;
  const std::size_t M = static_cast<std::size_t>(plan->M_total);
  vexa_plan *bp = component->block_plan;
  double *own_nodes = bp->x;
  bp->x = plan->block_plan->x;
  component->f_hat = plan->f_hat;
  complex *block_f = as_complex(bp->f);
  const complex *f = as_complex(plan->f);
  for (int half = 0; half < 2; ++half) {
    const hyle::Block b = layout.block(q / d, q % d + half * d);
    if constexpr (!Forward)
      for (std::size_t j = 0; j < M; ++j) block_f[j] = f[j] * block_phase(b, bp->x, j, d, 1.0);
    prepare_block<Forward>(component, b);
    evaluate_on_block_nodes<Forward>(component, b, half == 0);
    if constexpr (Forward)
      for (std::size_t j = 0; j < M; ++j)
        out[half * M + j] = block_f[j] * block_phase(b, bp->x, j, d, -1.0);
  }
  bp->x = own_nodes;
}

// Bytes of sample rows up to which the forward runs every component in one
// wave: waves of one component per thread leave threads idle at each wave's
// end (d = 2, J = 8, 10^5 nodes: 3.3 times one thread on 8 in waves, against
// 5.5 for the adjoint, which runs in one).
constexpr double one_wave_bytes = 1 << 28;

// hyle_trafo with threads: the components in waves, each into its own rows
// of samples, then the rows added in the serial order (the center first,
// then the pairs), over ranges of nodes at once. Every sample so sums the
// same terms in the same order for every thread count.
void threaded_trafo(hyle_plan *plan, hyle::HyleThreads &threads) {
  const hyle::Layout layout = hyle::layout_of(plan);
  vexa_plan *cp = plan->center_plan;
  const std::size_t M = static_cast<std::size_t>(plan->M_total);
  const int components = hyle::component_count(plan);
  const int slots = threads.components;
  const bool one_wave =
      2.0 * components * static_cast<double>(M) * sizeof(complex) <= one_wave_bytes;
  const int wave_size = one_wave ? components : slots;
  cp->x = plan->block_plan->x;
  cp->f_hat = plan->f_hat + layout.center_offset;
  vexa::detail::RunBlock<complex> rows(2 * M * static_cast<std::size_t>(wave_size));
  complex *f = as_complex(plan->f);
  const int pieces = M > 0 ? static_cast<int>(std::min<std::size_t>(4 * slots, M)) : 0;
  for (int wave = 0; wave < components; wave += wave_size) {
    const int tasks = std::min(wave_size, components - wave);
    vexa::detail::run_tasks(tasks, slots, [&](int i, int slot) {
      complex *out = rows.data() + 2 * M * static_cast<std::size_t>(i);
      if (wave + i == 0) {
        evaluate_center<true>(cp);
        if (M > 0) std::memcpy(static_cast<void *>(out), cp->f, M * sizeof(complex));
        return;
      }
      run_pair<true>(plan, &threads.plans[slot], layout, wave + i - 1, out);
    });
    vexa::detail::run_tasks(pieces, slots, [&](int piece, int) {
      const std::size_t begin = M * piece / pieces, end = M * (piece + 1) / pieces;
      for (int i = 0; i < tasks; ++i) {
        const complex *out = rows.data() + 2 * M * static_cast<std::size_t>(i);
        if (wave + i == 0) {
          for (std::size_t j = begin; j < end; ++j) f[j] = out[j];
          continue;
        }
        for (std::size_t j = begin; j < end; ++j) {
          f[j] += out[j];
          f[j] += out[M + j];
        }
      }
    });
  }
}

// hyle_adjoint with threads: every component writes its own coefficients.
void threaded_adjoint(hyle_plan *plan, hyle::HyleThreads &threads) {
  const hyle::Layout layout = hyle::layout_of(plan);
  vexa_plan *cp = plan->center_plan;
  const std::size_t M = static_cast<std::size_t>(plan->M_total);
  cp->x = plan->block_plan->x;
  cp->f_hat = plan->f_hat + layout.center_offset;
  vexa::detail::run_tasks(hyle::component_count(plan), threads.components, [&](int c, int slot) {
    if (c == 0) {
      if (M > 0) std::memcpy(static_cast<void *>(cp->f), plan->f, M * sizeof(complex));
      evaluate_center<false>(cp);
      return;
    }
    run_pair<false>(plan, &threads.plans[slot], layout, c - 1, nullptr);
  });
}

}  // namespace

extern "C" {

void hyle_trafo(hyle_plan *plan) {
  if (plan->threads) {
    threaded_trafo(plan, *static_cast<hyle::HyleThreads *>(plan->threads));
    return;
  }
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
  if (plan->threads) {
    threaded_adjoint(plan, *static_cast<hyle::HyleThreads *>(plan->threads));
    return;
  }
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
