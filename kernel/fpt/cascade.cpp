// The fast algorithm: coefficients a_k in the recurrence basis to Chebyshev
// coefficients through the cascade of precomputed steps, and its exact
// transpose.
//
// After level tau (blocks of plength = 2^(tau+1) degrees) block l holds, at
// work[2 l plength ...], the Chebyshev coefficients of two polynomials u, v
// (plength each) with the block's share of f/c equal to
// u P_{l plength} + v P_{l plength + 1}. A level merges the upper half of each
// block into the lower one by multiplying with the step's matrix on its
// Chebyshev grid: DCT-III to values, pointwise products, DCT-II back. A
// stabilised step adds its products to `result`, which holds U, V with
// f/c = U P_0 + V P_1, instead. At the end f/c = U + V (alpha_0 x + beta_0),
// rewritten in Chebyshev coefficients with x T_0 = T_1 and
// x T_k = (T_{k-1} + T_{k+1}) / 2.
#include <algorithm>
#include <cstddef>

#include "fpt/fpt.hpp"
#include "fpt/grid.hpp"
#include "util/complex.hpp"
#include "vexa.h"

namespace {

using vexa::detail::as_complex;
using vexa::detail::complex;
using namespace vexa::detail::fpt;

void clear_entries(complex *p, int count) {
  std::fill(p, p + count, complex(0.0, 0.0));
}

void copy_entries(complex *dst, const complex *src, int count) {
  std::copy(src, src + count, dst);
}

void add_entries(complex *dst, const complex *src, int count) {
  for (int i = 0; i < count; ++i) dst[i] += src[i];
}

// Blocks of a level that can carry data: those from the one containing the
// first visited degree up to the one containing the highest stored degree.
struct BlockRange {
  int first;
  int last;  // one past the end
};

BlockRange level_blocks(int first_degree, int top_degree, int plength) {
  return {first_degree / plength, (top_degree + 1 + plength - 1) / plength};
}

// Shape of one call: Nk = 2^tk is the smallest power of two >= k_end; the
// coefficients stored in `work` run up to top = min(k_end, Nk - 1), and
// k_end = Nk is folded into degrees Nk-1 and Nk-2 by the recurrence.
struct Shape {
  int Nk;
  int tk;
  int top;
  int first_degree;
};

Shape call_shape(const fpt_transform_data &d, int k_end) {
  Shape shape;
  vexa_next_power_of_2_exp_int(k_end, &shape.Nk, &shape.tk);
  shape.top = std::min(k_end, shape.Nk - 1);
  shape.first_degree = std::max(std::min(d.k_start, shape.Nk - 2), 0);
  return shape;
}

// Grid multiplication of the forward step: u, v (Chebyshev coefficients,
// zero-padded to the grid length L) become
//   new_u = gamma (a11 u + a12 v)   (only if gamma != 0),
//   new_v = a21 u + a22 v.
// With entry 0 doubled the DCT-III gives twice the values at the nodes; the
// scale 1/(2L) and the halved entry 0 after the DCT-II make the round trip
// exact for products of degree < L. A plain step returns the products to
// Chebyshev coefficients and adds them to its block; a stabilised step adds
// its products on the grid of its length, returned to coefficients once per
// call by flush_stabilised.
void step_forward(ChebyshevGrids &g, const StepView &s, bool stable, complex *block, int q) {
  const int L = s.length;
  const int index = s.grid_index;
  grid_values(g, index, block + 2 * q, block + 3 * q, q, true);
  // v_lo to the place of v, the upper half cleared.
  copy_entries(block + 2 * q, block + q, q);
  clear_entries(block + q, q);
  clear_entries(block + 3 * q, q);

  const complex *U = g.grid;
  const complex *V = g.grid + L;
  const double scale = 1.0 / (2.0 * L);
  const double gamma_scale = s.gamma * scale;
  const bool with_u = s.gamma != 0.0;
  if (!stable) {
    complex *sum = stabilised_of(g, index);
    if (!g.stabilised_used[index]) {
      clear_entries(sum, 2 * L);
      g.stabilised_used[index] = true;
    }
    complex *sum_v = sum + L;
    if (with_u) {
      visit_grid_matrix(s, [&](int j, double a11, double a12, double a21, double a22) {
        sum[j] += gamma_scale * (a11 * U[j] + a12 * V[j]);
        sum_v[j] += scale * (a21 * U[j] + a22 * V[j]);
      });
    } else {
      visit_grid_matrix(s, [&](int j, double, double, double a21, double a22) {
        sum_v[j] += scale * (a21 * U[j] + a22 * V[j]);
      });
    }
    return;
  }
  complex *new_u = g.spectrum;
  complex *new_v = g.spectrum + L;
  if (with_u) {
    visit_grid_matrix(s, [&](int j, double a11, double a12, double a21, double a22) {
      new_u[j] = gamma_scale * (a11 * U[j] + a12 * V[j]);
      new_v[j] = scale * (a21 * U[j] + a22 * V[j]);
    });
  } else {
    visit_grid_matrix(s, [&](int j, double, double, double a21, double a22) {
      new_u[j] = 0.0;
      new_v[j] = scale * (a21 * U[j] + a22 * V[j]);
    });
  }
  grid_transform(g, index);
  if (with_u) add_dct2(g, index, 0, block, L, true);
  add_dct2(g, index, 1, block + 2 * q, L, true);
}

// The summed products of the stabilised steps, as Chebyshev coefficients of
// U and V, into `result`.
void flush_stabilised(ChebyshevGrids &g, complex *result, int Nk) {
  for (int index = 0; index < g.count; ++index) {
    if (!g.stabilised_used[index]) continue;
    g.stabilised_used[index] = false;
    const int L = grid_length(index);
    copy_entries(g.spectrum, stabilised_of(g, index), 2 * L);
    grid_transform(g, index);
    add_dct2(g, index, 0, result, L, true);
    add_dct2(g, index, 1, result + Nk, L, true);
  }
}

void reset_stabilised(ChebyshevGrids &g) {
  for (int index = 0; index < g.count; ++index) g.stabilised_used[index] = false;
}

// The transpose of step_forward on the gradients of new_u and new_v (full
// grid length): the transpose of "halve entry 0, DCT-II" is a plain DCT-III
// and that of "DCT-III of the doubled entry 0" a plain DCT-II. The gradients
// of u and v come back as their first q coefficients. Every stabilised step
// reads the same gradients (those of U and V in `result`), so their values
// are taken once per grid length and call.
void step_transposed(ChebyshevGrids &g, const StepView &s, bool stable, complex *block, int q,
                     const complex *result, int Nk) {
  const int L = s.length;
  const int index = s.grid_index;
  const int plength = 2 * q;
  const complex *U;
  const complex *V;
  if (stable) {
    grid_values(g, index, block, block + plength, L, false);
    U = g.grid;
    V = g.grid + L;
  } else {
    complex *values = stabilised_of(g, index);
    if (!g.stabilised_used[index]) {
      grid_values(g, index, result, result + Nk, L, false);
      copy_entries(values, g.grid, 2 * L);
      g.stabilised_used[index] = true;
    }
    U = values;
    V = values + L;
  }
  copy_entries(block + q, block + plength, q);

  const double scale = 1.0 / (2.0 * L);
  const double gamma_scale = s.gamma * scale;
  complex *new_u = g.spectrum;
  complex *new_v = g.spectrum + L;
  visit_grid_matrix(s, [&](int j, double a11, double a12, double a21, double a22) {
    const complex gU = gamma_scale * U[j], sV = scale * V[j];
    new_u[j] = a11 * gU + a21 * sV;
    new_v[j] = a12 * gU + a22 * sV;
  });
  grid_transform(g, index);
  store_dct2(g, index, 0, block + 2 * q, q);
  store_dct2(g, index, 1, block + 3 * q, q);
}

void cascade_forward(fpt_transform_set_s &set, int m, const Shape &shape) {
  ChebyshevGrids &g = grids_of(set);
  reset_stabilised(g);
  complex *work = as_complex(set.work);
  complex *result = as_complex(set.result);
  for (int tau = 1; tau < shape.tk; ++tau) {
    const int plength = 2 << tau;
    const int q = plength / 2;
    const BlockRange blocks = level_blocks(shape.first_degree, shape.top, plength);
    const fpt_cascade_step *steps = set.transforms[m].steps[tau];
    for (int l = blocks.first; l < blocks.last; ++l) {
      const StepView s = step_view(set, m, tau, l);
      complex *block = work + 2 * static_cast<std::ptrdiff_t>(l) * plength;
      step_forward(g, s, steps[l].stable, block, q);
    }
  }
  flush_stabilised(g, result, shape.Nk);
}

void cascade_transposed(fpt_transform_set_s &set, int m, const Shape &shape) {
  ChebyshevGrids &g = grids_of(set);
  reset_stabilised(g);
  complex *work = as_complex(set.work);
  const complex *result = as_complex(set.result);
  for (int tau = shape.tk - 1; tau >= 1; --tau) {
    const int plength = 2 << tau;
    const int q = plength / 2;
    const BlockRange blocks = level_blocks(shape.first_degree, shape.top, plength);
    const fpt_cascade_step *steps = set.transforms[m].steps[tau];
    for (int l = blocks.first; l < blocks.last; ++l) {
      const StepView s = step_view(set, m, tau, l);
      complex *block = work + 2 * static_cast<std::ptrdiff_t>(l) * plength;
      step_transposed(g, s, steps[l].stable, block, q, result, shape.Nk);
    }
  }
}

}  // namespace

namespace vexa::detail::fpt {

bool cascade_plans_ready(fpt_transform_set_s &set) {
  const ChebyshevGrids &g = grids_of(set);
  for (int i = 0; i < g.count; ++i)
    if (g.to_values[i] == nullptr || g.to_spectrum[i] == nullptr) return false;
  for (int i = 0; i < set.level_count; ++i)
    if (set.dct2_plans[i] == nullptr) return false;
  return true;
}

}  // namespace vexa::detail::fpt

extern "C" {

void fpt_trafo(fpt_transform_set set, int m, fftw_complex *x, fftw_complex *y, int k_end,
               unsigned int flags) {
  if (!runs_own(Routine::trafo, set, m, x, y, k_end, flags)) return;
  const fpt_transform_data &d = set->transforms[m];
  const Shape shape = call_shape(d, k_end);
  const int Nk = shape.Nk;

  // Planning measures on `work`, so it happens before `work` is filled.
  fftw_plan values_plan = nullptr;
  if (flags & FPT_VALUES_OUT) {
    values_plan = make_dct_plan(k_end + 1, set->work, FFTW_REDFT01);
    if (values_plan == nullptr) {
      fpt_trafo_direct(set, m, x, y, k_end, flags);
      return;
    }
  }

  complex *work = as_complex(set->work);
  complex *result = as_complex(set->result);
  const complex *a = as_complex(x);
  clear_entries(result, 2 * Nk);
  clear_entries(work, 2 * Nk);
  // Level 0: block l holds u = a_{2l} and v = a_{2l+1} as constants.
  for (int k = d.k_start; k <= shape.top; ++k) work[2 * k] = a[k - d.k_start];
  if (k_end == Nk) {
    // a P_Nk = a (alpha x + beta) P_{Nk-1} + a gamma P_{Nk-2}; x = T_1.
    const complex top = a[Nk - d.k_start];
    const int i = shape.tk - 2;
    work[2 * (Nk - 2)] += top * d.gamma_top[i];
    work[2 * (Nk - 1)] += top * d.beta_top[i];
    work[2 * (Nk - 1) + 1] = top * d.alpha_top[i];
  }

  cascade_forward(*set, m, shape);
  add_entries(result, work, 2 * Nk);

  const complex *U = result;
  const complex *V = result + Nk;
  const double c = d.gamma_m1;
  const double a0 = d.alpha_0;
  const double b0 = d.beta_0;
  const double half_a0 = 0.5 * a0;
  complex *out = as_complex(y);
  out[0] = c * (U[0] + b0 * V[0] + half_a0 * V[1]);
  out[1] = c * (U[1] + b0 * V[1] + a0 * (V[0] + 0.5 * V[2]));
  for (int k = 2; k <= k_end - 2; ++k)
    out[k] = c * (U[k] + b0 * V[k] + half_a0 * (V[k - 1] + V[k + 1]));
  out[k_end - 1] = c * (U[k_end - 1] + b0 * V[k_end - 1] + half_a0 * V[k_end - 2]);
  out[k_end] = c * half_a0 * V[k_end - 1];

  if (values_plan) {
    out[0] *= 2.0;
    execute_in_place(values_plan, y);
    fftw_destroy_plan(values_plan);
    for (int k = 0; k <= k_end; ++k) out[k] *= 0.5;
  }
}

void fpt_transposed(fpt_transform_set set, int m, fftw_complex *x, fftw_complex *y, int k_end,
                    unsigned int flags) {
  if (!runs_own(Routine::transposed, set, m, x, y, k_end, flags)) return;
  const fpt_transform_data &d = set->transforms[m];
  const Shape shape = call_shape(d, k_end);
  const int Nk = shape.Nk;
  complex *work = as_complex(set->work);
  complex *r = as_complex(set->result);

  if (flags & FPT_VALUES_OUT) {
    // The transpose of "values from coefficients": DCT-II, all entries halved.
    fftw_plan values_plan = make_dct_plan(k_end + 1, set->result, FFTW_REDFT10);
    if (values_plan == nullptr) {
      fpt_transposed_direct(set, m, x, y, k_end, flags);
      return;
    }
    copy_entries(r, as_complex(y), k_end + 1);
    execute_in_place(values_plan, set->result);
    fftw_destroy_plan(values_plan);
    for (int k = 0; k <= k_end; ++k) r[k] *= 0.5;
  } else {
    copy_entries(r, as_complex(y), k_end + 1);
  }

  // Transposed final combination: the gradients of U and V.
  const double c = d.gamma_m1;
  const double a0 = d.alpha_0;
  const double b0 = d.beta_0;
  const double half_a0 = 0.5 * a0;
  clear_entries(work, 2 * Nk);
  for (int k = 0; k < k_end; ++k) work[k] = c * r[k];
  complex *V = work + Nk;
  V[0] = c * (b0 * r[0] + a0 * r[1]);
  for (int k = 1; k < k_end; ++k) V[k] = c * (b0 * r[k] + half_a0 * (r[k - 1] + r[k + 1]));
  // The forward pass adds `work` to `result`: both get the same gradient, and
  // `result` keeps it for every stabilised step.
  copy_entries(r, work, 2 * Nk);

  cascade_transposed(*set, m, shape);

  complex *out = as_complex(x);
  for (int k = d.k_start; k <= shape.top; ++k) out[k - d.k_start] = work[2 * k];
  if (k_end == Nk) {
    const int i = shape.tk - 2;
    out[k_end - d.k_start] = d.alpha_top[i] * work[2 * (Nk - 1) + 1] +
                             d.beta_top[i] * work[2 * (Nk - 1)] +
                             d.gamma_top[i] * work[2 * (Nk - 2)];
  }
}

}  // extern "C"
