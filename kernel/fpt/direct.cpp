// The direct algorithm: f = c sum_k a_k P_k evaluated by Clenshaw at
// Chebyshev nodes (then a DCT-II gives its Chebyshev coefficients), and the
// exact transpose of that map by the forward recurrence over the nodes.
// O(k_end) work per node.
#include <algorithm>
#include <cstddef>

#include "fpt/fpt.hpp"
#include "util/complex.hpp"
#include "vexa.h"

namespace {

using vexa::detail::as_complex;
using vexa::detail::complex;
using namespace vexa::detail::fpt;

// The recurrence rows: alpha(i) = alpha[i+1], position 0 is degree -1.
struct Rows {
  const double *alpha;
  const double *beta;
  const double *gamma;
};

Rows direct_rows(const fpt_transform_data &d) {
  return {d.alpha_direct, d.beta_direct, d.gamma_direct};
}

// What a direct call of transform m up to degree k_end works with: the
// transform, its rows, its start value c, and the Chebyshev grid of
// Nk = 2^tk >= k_end + 1 nodes.
struct DirectCall {
  const fpt_transform_data &d;
  Rows rows;
  double c;
  int Nk, tk;
};

DirectCall direct_call(const fpt_transform_set_s &set, int m, int k_end) {
  const fpt_transform_data &d = set.transforms[m];
  DirectCall call{d, direct_rows(d), d.gamma_m1, 0, 0};
  vexa_next_power_of_2_exp_int(k_end + 1, &call.Nk, &call.tk);
  return call;
}

// sum_{k=0}^{k_end} a_k P_k(t) by the backward Clenshaw recurrence; real and
// imaginary parts share the real coefficients.
complex clenshaw(const complex *a, int k_end, const Rows &rows, double t) {
  if (k_end == 0) return a[0];
  complex B = a[k_end];
  complex A = a[k_end - 1];
  for (int i = k_end - 1; i >= 1; --i) {
    const complex next = (rows.alpha[i + 1] * t + rows.beta[i + 1]) * B + A;
    A = rows.gamma[i + 1] * B + a[i - 1];
    B = next;
  }
  return A + B * (rows.alpha[1] * t + rows.beta[1]);
}

// out_k += c sum_j value(j) P_k(node(j)) for k = 0 .. k_end, the sum over the
// nodes in increasing j: the forward recurrence carried per node.
template <typename Node, typename Value>
void clenshaw_transposed(complex *out, int k_end, const Rows &rows, double c, int count, Node node,
                         Value value) {
  // Callers have checked k_end against the set; stated here as well, since
  // the check sits in another file the compiler cannot see when it inlines.
  if (k_end < 0) return;
  std::fill(out, out + k_end + 1, complex(0.0, 0.0));
  for (int j = 0; j < count; ++j) {
    const double t = node(j);
    complex previous = c * value(j);
    out[0] += previous;
    if (k_end == 0) continue;
    complex current = (rows.alpha[1] * t + rows.beta[1]) * previous;
    out[1] += current;
    for (int k = 2; k <= k_end; ++k) {
      const complex next = (rows.alpha[k] * t + rows.beta[k]) * current + rows.gamma[k] * previous;
      out[k] += next;
      previous = current;
      current = next;
    }
  }
}

// X_0 + 2 sum_{k=1}^{n} X_k T_k(t) by Clenshaw: the DCT-III at one node, for
// sets that have no DCT-III plans.
complex chebyshev_dct3_at(const complex *X, int n, double t) {
  complex b1(0.0, 0.0), b2(0.0, 0.0);
  for (int k = n; k >= 1; --k) {
    const complex b0 = 2.0 * X[k] + 2.0 * t * b1 - b2;
    b2 = b1;
    b1 = b0;
  }
  return X[0] + t * b1 - b2;
}

// The in-place DCT-II (FFTW's REDFT10) of the first n entries of r,
// Y_k = 2 sum_j X_j cos(pi (j + 1/2) k / n), term by term: for a set whose
// DCT-II plan FFTW did not make. scratch holds n entries.
void dct2_in_place(fftw_plan plan, fftw_complex *buffer, int n, complex *scratch) {
  if (plan != nullptr) {
    execute_in_place(plan, buffer);
    return;
  }
  complex *r = as_complex(buffer);
  for (int j = 0; j < n; ++j) scratch[j] = r[j];
  for (int k = 0; k < n; ++k) {
    complex sum(0.0, 0.0);
    for (int j = 0; j < n; ++j) sum += scratch[j] * std::cos(vexa::detail::pi * (j + 0.5) * k / n);
    r[k] = 2.0 * sum;
  }
}

}  // namespace

extern "C" {

void fpt_trafo_direct(fpt_transform_set set, int m, fftw_complex *x, fftw_complex *y, int k_end,
                      unsigned int flags) {
  if (!runs_own(Routine::trafo_direct, set, m, x, y, k_end, flags)) return;
  const DirectCall call = direct_call(*set, m, k_end);
  const fpt_transform_data &d = call.d;
  const Rows &rows = call.rows;
  const double c = call.c;
  const int Nk = call.Nk, tk = call.tk;

  // Degrees below k_start carry no coefficient.
  complex *a = as_complex(set->direct_work);
  std::fill(a, a + d.k_start, complex(0.0, 0.0));
  std::copy(as_complex(x), as_complex(x) + (k_end - d.k_start + 1), a + d.k_start);

  complex *out = as_complex(y);
  if (flags & FPT_VALUES_OUT) {
    const int L = k_end + 1;
    for (int j = 0; j < L; ++j) {
      const double t = chebyshev_node(j, L);
      set->direct_nodes[j] = t;
      out[j] = c * clenshaw(a, k_end, rows, t);
    }
    return;
  }
  // Grids of fewer than four nodes have no plan; the coefficients of
  // c (a_0 + a_1 (alpha_0 x + beta_0)) are read off instead.
  if (k_end == 0) {
    out[0] = c * a[0];
    return;
  }
  if (k_end == 1) {
    out[0] = c * (a[0] + rows.beta[1] * a[1]);
    out[1] = c * (rows.alpha[1] * a[1]);
    return;
  }
  const double *nodes = set->cheb_nodes[tk - 2];
  complex *r = as_complex(set->result);
  for (int j = 0; j < Nk; ++j) r[j] = c * clenshaw(a, k_end, rows, nodes[j]);
  dct2_in_place(set->dct2_plans[tk - 2], set->result, Nk, as_complex(set->work));
  r[0] *= 0.5;
  const double scale = 1.0 / Nk;
  for (int k = 0; k <= k_end; ++k) out[k] = scale * r[k];
}

void fpt_transposed_direct(fpt_transform_set set, int m, fftw_complex *x, fftw_complex *y,
                           int k_end, unsigned int flags) {
  if (!runs_own(Routine::transposed_direct, set, m, x, y, k_end, flags)) return;
  const DirectCall call = direct_call(*set, m, k_end);
  const fpt_transform_data &d = call.d;
  const Rows &rows = call.rows;
  const double c = call.c;
  const int Nk = call.Nk, tk = call.tk;

  complex *out = as_complex(set->direct_work);
  const complex *in = as_complex(y);
  if (flags & FPT_VALUES_OUT) {
    const int L = k_end + 1;
    for (int j = 0; j < L; ++j) set->direct_nodes[j] = chebyshev_node(j, L);
    clenshaw_transposed(
        out, k_end, rows, c, L, [&](int j) { return set->direct_nodes[j]; },
        [&](int j) { return in[j]; });
  } else if (k_end == 0) {
    out[0] = c * in[0];
  } else if (k_end == 1) {
    out[0] = c * in[0];
    out[1] = c * (rows.beta[1] * in[0] + rows.alpha[1] * in[1]);
  } else {
    // The transpose of "DCT-II, halve entry 0, scale 1/Nk, truncate": pad,
    // scale, plain DCT-III.
    complex *r = as_complex(set->result);
    const double scale = 1.0 / Nk;
    for (int k = 0; k <= k_end; ++k) r[k] = scale * in[k];
    std::fill(r + k_end + 1, r + Nk, complex(0.0, 0.0));
    const double *nodes = set->cheb_nodes[tk - 2];
    auto node = [&](int j) { return nodes[j]; };
    if (set->dct3_plans && set->dct3_plans[tk - 2]) {
      execute_in_place(set->dct3_plans[tk - 2], set->result);
      clenshaw_transposed(out, k_end, rows, c, Nk, node, [&](int j) { return r[j]; });
    } else {
      clenshaw_transposed(out, k_end, rows, c, Nk, node,
                          [&](int j) { return chebyshev_dct3_at(r, k_end, nodes[j]); });
    }
  }
  std::copy(out + d.k_start, out + k_end + 1, as_complex(x));
}

}  // extern "C"
