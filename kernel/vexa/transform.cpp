// vexa_trafo / vexa_adjoint: dispatch, and the fast transform for any
// dimension.
//
// forward  f = B F D f_hat: D scales the coefficients by 1/phi_hat and pads
//          them into the oversampled grid, F is the unnormalised FFT
//          (sign -1), B sums the window-weighted grid values around every node;
// adjoint  f_hat = D^T F^H B^T f with the same factors and window values, so
//          the pair are exact conjugate transposes of each other.
//
// Dimensions 1 to 3 go to the line-based code; here the window step visits
// every support point of a node odometer-fashion.
#include "vexa/transform.hpp"

#include <cstddef>
#include <cstring>
#include <limits>

#include "util/grid_cell.hpp"
#include "vexa.h"
#include "vexa/deconvolution.hpp"
#include "vexa/support_walk.hpp"
#include "vexa/window_rows.hpp"

namespace vexa::detail {

// PRE_FULL_PSI: node j owns psi_node_count[j] = (2m+2)^d consecutive stored
// products and grid indices, starting at entry j (2m+2)^d.
void stored_products_step(const vexa_plan *p, fftw_complex *grid, bool adjoint, const int *order) {
  double *g = reinterpret_cast<double *>(grid);
  double *f = reinterpret_cast<double *>(p->f);
  std::size_t per_node = 1;
  for (int t = 0; t < p->d; ++t) per_node *= static_cast<std::size_t>(2 * p->m + 2);
  for (int k = 0; k < p->M_total; ++k) {
    const int j = order ? order[2 * k + 1] : k;
    const double *psi = p->psi + per_node * static_cast<std::size_t>(j);
    const int *index = p->psi_grid_index + per_node * static_cast<std::size_t>(j);
    const int count = p->psi_node_count[j];
    double *sample = f + 2 * static_cast<std::size_t>(j);
    // No stored window (a table not filled yet) or a NaN or infinite node.
    if (count == 0 || !finite_node(p->x + static_cast<std::size_t>(j) * p->d, p->d)) {
      if (!adjoint) sample[0] = sample[1] = nan_sample;
      continue;
    }
    if (adjoint) {
      const double vr = sample[0], vi = sample[1];
      for (int e = 0; e < count; ++e) {
        double *point = g + 2 * static_cast<std::size_t>(index[e]);
        point[0] += vr * psi[e];
        point[1] += vi * psi[e];
      }
    } else {
      double re = 0.0, im = 0.0;
      for (int e = 0; e < count; ++e) {
        const double *point = g + 2 * static_cast<std::size_t>(index[e]);
        re += psi[e] * point[0];
        im += psi[e] * point[1];
      }
      sample[0] = re;
      sample[1] = im;
    }
  }
}

}  // namespace vexa::detail

namespace {

using namespace vexa::detail;
using namespace vexa::detail::core;

template <bool Adjoint>
void general_window_step(const vexa_plan *p, fftw_complex *grid) {
  const int d = p->d;
  const int L = 2 * p->m + 2;
  double *g = reinterpret_cast<double *>(grid);
  double *f = reinterpret_cast<double *>(p->f);
  const std::size_t dL = static_cast<std::size_t>(d) * L;

  if (strategy_of(p) == window_strategy::full_products) {
    stored_products_step(p, grid, Adjoint, nullptr);
    return;
  }

  Scratch<double> scratch(2 * dL);
  WindowRows rows(p, d, scratch.data() + dL);
  support_step<Adjoint>(
      d, L, p->n, 0, p->M_total, [](int k) { return k; },
      [&](int j, int *first, const double **row_pointers) {
        return rows.node(j, first, row_pointers, scratch.data());
      },
      g, f);
}

void general_trafo(vexa_plan *p) {
  const RunGrids grids = run_grids(p);
  deconvolve(p, p->d, grids.g_hat, p->f_hat);
  fftw_execute(p->fft_forward_plan);
  general_window_step<false>(p, grids.g);
}

void general_adjoint(vexa_plan *p) {
  const RunGrids grids = run_grids(p);
  std::memset(grids.g, 0, sizeof(fftw_complex) * static_cast<std::size_t>(p->n_total));
  general_window_step<true>(p, grids.g);
  fftw_execute(p->fft_backward_plan);
  deconvolve_transposed(p, p->d, grids.g_hat, p->f_hat);
}

}  // namespace

namespace vexa::detail {

void trafo_general(vexa_plan *plan) {
  general_trafo(plan);
}
void adjoint_general(vexa_plan *plan) {
  general_adjoint(plan);
}

}  // namespace vexa::detail

extern "C" {

void vexa_trafo(vexa_plan *plan) {
  if (!window_fits(plan, plan->d)) {
    vexa_trafo_direct(plan);
    return;
  }
  switch (plan->d) {
    case 1:
      return vexa_trafo_1d(plan);
    case 2:
      return vexa_trafo_2d(plan);
    case 3:
      return vexa_trafo_3d(plan);
    default:
      return general_trafo(plan);
  }
}

void vexa_adjoint(vexa_plan *plan) {
  if (!window_fits(plan, plan->d)) {
    vexa_adjoint_direct(plan);
    return;
  }
  switch (plan->d) {
    case 1:
      return vexa_adjoint_1d(plan);
    case 2:
      return vexa_adjoint_2d(plan);
    case 3:
      return vexa_adjoint_3d(plan);
    default:
      return general_adjoint(plan);
  }
}

}  // extern "C"
