// Pieces of the polynomial transform shared by the precomputation, the
// cascade and the direct routines: the DCT plans on interleaved complex
// vectors, the Chebyshev nodes, and the per-node view of a step's matrix.
#pragma once

#include <cmath>

#include "util/complex.hpp"
#include "vexa.h"

namespace vexa::detail::fpt {

// Every DCT of a set acts on a complex vector as two real sequences (real
// parts at stride 2, imaginary parts one double later). The set's DCT plans
// are made in place and without alignment assumptions, so one plan serves
// every buffer of that layout: `result`, its upper half, the caller's y. The
// cascade itself runs its DCTs through complex DFTs (grid.hpp).
constexpr unsigned planner_flags = FFTW_MEASURE | FFTW_UNALIGNED;

fftw_plan make_dct_plan(int length, fftw_complex *buffer, fftw_r2r_kind kind);

inline void execute_in_place(fftw_plan plan, fftw_complex *buffer) {
  double *data = reinterpret_cast<double *>(buffer);
  fftw_execute_r2r(plan, data, data);
}

// Whether transform m of the set can run up to degree k_end: m names one of
// the set's transforms, k_end lies within the set's length and not below the
// transform's first degree, and fpt_precompute has filled the transform (its
// step table exists from then on). With `direct_rows` the direct algorithm's
// rows must exist as well.
inline bool transform_ready(const fpt_transform_set_s &set, int m, int k_end, bool direct_rows) {
  if (m < 0 || m >= set.transform_count || k_end < 0 || k_end > set.length) return false;
  const fpt_transform_data &d = set.transforms[m];
  // Below the first degree the sum has no terms at all.
  if (d.steps == nullptr || k_end < d.k_start) return false;
  return !direct_rows ||
         (d.alpha_direct != nullptr && d.beta_direct != nullptr && d.gamma_direct != nullptr);
}

// What a forward transform that cannot run leaves: k_end + 1 zero Chebyshev
// coefficients (none when the degree itself is out of range).
inline void clear_unready(fftw_complex *y, int k_end, const fpt_transform_set_s &set) {
  if (k_end < 0 || k_end > set.length) return;
  for (int k = 0; k <= k_end; ++k) y[k][0] = y[k][1] = 0.0;
}

// The same for the transposed transform, whose output holds the degrees
// k_start ... k_end of transform m: nothing when m names no transform or the
// range is empty.
inline void clear_unready_transposed(fftw_complex *x, int m, int k_end,
                                     const fpt_transform_set_s &set) {
  if (m < 0 || m >= set.transform_count || k_end > set.length) return;
  for (int k = set.transforms[m].k_start; k <= k_end; ++k)
    x[k - set.transforms[m].k_start][0] = x[k - set.transforms[m].k_start][1] = 0.0;
}

// The four execution routines, as the guard below names them.
enum class Routine { trafo, transposed, trafo_direct, transposed_direct };

// The guard every execution routine starts with; true when the routine goes
// on with its own algorithm. A direct routine of a set without the direct
// algorithm does nothing. A transform that cannot run up to k_end
// (transform_ready) gets zero output. A fast routine hands degrees up to 3,
// and a set whose cascade plans FFTW refused, to its direct twin, and does
// nothing in a set without the fast algorithm.
bool runs_own(Routine routine, fpt_transform_set set, int m, fftw_complex *x, fftw_complex *y,
              int k_end, unsigned int flags);

// Whether FFTW made every plan the cascade executes.
bool cascade_plans_ready(fpt_transform_set_s &set);

// Node j of the L Chebyshev nodes cos((j + 1/2) pi / L), pi/L formed first.
inline double chebyshev_node(int j, int L) {
  return std::cos((j + 0.5) * (pi / L));
}

// Lowest degree whose blocks the precomputation prepares: the blocks below it
// only ever see zero coefficients. It uses the power of two of k_start itself,
// which never exceeds the one the cascade uses for any k_end >= k_start.
int first_prepared_degree(int k_start);

// Whether block l of a level with blocks of `plength` degrees lies beyond the
// order m of a family with order symmetry: its associated polynomials then
// have the parity of their degree and only half of the nodes are stored.
inline bool block_has_parity(int m, int plength, int l) {
  return (m - 1.0) / plength <= l;
}

// Whether a stabilised step of order m >= 2 whose upper half starts at degree
// K may be stored by half. Q_j(x; 1) and Q_j(x; 2) pass through the factors
// (1 - x) and (1 + x) up to degree m, so an odd-degree member below m (here
// Q_{K-1}) has no parity: such a step is stored at all nodes.
inline bool stabilised_has_parity(int m, int K) {
  return K >= m;
}

// How a step's arrays give the matrix at node j of its grid of length L.
enum class StepLayout {
  full,          // all four arrays at all L nodes
  mirrored,      // first L/2 nodes; node j >= L/2 mirrors L-1-j, a12 and a21 odd
  even_derived,  // a11, a12 mirrored; a21 = (1+t) a11, a22 = (1+t) a12
  odd_derived,   // a21, a22 mirrored; a11 = a21/(1+t), a12 = a22/(1+t)
};

struct StepView {
  const double *a11;
  const double *a12;
  const double *a21;
  const double *a22;
  const double *nodes;  // the L Chebyshev nodes of the step's grid
  int length;           // L
  StepLayout layout;
  double gamma;
  int grid_index;  // L = 4 << grid_index
};

// The grid, plans and array layout of block l of level tau of transform m.
StepView step_view(const fpt_transform_set_s &set, int m, int tau, int l);

}  // namespace vexa::detail::fpt
