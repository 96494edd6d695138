// The window sum (forward) or scatter (adjoint) of one node straight on the
// grid: its support lines in the outer dimensions, one or two runs on each.
#pragma once

#include <cstddef>
#include <cstring>

#include "util/lanes.hpp"
#include "vexa/column_sums.hpp"
#include "vexa/grid_lines.hpp"
#include "vexa/window_pass.hpp"

namespace vexa::detail::core {

// Calls visit(line, weight) for every grid line of the node's support in the
// outer dimensions (dimension 0 outermost), with weight the product of the
// outer rows. Outer indices wrap with one compare per line.
template <int Dim, typename Visit>
inline void for_each_line(const Pass<Dim> &pass, const int *start, const double *const *w, int L,
                          Visit visit) {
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

// Copies the node's two runs of a wrapped line into one contiguous run.
inline void gather_wrapped(double *run, const double *line, int s, int n, int L) {
  const int first = n - s;
  std::memcpy(run, line + 2 * static_cast<std::size_t>(s), sizeof(double) * 2 * first);
  std::memcpy(run + 2 * first, line, sizeof(double) * 2 * (L - first));
}

// Forward sum or adjoint scatter of one node over lines whose runs are all
// contiguous. for_each_run(visit) calls visit(run, weight) for every line of
// the support, run pointing at the node's first point of the line.
template <int LT, bool Adjoint, typename Runs>
inline void contiguous_kernel(int L_runtime, Runs for_each_run, const double *wdup, double *sample,
                              double *scratch) {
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
    if constexpr (Adjoint) {
      line_add<LT>(pass.g, s, n_last, L, w[0], wdup, sample[0], sample[1]);
    } else {
      const lane4 sum = line_sum<LT>(pass.g, s, n_last, L, w[0], wdup);
      sample[0] = lane_re(sum);
      sample[1] = lane_im(sum);
    }
  } else if constexpr (Dim == 3 && !Adjoint) {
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

}  // namespace vexa::detail::core
