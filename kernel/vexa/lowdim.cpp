// The fast transform in one, two and three dimensions.
//
// Same operator as the general code (step D, FFT, window step), but the
// window step runs over whole grid lines of the last dimension: for every
// node the (2m+2)^(d-1) lines of its support are visited with dimension 0
// outermost, and on each line the one or two contiguous runs are summed
// (forward) or updated (adjoint) with vector loads. The weight of a line is
// the product of the rows of the outer dimensions; the row of the last
// dimension weights the points inside the line. Line indices of the outer
// dimensions wrap with one compare per line, never a modulo per point.
//
// The loops are instantiated for the row lengths 2m+2 of m = 1 ... 8, so the
// runs unroll completely; other m take the same code with a runtime length.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "util/complex.hpp"
#include "util/grid_cell.hpp"
#include "vexa.h"
#include "vexa/deconvolution.hpp"
#include "vexa/grid_lines.hpp"
#include "vexa/node_order.hpp"
#include "vexa/slab_ring.hpp"
#include "vexa/support_walk.hpp"
#include "vexa/transform.hpp"
#include "vexa/window_rows.hpp"

namespace {

using namespace vexa::detail;

// Everything the node loop needs from the plan, read once per run.
template <int Dim>
struct Pass {
  const vexa_plan *p;
  int n[Dim];
  int L;
  double *g;  // grid of the window step, interleaved
  double *f;  // samples, interleaved
  const int *order;  // sorted pairs, or null for natural order
};

// Calls visit(line, weight) for every grid line of the node's support in the
// outer dimensions (dimension 0 outermost), with weight the product of the
// outer rows. Outer indices wrap with one compare per line.
template <int Dim, typename Visit>
inline void for_each_line(const Pass<Dim> &pass, const int *start, const double *const *w,
                          int L, Visit visit) {
  const std::size_t line_length = 2 * static_cast<std::size_t>(pass.n[Dim - 1]);
  int r0 = start[0];
  for (int i0 = 0; i0 < L; ++i0, r0 = (r0 + 1 == pass.n[0] ? 0 : r0 + 1)) {
    if constexpr (Dim == 2) {
      visit(pass.g + line_length * static_cast<std::size_t>(r0), w[0][i0]);
    } else {
      const std::size_t plane = static_cast<std::size_t>(r0) * pass.n[1];
      int r1 = start[1];
      for (int i1 = 0; i1 < L; ++i1, r1 = (r1 + 1 == pass.n[1] ? 0 : r1 + 1))
        visit(pass.g + line_length * (plane + static_cast<std::size_t>(r1)), w[0][i0] * w[1][i1]);
    }
  }
}

// Forward sum over the lines of a node, done column-wise: the lines' runs are
// accumulated with their outer weights into L/2 vectors (registers when L is
// known at compile time), and the last row is applied once at the end:
//   f = sum_i w_last[i] (sum_lines weight * line[s + i]).
template <int LT>
struct Columns {
  static constexpr int Q = LT > 0 ? LT / 2 : 1;
  lane4 fixed[Q];
  double *runtime;  // 2L doubles when LT is 0
  int q_count;

  Columns(int L, double *storage) : runtime(storage), q_count(LT > 0 ? Q : L / 2) {
    for (int q = 0; q < (LT > 0 ? Q : 0); ++q) fixed[q] = splat4(0.0);
    if (LT == 0)
      for (int q = 0; q < q_count; ++q) store4(runtime + 4 * q, splat4(0.0));
  }
  void add(const double *run, double weight) {
    const lane4 v = splat4(weight);
    if constexpr (LT > 0) {
#pragma GCC unroll 16
      for (int q = 0; q < Q; ++q) fixed[q] += v * load4(run + 4 * q);
    } else {
      for (int q = 0; q < q_count; ++q)
        store4(runtime + 4 * q, load4(runtime + 4 * q) + v * load4(run + 4 * q));
    }
  }
  lane4 apply(const double *wdup) const {
    lane4 a = splat4(0.0), b = splat4(0.0);
    for (int q = 0; q < q_count; ++q) {
      const lane4 column = LT > 0 ? fixed[q] : load4(runtime + 4 * q);
      if (q % 2)
        b += column * load4(wdup + 4 * q);
      else
        a += column * load4(wdup + 4 * q);
    }
    return a + b;
  }
};

// Copies the node's two runs of a wrapped line into one contiguous run.
inline void gather_wrapped(double *run, const double *line, int s, int n, int L) {
  const int first = n - s;
  std::memcpy(run, line + 2 * static_cast<std::size_t>(s), sizeof(double) * 2 * first);
  std::memcpy(run + 2 * first, line, sizeof(double) * 2 * (L - first));
}

// Forward sum of a three-dimensional node, plane by plane: the lines of
// plane i0 are summed column-wise with the middle row as weights, the last
// row is applied, and the plane sums are weighted with the first row:
//   f = sum_i0 w0[i0] sum_i wlast[i] sum_i1 w1[i1] g[i0, i1, s + i].
// for_each_plane(visit) calls visit(w0[i0], for_each_run) for every plane,
// where for_each_run(add) calls add(run, w1[i1]) for the plane's lines. All
// three-dimensional paths sum in this order, so that the visiting order of
// the nodes does not change a forward sample.
//
// A run that starts at an odd point s begins in the middle of a 32-byte
// vector, and every other vector load of it would cross a cache line. With
// the row length known at compile time such runs are summed from s - 1
// instead, over L + 2 points whose last row has a zero at each end (the
// zero weights add exact zeros): the loads are aligned for the price of one
// vector more per line. The caller guarantees that point s - 1 and s + L of
// the line are readable; for a wrapped run it gathers from s - 1.
template <int LT, int Shift, typename Runs>
inline lane4 plane_sum(int L, Runs for_each_run, const double *weights, double *scratch) {
  Columns<LT ? LT + 2 * Shift : 0> columns(L + 2 * Shift, scratch);
  for_each_run([&](const double *run, double w1) { columns.add(run - 2 * Shift, w1); });
  return columns.apply(weights);
}

// Whether a run starting at point s is summed from s - 1.
template <int LT>
inline bool shifted_run(int s) {
  return LT > 0 && (s & 1);
}

// The duplicated last row with a zero point before and after it.
inline void shifted_weights(double *shifted, const double *wdup, int L) {
  shifted[0] = shifted[1] = 0.0;
  std::memcpy(shifted + 2, wdup, sizeof(double) * 2 * L);
  shifted[2 * L + 2] = shifted[2 * L + 3] = 0.0;
}

template <int LT, typename Planes>
inline lane4 sum_by_planes(int L, int s, Planes for_each_plane, const double *wdup,
                           double *scratch) {
  lane4 sum = splat4(0.0);
  if (shifted_run<LT>(s)) {
    alignas(32) double shifted[2 * (LT > 0 ? LT : 1) + 4];
    shifted_weights(shifted, wdup, L);
    for_each_plane([&](double w0, auto for_each_run) {
      sum += splat4(w0) * plane_sum<LT, 1>(L, for_each_run, shifted, scratch);
    });
  } else {
    for_each_plane([&](double w0, auto for_each_run) {
      sum += splat4(w0) * plane_sum<LT, 0>(L, for_each_run, wdup, scratch);
    });
  }
  return sum;
}

// Forward sum or adjoint scatter of one node over lines whose runs are all
// contiguous. for_each_run(visit) calls visit(run, weight) for every line of
// the support, run pointing at the node's first point of the line.
template <int LT, bool Adjoint, typename Runs>
inline void contiguous_kernel(int L_runtime, Runs for_each_run, const double *wdup,
                              double *sample, double *scratch) {
  const int L = LT ? LT : L_runtime;
  if constexpr (Adjoint) {
    const double vr = sample[0], vi = sample[1];
    constexpr int Q = LT > 0 ? LT / 2 : 1;
    lane4 weights[Q];
    if constexpr (LT > 0)
      for (int q = 0; q < Q; ++q) weights[q] = load4(wdup + 4 * q);
    for_each_run([&](double *run, double weight) {
      const lane4 v{vr * weight, vi * weight, vr * weight, vi * weight};
      if constexpr (LT > 0) {
#pragma GCC unroll 16
        for (int q = 0; q < Q; ++q) store4(run + 4 * q, load4(run + 4 * q) + v * weights[q]);
      } else {
        for (int q = 0; q < L / 2; ++q)
          store4(run + 4 * q, load4(run + 4 * q) + v * load4(wdup + 4 * q));
      }
    });
  } else {
    Columns<LT> columns(L, scratch);
    for_each_run([&](const double *run, double weight) { columns.add(run, weight); });
    const lane4 sum = columns.apply(wdup);
    sample[0] = lane_re(sum);
    sample[1] = lane_im(sum);
  }
}

// Weighted sum (forward) or scatter (adjoint) of one node over its support.
// start[t] is the wrapped first support index, w[t] the rows, wdup the last
// row duplicated; scratch holds 4L doubles.
template <int Dim, int LT, bool Adjoint>
inline void node_kernel(const Pass<Dim> &pass, const int *start, const double *const *w,
                        const double *wdup, double *sample, double *scratch) {
  const int L = LT ? LT : pass.L;
  const int n_last = pass.n[Dim - 1];
  const int s = start[Dim - 1];
  const bool contiguous = s + L <= n_last;
  if constexpr (Dim == 1) {
    if (Adjoint) {
      line_add<LT>(pass.g, s, n_last, L, w[0], wdup, sample[0], sample[1]);
    } else {
      const lane4 sum = line_sum<LT>(pass.g, s, n_last, L, w[0], wdup);
      sample[0] = lane_re(sum);
      sample[1] = lane_im(sum);
    }
  } else if (Dim == 3 && !Adjoint) {
    // Runs gathered from s - 1 take L + 2 points; with L known at compile
    // time the column sums need no scratch of their own.
    double *run = LT > 0 ? scratch : scratch + 2 * L;
    const std::size_t line_length = 2 * static_cast<std::size_t>(n_last);
    const bool shifted = shifted_run<LT>(s);
    // A shifted run also reads point s + L, which must lie on the line.
    const bool in_line = shifted ? s + L < n_last : contiguous;
    const lane4 sum = sum_by_planes<LT>(
        L, s,
        [&](auto visit_plane) {
          int r0 = start[0];
          for (int i0 = 0; i0 < L; ++i0, r0 = (r0 + 1 == pass.n[0] ? 0 : r0 + 1)) {
            const std::size_t plane = static_cast<std::size_t>(r0) * pass.n[1];
            visit_plane(w[0][i0], [&](auto add) {
              int r1 = start[1];
              for (int i1 = 0; i1 < L; ++i1, r1 = (r1 + 1 == pass.n[1] ? 0 : r1 + 1)) {
                const double *line = pass.g + line_length * (plane + static_cast<std::size_t>(r1));
                if (in_line) {
                  add(line + 2 * static_cast<std::size_t>(s), w[1][i1]);
                } else if (shifted) {
                  gather_wrapped(run, line, s - 1, n_last, L + 2);
                  add(run + 2, w[1][i1]);
                } else {
                  gather_wrapped(run, line, s, n_last, L);
                  add(run, w[1][i1]);
                }
              }
            });
          }
        },
        wdup, scratch);
    sample[0] = lane_re(sum);
    sample[1] = lane_im(sum);
  } else if (contiguous) {
    contiguous_kernel<LT, Adjoint>(
        L,
        [&](auto visit) {
          for_each_line(pass, start, w, L, [&](double *line, double weight) {
            visit(line + 2 * static_cast<std::size_t>(s), weight);
          });
        },
        wdup, sample, scratch);
  } else if constexpr (Adjoint) {
    const double vr = sample[0], vi = sample[1];
    for_each_line(pass, start, w, L, [&](double *line, double weight) {
      line_add<LT>(line, s, n_last, L, w[Dim - 1], wdup, vr * weight, vi * weight);
    });
  } else {
    Columns<LT> columns(L, scratch);
    double *run = scratch + 2 * L;
    for_each_line(pass, start, w, L, [&](const double *line, double weight) {
      gather_wrapped(run, line, s, n_last, L);
      columns.add(run, weight);
    });
    const lane4 sum = columns.apply(wdup);
    sample[0] = lane_re(sum);
    sample[1] = lane_im(sum);
  }
}

// The same over the slabs of a ring (slab[i] for support row i), where no
// run wraps.
template <int Dim, int LT, bool Adjoint>
inline void band_kernel(const SlabRing<Dim> &ring, double *const *slab, int L_runtime,
                        const int *start, const double *const *w, const double *wdup,
                        double *sample, double *scratch) {
  const int L = LT ? LT : L_runtime;
  const int s = start[Dim - 1];
  if constexpr (Dim == 3 && !Adjoint) {
    const std::size_t stride = ring.offset(1, 0);
    const lane4 sum = sum_by_planes<LT>(
        L, s,
        [&](auto visit_plane) {
          for (int i0 = 0; i0 < L; ++i0) {
            const double *first = slab[i0] + ring.offset(start[1], s);
            visit_plane(w[0][i0], [&](auto add) {
              for (int i1 = 0; i1 < L; ++i1) add(first + stride * i1, w[1][i1]);
            });
          }
        },
        wdup, scratch);
    sample[0] = lane_re(sum);
    sample[1] = lane_im(sum);
    return;
  }
  contiguous_kernel<LT, Adjoint>(
      L,
      [&](auto visit) {
        for (int i0 = 0; i0 < L; ++i0) {
          if constexpr (Dim == 2) {
            visit(slab[i0] + ring.offset(0, s), w[0][i0]);
          } else {
            double *first = slab[i0] + ring.offset(start[1], s);
            const std::size_t stride = ring.offset(1, 0);
            const double w0 = w[0][i0];
            for (int i1 = 0; i1 < L; ++i1) visit(first + stride * i1, w0 * w[1][i1]);
          }
        }
      },
      wdup, sample, scratch);
}

// Nodes ahead of the current one whose memory is requested early. In natural
// order the grid lines of a node are anywhere in the grid; in sorted order
// they are near the previous node's, but its table rows and coordinates are
// anywhere in their arrays. The helpers are forced inline: as separate
// functions of prefetches only, the compiler may treat them as free of side
// effects and drop the calls.
constexpr int prefetch_distance = 12;

[[gnu::always_inline]] inline void prefetch_range(const void *begin, std::size_t bytes) {
  const char *p = static_cast<const char *>(begin);
  for (std::size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(p + offset);
  __builtin_prefetch(p + bytes - 1);
}

template <int Dim>
inline int node_at(const Pass<Dim> &pass, int k) {
  return pass.order ? pass.order[2 * k + 1] : k;
}

template <int Dim>
[[gnu::always_inline]] inline void prefetch_node(const Pass<Dim> &pass, int k, int L) {
  const vexa_plan *p = pass.p;
  if (k + prefetch_distance < p->M_total) {
    const int ahead = node_at(pass, k + prefetch_distance);
    __builtin_prefetch(p->x + static_cast<std::size_t>(ahead) * Dim);
    __builtin_prefetch(pass.f + 2 * static_cast<std::size_t>(ahead), 1);
    if (p->flags & PRE_PSI)
      prefetch_range(p->psi + static_cast<std::size_t>(ahead) * Dim * L,
                     sizeof(double) * Dim * static_cast<std::size_t>(L));
  }
  if (Dim == 1 && k + prefetch_distance / 2 < p->M_total) {
    // The line run of a node half the distance ahead (its coordinate is in
    // cache by now).
    const int ahead = node_at(pass, k + prefetch_distance / 2);
    GridCell cell;
    if (grid_cell(p->x[ahead], pass.n[0], p->m, cell) && cell.start + L <= pass.n[0])
      prefetch_range(pass.g + 2 * static_cast<std::size_t>(cell.start), sizeof(double) * 2 * L);
  }
}

// Adjoint updates of one plane (Lines lines stride apart; one line in two
// dimensions) by two nodes whose supports share their lines and whose runs
// start delta <= 2E points apart: x and y hold the two last rows multiplied
// by the samples, laid over the union of the runs (L + 2E points, zeros
// outside each run), and every line is updated once with alpha x + beta y.
// The adjoint is bound by the loads and stores of the grid; this saves up
// to 40% of them.
template <int LT, int E, int Lines>
inline void scatter_pair_plane(double *target, std::size_t stride, const double *x_row,
                               const double *y_row, double a0, const double *a1, double b0,
                               const double *b1) {
  constexpr int Q = LT / 2 + E;
  lane4 x[Q], y[Q];
#pragma GCC unroll 16
  for (int q = 0; q < Q; ++q) x[q] = load4(x_row + 4 * q), y[q] = load4(y_row + 4 * q);
  for (int i1 = 0; i1 < Lines; ++i1, target += stride) {
    const lane4 alpha = splat4(Lines > 1 ? a0 * a1[i1] : a0);
    const lane4 beta = splat4(Lines > 1 ? b0 * b1[i1] : b0);
#pragma GCC unroll 16
    for (int q = 0; q < Q; ++q)
      store4(target + 4 * q, load4(target + 4 * q) + (alpha * x[q] + beta * y[q]));
  }
}

template <int LT, int Lines>
inline void scatter_pair_plane(int half_shift, double *target, std::size_t stride,
                               const double *x_row, const double *y_row, double a0,
                               const double *a1, double b0, const double *b1) {
  switch (half_shift) {
    case 0: return scatter_pair_plane<LT, 0, Lines>(target, stride, x_row, y_row, a0, a1, b0, b1);
    case 1: return scatter_pair_plane<LT, 1, Lines>(target, stride, x_row, y_row, a0, a1, b0, b1);
    case 2: return scatter_pair_plane<LT, 2, Lines>(target, stride, x_row, y_row, a0, a1, b0, b1);
    default: return scatter_pair_plane<LT, 3, Lines>(target, stride, x_row, y_row, a0, a1, b0, b1);
  }
}

constexpr int max_pair_half_shift = 3;  // pairs whose runs start up to 6 points apart

template <int LT>
constexpr int pair_row_doubles = 2 * (LT + 2 * max_pair_half_shift);

// Whether sorted nodes a and a + 1 (support starts sa, sb, in the last
// dimension s) can be scattered as a pair: same lines, runs at most 6
// points apart, and the union of the runs, rounded up to whole vectors,
// inside the padded line of n_last + L - 1 points. Returns half the shift
// rounded up, or -1.
template <int Dim>
inline int pair_half_shift(const int *sa, const int *sb, int n_last) {
  for (int t = 0; t + 1 < Dim; ++t)
    if (sa[t] != sb[t]) return -1;
  const int shift = sb[Dim - 1] - sa[Dim - 1];
  const int half = (shift + 1) / 2;
  if (shift < 0 || half > max_pair_half_shift || sa[Dim - 1] + 2 * half > n_last - 1) return -1;
  return half;
}

// The rows x = v_a w_a and y = v_b w_b (shifted) of a pair, over the union.
template <int LT>
inline void pair_rows(double *x_row, double *y_row, int shift, const double *w_a,
                      const double *w_b, const double *v_a, const double *v_b) {
  for (int i = 0; i < pair_row_doubles<LT>; ++i) x_row[i] = y_row[i] = 0.0;
  for (int i = 0; i < LT; ++i) {
    x_row[2 * i] = v_a[0] * w_a[i];
    x_row[2 * i + 1] = v_a[1] * w_a[i];
    y_row[2 * (i + shift)] = v_b[0] * w_b[i];
    y_row[2 * (i + shift) + 1] = v_b[1] * w_b[i];
  }
}

// Sorted three-dimensional nodes of one band, a few at a time, plane by
// plane. A node's support (L^3 points, 64 KB at L = 16) does not fit in the
// first-level cache, so node after node it would stream every line from the
// second level. Consecutive sorted nodes mostly share their planes and lines
// and differ in the start along the line; the block visits plane i0 of all
// its nodes before plane i0 + 1, so that one plane's lines are read from the
// second level once per block. A node's forward arithmetic is that of
// sum_by_planes; adjoint nodes are scattered as in band_kernel, or two at a
// time by scatter_pair_plane.
constexpr int plane_block = 16;

template <int LT, bool Adjoint>
inline void block_by_planes(const SlabRing<3> &ring, double *const *slab, const int (*starts)[3],
                            const double *rows, double *samples, int count, int n_last) {
  constexpr std::size_t row_block = 3 * static_cast<std::size_t>(LT);
  const std::size_t stride = ring.offset(1, 0);
  alignas(32) double wdup[plane_block][2 * LT];
  std::size_t first[plane_block];
  lane4 sums[plane_block];
  // Adjoint: node b is scattered together with node b + 1 when pair[b] > 0
  // (one plus half their shift, rounded up), alone when pair[b] is 0, and
  // with its predecessor when it is -1.
  int pair[plane_block] = {};
  int pair_slot[plane_block] = {};
  alignas(32) double pair_rows_of[plane_block / 2][2][pair_row_doubles<LT>];
  // Forward: the last row, shifted for runs that start at an odd point.
  alignas(32) double shifted[Adjoint ? 1 : plane_block][2 * LT + 4];
  for (int b = 0; b < count; ++b) {
    duplicate_weights(wdup[b], rows + b * row_block + 2 * LT, LT);
    first[b] = ring.offset(starts[b][1], starts[b][2]);
    sums[b] = splat4(0.0);
    if (!Adjoint && shifted_run<LT>(starts[b][2])) shifted_weights(shifted[b], wdup[b], LT);
  }
  if constexpr (Adjoint) {
    int slots = 0;
    for (int b = 0; b + 1 < count; ++b) {
      if (pair[b] != 0) continue;
      const int half = pair_half_shift<3>(starts[b], starts[b + 1], n_last);
      if (half < 0) continue;
      pair[b] = half + 1;
      pair[b + 1] = -1;
      pair_slot[b] = slots;
      const double *w_a = rows + b * row_block + 2 * LT;
      pair_rows<LT>(pair_rows_of[slots][0], pair_rows_of[slots][1],
                    starts[b + 1][2] - starts[b][2], w_a, w_a + row_block, samples + 2 * b,
                    samples + 2 * b + 2);
      ++slots;
    }
  }
  constexpr int Q = LT / 2;
  for (int i0 = 0; i0 < LT; ++i0) {
    double *plane = slab[i0];
    for (int b = 0; b < count; ++b) {
      const double *w0 = rows + b * row_block;
      const double *w1 = w0 + LT;
      double *line = plane + first[b];
      if constexpr (Adjoint) {
        if (pair[b] > 0) {
          const double *v0 = w0 + row_block, *v1 = v0 + LT;
          scatter_pair_plane<LT, LT>(pair[b] - 1, line, stride, pair_rows_of[pair_slot[b]][0],
                                     pair_rows_of[pair_slot[b]][1], w0[i0], w1, v0[i0], v1);
          continue;
        }
        if (pair[b] < 0) continue;
        double *target = line;
        const double vr = samples[2 * b], vi = samples[2 * b + 1];
        for (int i1 = 0; i1 < LT; ++i1, target += stride) {
          const double weight = w0[i0] * w1[i1];
          const lane4 v{vr * weight, vi * weight, vr * weight, vi * weight};
#pragma GCC unroll 16
          for (int q = 0; q < Q; ++q)
            store4(target + 4 * q, load4(target + 4 * q) + v * load4(wdup[b] + 4 * q));
        }
      } else {
        const auto runs = [&](auto add) {
          for (int i1 = 0; i1 < LT; ++i1) add(line + stride * i1, w1[i1]);
        };
        if (shifted_run<LT>(starts[b][2]))
          sums[b] += splat4(w0[i0]) * plane_sum<LT, 1>(LT, runs, shifted[b], nullptr);
        else
          sums[b] += splat4(w0[i0]) * plane_sum<LT, 0>(LT, runs, wdup[b], nullptr);
      }
    }
  }
  if (!Adjoint)
    for (int b = 0; b < count; ++b) {
      samples[2 * b] = lane_re(sums[b]);
      samples[2 * b + 1] = lane_im(sums[b]);
    }
}

// Removes the batch entries of nodes with a non-finite coordinate (start -1
// in some dimension) and returns the new count; their forward samples are
// NaN, and they add nothing to the adjoint.
template <int Dim, bool Adjoint>
int drop_non_finite(const Pass<Dim> &pass, int count, int (*starts)[Dim], double *rows,
                    double *samples, int *nodes) {
  const std::size_t block = static_cast<std::size_t>(Dim) * pass.L;
  int kept = 0;
  for (int b = 0; b < count; ++b) {
    bool finite = true;
    for (int t = 0; t < Dim; ++t) finite = finite && starts[b][t] >= 0;
    if (!finite) {
      if constexpr (!Adjoint) {
        pass.f[2 * static_cast<std::size_t>(nodes[b])] = nan_sample;
        pass.f[2 * static_cast<std::size_t>(nodes[b]) + 1] = nan_sample;
      }
      continue;
    }
    if (kept != b) {
      for (int t = 0; t < Dim; ++t) starts[kept][t] = starts[b][t];
      std::memmove(rows + kept * block, rows + b * block, sizeof(double) * block);
      samples[2 * kept] = samples[2 * b];
      samples[2 * kept + 1] = samples[2 * b + 1];
      nodes[kept] = nodes[b];
    }
    ++kept;
  }
  return kept;
}

// Stored rows of sorted nodes sit at scattered places of the table. The
// nodes are taken in batches: one loop with no dependencies between its
// iterations copies the batch's coordinates, rows and (adjoint) samples
// into a small contiguous buffer, so that their cache misses overlap, while
// the next batch is prefetched; then the batch is computed from the buffer.
constexpr int stage_batch = 32;

template <int Dim, int LT, bool Adjoint>
void staged_band_loop(const Pass<Dim> &pass, SlabRing<Dim> &ring, double **slab, double *wdup,
                      double *scratch) {
  const vexa_plan *p = pass.p;
  const int M = p->M_total, m = p->m;
  constexpr std::size_t row_block = static_cast<std::size_t>(Dim) * LT;
  double rows[stage_batch * row_block];
  double coordinates[stage_batch * Dim];
  double samples[2 * stage_batch];
  int nodes[stage_batch];
  int band = -1;
  for (int k0 = 0; k0 < M; k0 += stage_batch) {
    int count = M - k0 < stage_batch ? M - k0 : stage_batch;
    for (int b = 0; b < count; ++b) {
      const int j = node_at(pass, k0 + b);
      if (k0 + b + stage_batch < M) {
        const int ahead = node_at(pass, k0 + b + stage_batch);
        __builtin_prefetch(p->x + static_cast<std::size_t>(ahead) * Dim);
        __builtin_prefetch(pass.f + 2 * static_cast<std::size_t>(ahead), Adjoint ? 0 : 1);
        prefetch_range(p->psi + static_cast<std::size_t>(ahead) * row_block,
                       sizeof(double) * row_block);
      }
      nodes[b] = j;
      for (int t = 0; t < Dim; ++t)
        coordinates[b * Dim + t] = p->x[static_cast<std::size_t>(j) * Dim + t];
      std::memcpy(rows + b * row_block, p->psi + static_cast<std::size_t>(j) * row_block,
                  sizeof(double) * row_block);
      if (Adjoint) {
        samples[2 * b] = pass.f[2 * static_cast<std::size_t>(j)];
        samples[2 * b + 1] = pass.f[2 * static_cast<std::size_t>(j) + 1];
      }
    }
    int starts[stage_batch][Dim];
    bool all_finite = true;
    for (int b = 0; b < count; ++b)
      for (int t = 0; t < Dim; ++t) {
        GridCell cell;
        const bool finite = grid_cell(coordinates[b * Dim + t], pass.n[t], m, cell);
        starts[b][t] = finite ? cell.start : -1;
        all_finite = all_finite && finite;
      }
    if (!all_finite) [[unlikely]]
      count = drop_non_finite<Dim, Adjoint>(pass, count, starts, rows, samples, nodes);
    for (int b = 0; b < count;) {
      if (starts[b][0] != band) {
        ring.template enter<Adjoint>(starts[b][0], slab);
        band = starts[b][0];
      }
      if constexpr (Dim == 3) {
        int end = b + 1;
        while (end < count && end - b < plane_block && starts[end][0] == band) ++end;
        block_by_planes<LT, Adjoint>(ring, slab, starts + b, rows + b * row_block, samples + 2 * b,
                                     end - b, pass.n[2]);
        b = end;
      } else {
        const double *w[Dim];
        for (int t = 0; t < Dim; ++t) w[t] = rows + b * row_block + static_cast<std::size_t>(t) * LT;
        if constexpr (Adjoint) {
          const int half = b + 1 < count ? pair_half_shift<2>(starts[b], starts[b + 1], pass.n[1])
                                         : -1;
          if (half >= 0) {
            alignas(32) double x_row[pair_row_doubles<LT>], y_row[pair_row_doubles<LT>];
            pair_rows<LT>(x_row, y_row, starts[b + 1][1] - starts[b][1], w[1], w[1] + row_block,
                          samples + 2 * b, samples + 2 * b + 2);
            const std::size_t first = ring.offset(0, starts[b][1]);
            const double *w_b = w[0] + row_block;
            for (int i0 = 0; i0 < LT; ++i0)
              scatter_pair_plane<LT, 1>(half, slab[i0] + first, 0, x_row, y_row, w[0][i0],
                                        nullptr, w_b[i0], nullptr);
            b += 2;
            continue;
          }
        }
        duplicate_weights(wdup, w[Dim - 1], LT);
        band_kernel<Dim, LT, Adjoint>(ring, slab, LT, starts[b], w, wdup, samples + 2 * b,
                                      scratch);
        ++b;
      }
    }
    if (!Adjoint)
      for (int b = 0; b < count; ++b) {
        pass.f[2 * static_cast<std::size_t>(nodes[b])] = samples[2 * b];
        pass.f[2 * static_cast<std::size_t>(nodes[b]) + 1] = samples[2 * b + 1];
      }
  }
}

// Grid memory free during the window step, for a ring: the adjoint's
// g_hat, which the FFT overwrites afterwards; the forward g_hat, already
// consumed by the FFT, unless the caller asked FFTW to preserve its input.
// In-place plans have none.
template <bool Adjoint>
double *free_grid(const vexa_plan *p) {
  if (p->grid_a == p->grid_b) return nullptr;
  if (!Adjoint && (p->fft_flags & FFTW_PRESERVE_INPUT)) return nullptr;
  return reinterpret_cast<double *>(p->grid_a);
}

// A node with a coordinate that is not finite has no support: its forward
// sample is NaN, and it adds nothing to the adjoint.
template <bool Adjoint>
inline void skip_node(double *sample) {
  if constexpr (!Adjoint) sample[0] = sample[1] = nan_sample;
}

template <int Dim, int LT, bool Adjoint>
void node_loop(const Pass<Dim> &pass, const WindowRows &rows, double *buffer, double *wdup,
               double *scratch) {
  const int L = LT ? LT : pass.L;
  const int M = pass.p->M_total;
  int start[Dim];
  const double *w[Dim];
  if constexpr (Dim >= 2) {
    // Sorted nodes in two and three dimensions: through a ring of slabs.
    double *storage = pass.order ? free_grid<Adjoint>(pass.p) : nullptr;
    if (storage) {
      SlabRing<Dim> ring(pass.g, pass.n, L, storage, static_cast<std::size_t>(pass.p->n_total));
      if (ring.usable()) {
        double *slab[SlabRing<Dim>::max_slots];
        int band = -1;
        if constexpr (LT > 0) {
          if (rows.strategy() == window_strategy::stored_rows) {
            staged_band_loop<Dim, LT, Adjoint>(pass, ring, slab, wdup, scratch);
            if (Adjoint) ring.flush();
            return;
          }
        }
        for (int k = 0; k < M; ++k) {
          const int j = node_at(pass, k);
          prefetch_node(pass, k, L);
          if (!rows.node(j, start, w, buffer)) [[unlikely]] {
            skip_node<Adjoint>(pass.f + 2 * static_cast<std::size_t>(j));
            continue;
          }
          if (start[0] != band) {
            ring.template enter<Adjoint>(start[0], slab);
            band = start[0];
          }
          duplicate_weights(wdup, w[Dim - 1], L);
          band_kernel<Dim, LT, Adjoint>(ring, slab, L, start, w, wdup,
                                        pass.f + 2 * static_cast<std::size_t>(j), scratch);
        }
        if (Adjoint) ring.flush();
        return;
      }
    }
  }
  for (int k = 0; k < M; ++k) {
    const int j = node_at(pass, k);
    prefetch_node(pass, k, L);
    if (!rows.node(j, start, w, buffer)) [[unlikely]] {
      skip_node<Adjoint>(pass.f + 2 * static_cast<std::size_t>(j));
      continue;
    }
    duplicate_weights(wdup, w[Dim - 1], L);
    node_kernel<Dim, LT, Adjoint>(pass, start, w, wdup, pass.f + 2 * static_cast<std::size_t>(j),
                                  scratch);
  }
}

template <int Dim, bool Adjoint>
void window_step(vexa_plan *p) {
  const window_strategy strategy = strategy_of(p->flags);
  if ((p->flags & SORT_NODES) && sorts_per_run(strategy)) sort_plan_nodes(p);
  Pass<Dim> pass{p, {}, 2 * p->m + 2, reinterpret_cast<double *>(p->g),
                 reinterpret_cast<double *>(p->f),
                 (p->flags & SORT_NODES) ? p->sorted_index : nullptr};
  for (int t = 0; t < Dim; ++t) pass.n[t] = p->n[t];
  if (strategy == window_strategy::full_products) {
    stored_products_step(p, Adjoint, pass.order);
    return;
  }
  const std::size_t L = static_cast<std::size_t>(pass.L);
  // Rows of the current node, the factor tables, the duplicated last row,
  // and the kernel's scratch.
  Scratch<double> scratch(2 * Dim * L + 6 * L);
  double *buffer = scratch.data();
  WindowRows rows(p, Dim, buffer + Dim * L);
  double *wdup = buffer + 2 * Dim * L;
  double *kernel_scratch = wdup + 2 * L;
  switch (p->m) {
    case 1: return node_loop<Dim, 4, Adjoint>(pass, rows, buffer, wdup, kernel_scratch);
    case 2: return node_loop<Dim, 6, Adjoint>(pass, rows, buffer, wdup, kernel_scratch);
    case 3: return node_loop<Dim, 8, Adjoint>(pass, rows, buffer, wdup, kernel_scratch);
    case 4: return node_loop<Dim, 10, Adjoint>(pass, rows, buffer, wdup, kernel_scratch);
    case 5: return node_loop<Dim, 12, Adjoint>(pass, rows, buffer, wdup, kernel_scratch);
    case 6: return node_loop<Dim, 14, Adjoint>(pass, rows, buffer, wdup, kernel_scratch);
    case 7: return node_loop<Dim, 16, Adjoint>(pass, rows, buffer, wdup, kernel_scratch);
    case 8: return node_loop<Dim, 18, Adjoint>(pass, rows, buffer, wdup, kernel_scratch);
    default: return node_loop<Dim, 0, Adjoint>(pass, rows, buffer, wdup, kernel_scratch);
  }
}

template <int Dim>
void trafo_fixed(vexa_plan *p) {
  if (!window_fits(p, Dim)) {
    vexa_trafo_direct(p);
    return;
  }
  p->g_hat = p->grid_a;
  p->g = p->grid_b;
  deconvolve(p, Dim, p->g_hat, p->f_hat);
  fftw_execute(p->fft_forward_plan);
  window_step<Dim, false>(p);
}

template <int Dim>
void adjoint_fixed(vexa_plan *p) {
  if (!window_fits(p, Dim)) {
    vexa_adjoint_direct(p);
    return;
  }
  p->g_hat = p->grid_a;
  p->g = p->grid_b;
  std::memset(p->g, 0, sizeof(fftw_complex) * static_cast<std::size_t>(p->n_total));
  window_step<Dim, true>(p);
  fftw_execute(p->fft_backward_plan);
  deconvolve_transposed(p, Dim, p->g_hat, p->f_hat);
}

}  // namespace

extern "C" {

void vexa_trafo_1d(vexa_plan *plan) { trafo_fixed<1>(plan); }
void vexa_trafo_2d(vexa_plan *plan) { trafo_fixed<2>(plan); }
void vexa_trafo_3d(vexa_plan *plan) { trafo_fixed<3>(plan); }
void vexa_adjoint_1d(vexa_plan *plan) { adjoint_fixed<1>(plan); }
void vexa_adjoint_2d(vexa_plan *plan) { adjoint_fixed<2>(plan); }
void vexa_adjoint_3d(vexa_plan *plan) { adjoint_fixed<3>(plan); }

}  // extern "C"
