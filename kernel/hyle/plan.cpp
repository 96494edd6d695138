// Sparse-grid plan: construction for the Kaiser-Bessel window, the refusing
// init of the Gaussian-window interface, the node copies and finalize.
//
// One block plan serves every block: its extents, coefficient pointer, FFTW
// plans and node array are exchanged per block. Its grids are sized for the
// largest block, and one FFTW plan pair exists per block shape. The center
// plan and the short plans (for blocks with dimensions too short for the
// window) have fixed extents.
#include <cstdio>
#include <cstring>

#include "hyle/hyle.hpp"
#include "util/memory.hpp"
#include "util/plan_operation.hpp"

namespace vexa::detail::hyle {

namespace {

using vexa::detail::allocate;
using vexa::detail::allocate_zeroed;

void init_inner(vexa_plan *p, int d, const int *N, int M, int m, int oversampling,
                unsigned int flags) {
  int sizes[3];
  int lengths[3];
  for (int t = 0; t < d; ++t) {
    sizes[t] = N[t];
    lengths[t] = oversampling * N[t];
  }
  vexa_init_guru(p, d, sizes, M, lengths, m, flags, inner_fft_flags);
}

void make_fft_pair(const vexa_plan *p, const Block &b, int oversampling, fftw_plan *forward,
                   fftw_plan *backward) {
  int lengths[3];
  for (int t = 0; t < p->d; ++t) lengths[t] = oversampling * b.extents[t];
  *forward = fftw_plan_dft(p->d, lengths, p->grid_a, p->grid_b, FFTW_FORWARD, p->fft_flags);
  *backward = fftw_plan_dft(p->d, lengths, p->grid_b, p->grid_a, FFTW_BACKWARD, p->fft_flags);
}

// The block plan and the FFTW plans of every block shape. Entry 0 of the
// arrays is the pair the block plan holds, which vexa_finalize destroys.
void build_block_plan(hyle_plan *plan, const Layout &layout, int M, int m) {
  const int os = plan->oversampling;
  const int count = layout.fft_count();
  plan->block_plan = allocate<vexa_plan>(1);
  plan->fft_forward_plans = allocate<fftw_plan>(static_cast<std::size_t>(count));
  plan->fft_backward_plans = allocate<fftw_plan>(static_cast<std::size_t>(count));
  vexa_plan *bp = plan->block_plan;

  // Shape of FFT entry i: d = 2 the blocks with min(l, h) = i, i.e. level i;
  // d = 3 the blocks of level i.
  if (layout.d == 2) {
    // Every block has 2^J coefficients, so shape 0 sizes the grids.
    const Block first = layout.block(0, 0);
    init_inner(bp, 2, first.extents, M, m, os, block_plan_flags);
    plan->fft_forward_plans[0] = bp->fft_forward_plan;
    plan->fft_backward_plans[0] = bp->fft_backward_plan;
    for (int i = 1; i < count; ++i)
      make_fft_pair(bp, layout.block(i, 0), os, &plan->fft_forward_plans[i],
                    &plan->fft_backward_plans[i]);
  } else {
    // Level R holds the largest blocks: build the plan there, keep its pair
    // as entry R and hand it the pair of level 0.
    const Block largest = layout.block(layout.R, 0);
    init_inner(bp, 3, largest.extents, M, m, os, block_plan_flags);
    plan->fft_forward_plans[layout.R] = bp->fft_forward_plan;
    plan->fft_backward_plans[layout.R] = bp->fft_backward_plan;
    for (int i = 0; i < layout.R; ++i)
      make_fft_pair(bp, layout.block(i, 0), os, &plan->fft_forward_plans[i],
                    &plan->fft_backward_plans[i]);
    bp->fft_forward_plan = plan->fft_forward_plans[0];
    bp->fft_backward_plan = plan->fft_backward_plans[0];
    set_block_extents(bp, layout.block(0, 0), os);
  }
  const std::size_t coordinates = static_cast<std::size_t>(layout.d) * static_cast<std::size_t>(M);
  if (coordinates > 0) std::memset(bp->x, 0, coordinates * sizeof(double));
}

void build_center_plan(hyle_plan *plan, const Layout &layout, int M, int m) {
  const int sides[3] = {layout.center_side, layout.center_side, layout.center_side};
  plan->center_plan = allocate<vexa_plan>(1);
  init_inner(plan->center_plan, layout.d, sides, M, m, plan->oversampling, center_plan_flags);
  plan->center_plan->x = plan->block_plan->x;
}

// Short plans of shape index j evaluate the long dimensions of blocks whose
// shortest extent 2^j does not exceed m: 1-d plans of extent 2^(J-j), and in
// d = 3 2-d plans of extents (2^(J-j), 2^(J-j)).
void build_short_plans(hyle_plan *plan, const Layout &layout, int M, int m) {
  const int count = vexa_log2i(m) + 1;
  const std::size_t entries = count > 0 ? static_cast<std::size_t>(count) : 0;
  plan->short_plans_1d = allocate_zeroed<vexa_plan>(entries);
  plan->short_plans_2d = nullptr;
  if (layout.d == 2) {
    // All entries 0..log2(m) exist; those past J/2 serve no block and get
    // the smallest extent.
    for (int j = 0; j < count; ++j) {
      const int N = 1 << (layout.J >= j ? layout.J - j : 0);
      init_inner(&plan->short_plans_1d[j], 1, &N, M, m, plan->oversampling, short_plan_flags);
    }
    return;
  }
  plan->short_plans_2d = allocate_zeroed<vexa_plan>(entries);
  for (int j = 0; j < count; ++j) {
    if (!short_plan_exists_3d(m, layout.J, j)) continue;
    const int N[2] = {1 << (layout.J - j), 1 << (layout.J - j)};
    init_inner(&plan->short_plans_2d[j], 2, N, M, m, plan->oversampling, short_plan_flags);
    init_inner(&plan->short_plans_1d[j], 1, N, M, m, plan->oversampling, short_plan_flags);
  }
}

}  // namespace

void set_block_extents(vexa_plan *block_plan, const Block &b, int oversampling) {
  int N_total = 1;
  int n_total = 1;
  for (int t = 0; t < block_plan->d; ++t) {
    block_plan->N[t] = b.extents[t];
    block_plan->n[t] = oversampling * b.extents[t];
    N_total *= block_plan->N[t];
    n_total *= block_plan->n[t];
  }
  block_plan->N_total = N_total;
  block_plan->n_total = n_total;
}

double *&node_copy(hyle_plan *plan, NodeOrder nodes) {
  switch (nodes) {
    case NodeOrder::yx:
      return plan->x_yx;
    case NodeOrder::yxz:
      return plan->x_yxz;
    case NodeOrder::zxy:
      return plan->x_zxy;
    case NodeOrder::yzx:
      return plan->x_yzx;
    case NodeOrder::xzy:
      return plan->x_xzy;
    case NodeOrder::natural:
      break;
  }
  return plan->block_plan->x;
}

void fill_node_copies(hyle_plan *plan) {
  const int d = plan->d == 2 ? 2 : 3;
  const NodeOrder two[] = {NodeOrder::yx};
  const NodeOrder three[] = {NodeOrder::yxz, NodeOrder::zxy, NodeOrder::yzx, NodeOrder::xzy};
  const NodeOrder *first = d == 2 ? two : three;
  const int count = d == 2 ? 1 : 4;
  for (int i = 0; i < count; ++i)
    permute_nodes(plan->block_plan->x, node_copy(plan, first[i]), plan->M_total, d,
                  order_of(first[i]));
}

void build_component_plan(hyle_plan *component, const hyle_plan *plan) {
  const Layout layout = layout_of(plan);
  const int M = plan->M_total, m = plan->block_plan->m;
  component->d = plan->d;
  component->J = plan->J;
  component->oversampling = plan->oversampling;
  component->flags = 0;
  component->N_total = plan->N_total;
  component->M_total = M;
  component->f_hat = plan->f_hat;
  component->f = nullptr;
  component->sparse_to_full = nullptr;
  component->center_plan = nullptr;
  component->threads = nullptr;
  build_block_plan(component, layout, M, m);
  build_short_plans(component, layout, M, m);
  component->x_yx = plan->x_yx;
  component->x_yxz = plan->x_yxz;
  component->x_zxy = plan->x_zxy;
  component->x_yzx = plan->x_yzx;
  component->x_xzy = plan->x_xzy;
}

void release_block_plans(hyle_plan *plan) {
  vexa_plan *bp = plan->block_plan;
  const int last_short = vexa_log2i(bp->m);
  if (plan->d == 2) {
    for (int j = 0; j <= last_short; ++j) vexa_finalize(&plan->short_plans_1d[j]);
  } else {
    for (int i = 0; i <= last_short; ++i) {
      if (!short_plan_exists_3d(bp->m, plan->J, i)) continue;
      vexa_finalize(&plan->short_plans_2d[i]);
      vexa_finalize(&plan->short_plans_1d[i]);
    }
  }

  bp->fft_forward_plan = plan->fft_forward_plans[0];
  bp->fft_backward_plan = plan->fft_backward_plans[0];
  const int last_fft = plan->d == 2 ? plan->J / 2 : (plan->J + 1) / 2;
  for (int i = 1; i <= last_fft; ++i) {
    // FFTW may have refused a plan; there is nothing to destroy then.
    if (plan->fft_forward_plans[i]) fftw_destroy_plan(plan->fft_forward_plans[i]);
    if (plan->fft_backward_plans[i]) fftw_destroy_plan(plan->fft_backward_plans[i]);
  }
  vexa_finalize(bp);

  using vexa::detail::release;
  release(plan->short_plans_1d);
  release(plan->short_plans_2d);
  release(plan->fft_forward_plans);
  release(plan->fft_backward_plans);
  release(plan->block_plan);
}

}  // namespace vexa::detail::hyle

extern "C" {

void hyle_init(hyle_plan *plan, int d, int J, int M, int m, unsigned int flags) {
  // The factorised window tables this construction relies on exist only for
  // a Gaussian window; this library grids with Kaiser-Bessel.
  (void)plan;
  (void)d;
  (void)J;
  (void)M;
  (void)m;
  (void)flags;
  std::fprintf(stderr, "\nError in kernel/hyle_init: require GAUSSIAN window function\n");
  std::fflush(stderr);
}

void hyle_init_guru(hyle_plan *plan, int d, int J, int M, int m, int oversampling,
                    unsigned int flags) {
  using namespace vexa::detail::hyle;
  const Layout layout(d, J);
  plan->d = layout.d;
  plan->J = J;
  plan->oversampling = oversampling;
  plan->flags = flags;
  plan->threads = nullptr;
  plan->N_total = layout.N_total;
  plan->M_total = M;
  plan->f_hat = allocate_zeroed<fftw_complex>(static_cast<std::size_t>(layout.N_total));
  plan->f = allocate_zeroed<fftw_complex>(static_cast<std::size_t>(M));
  plan->trafo_op = &vexa::detail::plan_operation<hyle_plan, hyle_trafo>;
  plan->adjoint_op = &vexa::detail::plan_operation<hyle_plan, hyle_adjoint>;

  plan->sparse_to_full = nullptr;
  if (flags & HYLE_DIRECT_INDEX) {
    plan->sparse_to_full = allocate<int>(static_cast<std::size_t>(layout.N_total));
    layout.fill_sparse_to_full(plan->sparse_to_full);
  }

  build_block_plan(plan, layout, M, m);
  build_center_plan(plan, layout, M, m);
  build_short_plans(plan, layout, M, m);

  const std::size_t coordinates = static_cast<std::size_t>(layout.d) * static_cast<std::size_t>(M);
  plan->x_yx = plan->x_yxz = plan->x_zxy = plan->x_yzx = plan->x_xzy = nullptr;
  if (layout.d == 2) {
    plan->x_yx = allocate_zeroed<double>(coordinates);
  } else {
    plan->x_yxz = allocate_zeroed<double>(coordinates);
    plan->x_zxy = allocate_zeroed<double>(coordinates);
    plan->x_yzx = allocate_zeroed<double>(coordinates);
    plan->x_xzy = allocate_zeroed<double>(coordinates);
  }
}

void hyle_finalize(hyle_plan *plan) {
  // Finalize clears block_plan last, so a second call finds nothing to do.
  if (plan == nullptr || plan->block_plan == nullptr) return;
  vexa::detail::hyle::release_threads(plan);
  if (plan->flags & HYLE_DIRECT_INDEX) vexa_free(plan->sparse_to_full);
  plan->sparse_to_full = nullptr;
  vexa_finalize(plan->center_plan);

  using vexa::detail::release;
  release(plan->x_yx);
  release(plan->x_yxz);
  release(plan->x_zxy);
  release(plan->x_yzx);
  release(plan->x_xzy);
  release(plan->f_hat);
  release(plan->f);
  // The inner plan records belong to the sparse-grid plan as well.
  release(plan->center_plan);
  vexa::detail::hyle::release_block_plans(plan);
}

}  // extern "C"
