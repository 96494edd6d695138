// The window step of one node along grid lines of the last dimension, for
// data of any real type in one to three dimensions: the node's
// (2m+2)^(d-1) support lines in the outer dimensions (dimension 0
// outermost, indices wrapped with one compare per line), and on each line
// the run of 2m+2 points, contiguous or wrapped once past the line's end.
//
// The last row is folded into the data once per node instead of once per
// line: the forward sums every line's run, weighted by the product of the
// outer rows, into columns and weights the columns by the last row at the
// end; the adjoint adds u = (w_i v_re, w_i v_im) for the points of a run,
// weighted by the line's outer product. With the row length L known at
// compile time the runs of 2L values unroll into vector operations.
#pragma once

#include <cstddef>
#include <cstring>

namespace vexa::detail::core {

// y[q] += a x[q] for q < count, in 32-byte vectors (8 floats or 4 doubles)
// loaded and stored unaligned, the rest one by one. The compiler's own
// vectoriser leaves these short runs scalar.
template <typename Real>
inline void add_scaled(Real *y, const Real *x, Real a, int count) {
  typedef Real vec __attribute__((vector_size(32)));
  constexpr int V = 32 / sizeof(Real);
  int q = 0;
  for (; q + V <= count; q += V) {
    vec vy, vx;
    std::memcpy(&vy, y + q, sizeof(vec));
    std::memcpy(&vx, x + q, sizeof(vec));
    vy += a * vx;
    std::memcpy(y + q, &vy, sizeof(vec));
  }
  for (; q < count; ++q) y[q] += a * x[q];
}

// Count values (a multiple of 4: 2L = 4 (m + 1)) held in vector registers,
// 32-byte vectors and one 16-byte vector for a remainder of four floats:
// the forward's columns, or the adjoint's run values u.
template <typename Real, int Count>
struct RunRegisters {
  typedef Real vec __attribute__((vector_size(32)));
  typedef Real half __attribute__((vector_size(16)));
  static constexpr int V = 32 / sizeof(Real);
  static constexpr int full = Count / V;
  static constexpr bool has_half = Count % V != 0;
  vec v[full > 0 ? full : 1];
  half h;

  void load(const Real *x) {
    for (int k = 0; k < full; ++k) std::memcpy(&v[k], x + k * V, sizeof(vec));
    if constexpr (has_half) std::memcpy(&h, x + full * V, sizeof(half));
  }
  void store(Real *x) const {
    for (int k = 0; k < full; ++k) std::memcpy(x + k * V, &v[k], sizeof(vec));
    if constexpr (has_half) std::memcpy(x + full * V, &h, sizeof(half));
  }
  void zero() {
    for (int k = 0; k < full; ++k) v[k] = vec{};
    h = half{};
  }
  // this += a x.
  void add(const Real *x, Real a) {
    for (int k = 0; k < full; ++k) {
      vec t;
      std::memcpy(&t, x + k * V, sizeof(vec));
      v[k] += a * t;
    }
    if constexpr (has_half) {
      half t;
      std::memcpy(&t, x + full * V, sizeof(half));
      h += a * t;
    }
  }
  // y += a this.
  void add_to(Real *y, Real a) const {
    for (int k = 0; k < full; ++k) {
      vec t;
      std::memcpy(&t, y + k * V, sizeof(vec));
      t += a * v[k];
      std::memcpy(y + k * V, &t, sizeof(vec));
    }
    if constexpr (has_half) {
      half t;
      std::memcpy(&t, y + full * V, sizeof(half));
      t += a * h;
      std::memcpy(y + full * V, &t, sizeof(half));
    }
  }
};

// Calls visit(line, weight) for every support line of a node starting at
// start[t] (wrapped) on a grid of lengths n, weight the product of the outer
// rows w[t][i].
template <int Dim, typename Real, typename Visit>
inline void for_each_support_line(Real *g, const int *n, const int *start, const Real *const *w,
                                  int L, Visit visit) {
  const std::size_t line_length = 2 * static_cast<std::size_t>(n[Dim - 1]);
  if constexpr (Dim == 1) {
    visit(g, Real(1));
  } else {
    int r0 = start[0];
    for (int i0 = 0; i0 < L; ++i0, r0 = (r0 + 1 == n[0] ? 0 : r0 + 1)) {
      if constexpr (Dim == 2) {
        visit(g + line_length * static_cast<std::size_t>(r0), w[0][i0]);
      } else {
        const std::size_t plane = static_cast<std::size_t>(r0) * n[1];
        int r1 = start[1];
        for (int i1 = 0; i1 < L; ++i1, r1 = (r1 + 1 == n[1] ? 0 : r1 + 1))
          visit(g + line_length * (plane + static_cast<std::size_t>(r1)), w[0][i0] * w[1][i1]);
      }
    }
  }
}

// Forward sum (into sample) or adjoint scatter (of sample) of one node.
// scratch holds 2L values of the data's type (used when L is not known at
// compile time; otherwise the values stay in registers, where the compiler
// sees that the grid does not alias them and vectorises the runs).
template <int Dim, int LT, bool Adjoint, typename Real>
inline void line_node(Real *g, const int *n, int L_runtime, const int *start, const Real *const *w,
                      Real *sample, Real *scratch) {
  const int L = LT ? LT : L_runtime;
  const int n_last = n[Dim - 1];
  const int s = start[Dim - 1];
  const bool contiguous = s + L <= n_last;
  const Real *last = w[Dim - 1];
  Real local[LT > 0 ? 2 * LT : 1];
  Real *run_values = LT > 0 ? local : scratch;  // forward: columns; adjoint: u
  if constexpr (Adjoint) {
    const Real vr = sample[0], vi = sample[1];
    for (int i = 0; i < L; ++i) {
      run_values[2 * i] = last[i] * vr;
      run_values[2 * i + 1] = last[i] * vi;
    }
    [[maybe_unused]] RunRegisters<Real, (LT > 0 ? 2 * LT : 4)> u;
    if constexpr (LT > 0) u.load(run_values);
    for_each_support_line<Dim>(g, n, start, w, L, [&](Real *line, Real weight) {
      if (contiguous) {
        if constexpr (LT > 0)
          u.add_to(line + 2 * static_cast<std::size_t>(s), weight);
        else
          add_scaled(line + 2 * static_cast<std::size_t>(s), run_values, weight, 2 * L);
      } else {
        for (int i = 0, p = s; i < L; ++i, p = (p + 1 == n_last ? 0 : p + 1)) {
          line[2 * static_cast<std::size_t>(p)] += weight * run_values[2 * i];
          line[2 * static_cast<std::size_t>(p) + 1] += weight * run_values[2 * i + 1];
        }
      }
    });
  } else {
    for (int q = 0; q < 2 * L; ++q) run_values[q] = Real(0);
    [[maybe_unused]] RunRegisters<Real, (LT > 0 ? 2 * LT : 4)> columns;
    if constexpr (LT > 0) columns.zero();
    for_each_support_line<Dim>(g, n, start, w, L, [&](const Real *line, Real weight) {
      if (contiguous) {
        if constexpr (LT > 0)
          columns.add(line + 2 * static_cast<std::size_t>(s), weight);
        else
          add_scaled(run_values, line + 2 * static_cast<std::size_t>(s), weight, 2 * L);
      } else {
        for (int i = 0, p = s; i < L; ++i, p = (p + 1 == n_last ? 0 : p + 1)) {
          run_values[2 * i] += weight * line[2 * static_cast<std::size_t>(p)];
          run_values[2 * i + 1] += weight * line[2 * static_cast<std::size_t>(p) + 1];
        }
      }
    });
    // Wrapped lines added to run_values, contiguous ones to the registers.
    if constexpr (LT > 0) {
      Real held[2 * (LT > 0 ? LT : 1)];
      columns.store(held);
      for (int q = 0; q < 2 * L; ++q) run_values[q] += held[q];
    }
    Real re = 0, im = 0;
    for (int i = 0; i < L; ++i) {
      re += last[i] * run_values[2 * i];
      im += last[i] * run_values[2 * i + 1];
    }
    sample[0] = re;
    sample[1] = im;
  }
}

}  // namespace vexa::detail::core
