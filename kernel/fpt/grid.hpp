// Chebyshev grids of the cascade: the DCT-III from Chebyshev coefficients to
// values at the L Chebyshev nodes and the DCT-II back, both through one
// complex DFT of length L.
//
// A DCT-II of a complex sequence x (FFTW's REDFT10, Y_k = 2 sum_j x_j
// cos(pi k (j + 1/2) / L)) is, with w_k = e^{-i pi k / (2L)} and the
// even-odd reordering v_j = x_{2j}, v_{L-1-j} = x_{2j+1},
//   Y_k = w_k V_k + conj(w_k) V_{(L-k) mod L},   V = DFT(v) (sign -1).
// Solving for V gives the DCT-III (REDFT01, its inverse up to 2L):
//   V_0 = X_0, V_k = conj(w_k) (X_k - i X_{L-k}),  v = DFT(V) (sign +1),
// and the values at node 2j and 2j+1 are v_j and v_{L-1-j}. The pointwise
// products between the two transforms are taken in the reordered ("grid")
// order directly, so neither transform permutes anything: grid entry j sits
// at node 2j for j < L/2 and at node 2L-1-2j otherwise.
//
// The DFTs run on two private buffers with plans made for exactly those
// buffers, two sequences (u and v, one after the other) per execution, so
// execution allocates nothing and needs no alignment assumption.
#pragma once

#include <cstddef>

#include "fpt/fpt.hpp"
#include "util/complex.hpp"
#include "vexa.h"

namespace vexa::detail::fpt {

struct ChebyshevGrids {
  int count;               // grid lengths 4 << i, i < count
  complex *twiddles;       // w_k of length 4 << i at offset 4 ((1 << i) - 1)
  fftw_plan *to_values;    // spectrum -> grid, sign +1, two sequences
  fftw_plan *to_spectrum;  // spectrum -> grid, sign -1, two sequences
  complex *spectrum;       // 2 * longest entries: input of both plans
  complex *grid;           // 2 * longest entries: output of both plans
  // One pair of grid vectors per length for the stabilised steps, which all
  // act on P_0 and P_1: the forward transform sums their products there and
  // returns each length to Chebyshev coefficients once; the transposed one
  // keeps the values of `result` there, shared by every step of that length.
  complex *stabilised;  // 2 (4 << i) entries at offset 8 ((1 << i) - 1)
  bool *stabilised_used;
};

// The set record with the grids behind it; fpt_init allocates this.
struct SetStorage {
  fpt_transform_set_s record;
  ChebyshevGrids grids;
  // Sets for further threads (thread_sets.cpp), null until asked for.
  SetStorage **thread_sets;
  int thread_set_count;
};

inline ChebyshevGrids &grids_of(fpt_transform_set_s &set) {
  return reinterpret_cast<SetStorage &>(set).grids;
}

// Lengths 4 ... longest (a power of two >= 4); count 0 makes an empty engine.
void create_grids(ChebyshevGrids &g, int count);
void destroy_grids(ChebyshevGrids &g);

inline int grid_length(int index) {
  return 4 << index;
}

inline const complex *twiddles_of(const ChebyshevGrids &g, int index) {
  return g.twiddles + 4 * ((std::size_t{1} << index) - 1);
}

inline complex *stabilised_of(const ChebyshevGrids &g, int index) {
  return g.stabilised + 8 * ((std::size_t{1} << index) - 1);
}

// DCT-III of (u, 0 ...) and (v, 0 ...) (u_count, v_count <= L/2 entries, or
// exactly L) into g.grid[0, L) and g.grid[L, 2L), grid order. With
// double_first, entry 0 of each enters doubled.
void grid_values(ChebyshevGrids &g, int index, const complex *u, const complex *v, int count,
                 bool double_first);

// DFT of g.spectrum[0, 2L) (two sequences in grid order, as the pointwise
// products leave them) into g.grid, ahead of add_dct2 / store_dct2.
inline void grid_transform(ChebyshevGrids &g, int index) {
  fftw_execute(g.to_spectrum[index]);
}

// Adds the DCT-II coefficient Y_k of sequence s (Y_0 halved with
// halve_first) to out[k], k < count, after grid_transform.
void add_dct2(const ChebyshevGrids &g, int index, int s, complex *out, int count, bool halve_first);

// Writes Y_k of sequence s to out[k], k < count, after grid_transform.
void store_dct2(const ChebyshevGrids &g, int index, int s, complex *out, int count);

// The matrix of a step at the grid entries [begin, end), which sit at the
// nodes n = first + step * j. Mirrored: those nodes lie in the upper half and
// are stored at L-1-n, where a12 and a21 change sign.
template <StepLayout layout, bool mirror, typename Visit>
inline void visit_grid_run(const StepView &s, Visit &visit, int begin, int end, int first,
                           int step) {
  const int L = s.length;
  const double sign = mirror ? -1.0 : 1.0;
  for (int j = begin; j < end; ++j) {
    const int n = first + step * j;
    const int r = mirror ? L - 1 - n : n;
    if constexpr (layout == StepLayout::full) {
      visit(j, s.a11[n], s.a12[n], s.a21[n], s.a22[n]);
    } else if constexpr (layout == StepLayout::mirrored) {
      visit(j, s.a11[r], sign * s.a12[r], sign * s.a21[r], s.a22[r]);
    } else if constexpr (layout == StepLayout::even_derived) {
      const double b11 = s.a11[r], b12 = sign * s.a12[r];
      const double w = 1.0 + s.nodes[n];
      visit(j, b11, b12, w * b11, w * b12);
    } else {
      const double b21 = sign * s.a21[r], b22 = s.a22[r];
      const double w = 1.0 + s.nodes[n];
      visit(j, b21 / w, b22 / w, b21, b22);
    }
  }
}

// Grid entries j < L/2 sit at the even nodes 2j, the others at the odd nodes
// 2L-1-2j; each half splits where its nodes cross L/2.
template <StepLayout layout, typename Visit>
inline void visit_grid_layout(const StepView &s, Visit &visit) {
  const int L = s.length;
  const int half = L / 2;
  const int quarter = L / 4;
  if constexpr (layout == StepLayout::full) {
    visit_grid_run<layout, false>(s, visit, 0, half, 0, 2);
    visit_grid_run<layout, false>(s, visit, half, L, 2 * L - 1, -2);
  } else {
    visit_grid_run<layout, false>(s, visit, 0, quarter, 0, 2);
    visit_grid_run<layout, true>(s, visit, quarter, half, 0, 2);
    visit_grid_run<layout, true>(s, visit, half, half + quarter, 2 * L - 1, -2);
    visit_grid_run<layout, false>(s, visit, half + quarter, L, 2 * L - 1, -2);
  }
}

// Calls visit(j, a11, a12, a21, a22) for every grid entry j = 0 .. L-1 of a
// step with the matrix at the node of that entry; the layout is dispatched
// once per step.
template <typename Visit>
inline void visit_grid_matrix(const StepView &s, Visit &&visit) {
  switch (s.layout) {
    case StepLayout::full:
      visit_grid_layout<StepLayout::full>(s, visit);
      break;
    case StepLayout::mirrored:
      visit_grid_layout<StepLayout::mirrored>(s, visit);
      break;
    case StepLayout::even_derived:
      visit_grid_layout<StepLayout::even_derived>(s, visit);
      break;
    case StepLayout::odd_derived:
      visit_grid_layout<StepLayout::odd_derived>(s, visit);
      break;
  }
}

}  // namespace vexa::detail::fpt
