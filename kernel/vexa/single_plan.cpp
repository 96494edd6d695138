// Single-precision core plan: the inits, the parameter check, the threads
// and finalize. The window is the tolerance plans' (tolerance_window.hpp),
// shaped and fitted in double; the data, the grid and the FFTs are float.
#include <cmath>
#include <cstddef>
#include <numbers>

#include "util/fft_length.hpp"
#include "util/grid_cell.hpp"
#include "util/memory.hpp"
#include "util/plan_defaults.hpp"
#include "util/plan_operation.hpp"
#include "util/plan_tables.hpp"
#include "util/scratch.hpp"
#include "util/semicircle.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"
#include "vexa/error_law.hpp"
#include "vexa/plan_policy.hpp"
#include "vexa/single_floor.hpp"
#include "vexa/single_passes.hpp"
#include "vexa/tolerance_window.hpp"

namespace {

using vexa::detail::allocate;
using vexa::detail::release;

// Flags a float plan reads; the others are cleared.
constexpr unsigned kept_flags = ALLOC_X | ALLOC_F_HAT | ALLOC_F | CREATE_FFT_PLAN | SORT_NODES |
                                VEXAF_DOUBLE_NODES | PRE_PHI_HUT;

// A grid larger than this is out of cache, and nodes in random order miss
// it at every node: vexaf_init_eps then sorts them, as the double plans do.
constexpr double sort_from_bytes = 2.0 * 1024 * 1024;

// A fit closer than float's rounding of the rows gains nothing.
constexpr double finest_fit = 5e-8;

void init_common(vexaf_plan *p, int d, const int *N, int M, const int *n, int m, unsigned flags,
                 unsigned fft_flags, double fit_accuracy) {
  flags = (flags & kept_flags) | PRE_PHI_HUT;
  const vexa::detail::PlanSizes sizes =
      vexa::detail::checked_sizes<vexa::detail::CoreTables>("vexaf_init", d, N, M, n, m, 0U, 0);
  p->d = d;
  p->M_total = M;
  p->m = m;
  p->flags = flags;
  p->fft_flags = fft_flags;
  p->threads = 0;
  p->N = allocate<int>(sizes.dims);
  p->n = allocate<int>(sizes.dims);
  p->sigma = allocate<double>(sizes.dims);
  for (int t = 0; t < d; ++t) {
    p->N[t] = N[t];
    p->n[t] = n[t];
    p->sigma[t] = static_cast<double>(n[t]) / static_cast<double>(N[t]);
  }
  p->N_total = static_cast<int>(sizes.coefficients);
  p->n_total = static_cast<int>(sizes.grid_points);
  const std::size_t coordinates = sizes.dims * sizes.nodes;
  p->x = nullptr;
  p->x_double = nullptr;
  if (flags & ALLOC_X) {
    if (flags & VEXAF_DOUBLE_NODES)
      p->x_double = allocate<double>(coordinates);
    else
      p->x = allocate<float>(coordinates);
  }
  p->f_hat = flags & ALLOC_F_HAT ? allocate<fftwf_complex>(sizes.coefficients) : nullptr;
  p->f = flags & ALLOC_F ? allocate<fftwf_complex>(sizes.nodes) : nullptr;
  p->window = nullptr;
  p->passes = nullptr;
  p->deconv_factors = nullptr;
  p->g = nullptr;
  p->fft_forward_plan = nullptr;
  p->fft_backward_plan = nullptr;
  if (m >= 0 && d >= 1) {
    auto *window = vexa::detail::core::make_tolerance_window(d, N, n, m, fit_accuracy);
    p->window = window;
    p->deconv_factors = allocate<double *>(sizes.dims);
    for (int t = 0; t < d; ++t) {
      p->deconv_factors[t] = allocate<double>(static_cast<std::size_t>(N[t]));
      vexa::detail::core::semicircle_deconvolution_row(N[t], n[t], m, window->shape.beta[t],
                                                       p->deconv_factors[t]);
    }
    p->g = allocate<fftwf_complex>(sizes.grid_points);
    if (flags & CREATE_FFT_PLAN) {
      vexa::detail::PlannerLengths<vexaf_plan> lengths(p);
      p->fft_forward_plan = fftwf_plan_dft(d, lengths.data(), p->g, p->g, FFTW_FORWARD, fft_flags);
      p->fft_backward_plan =
          fftwf_plan_dft(d, lengths.data(), p->g, p->g, FFTW_BACKWARD, fft_flags);
      vexa::detail::core::make_single_passes(p);
    }
  }
  p->sorted_index = nullptr;
  if (flags & SORT_NODES) {
    p->sorted_index = allocate<int>(2 * sizes.nodes);
    for (int j = 0; j < M; ++j) {
      p->sorted_index[2 * j] = 0;
      p->sorted_index[2 * j + 1] = j;
    }
  }
  p->trafo_op = &vexa::detail::plan_operation<vexaf_plan, vexaf_trafo>;
  p->adjoint_op = &vexa::detail::plan_operation<vexaf_plan, vexaf_adjoint>;
}

}  // namespace

extern "C" {

void vexaf_init_guru(vexaf_plan *plan, int d, const int *N, int M, const int *n, int m,
                     unsigned int flags, unsigned int fft_flags) {
  init_common(plan, d, N, M, n, m, flags, fft_flags, finest_fit);
}

int vexaf_init_eps(vexaf_plan *plan, int d, const int *N, int M, double eps, unsigned int flags,
                   unsigned int fft_flags) {
  if (plan == nullptr) return VEXA_EPS_INVALID_ARGUMENT;
  using namespace vexa::detail::core;
  ChoiceRequest request{d, N, M, eps, 0U};
  request.semicircle = true;
  if (!valid_request(request)) return VEXA_EPS_INVALID_ARGUMENT;
  if (eps < vexa::detail::single_floor(d)) return VEXA_EPS_BELOW_FLOOR;
  // The window gets what twice the rounding leaves of eps.
  request.eps = eps - 2.0 * vexa::detail::single_rounding(d);
  constexpr int most_dims = 8;
  if (d > most_dims) return VEXA_EPS_INVALID_ARGUMENT;
  int m = 0, n[most_dims];
  const int code = choose(request, &m, n);
  if (code != VEXA_EPS_REACHED) return code;
  // Oversampling of at least 2 where the rounding, amplified, would take
  // more than half of what the window leaves: the deconvolution scales the
  // float grid's rounding by its gain at the band's edge, Phi(0) /
  // Phi(pi N / n), which grows fast at small oversampling (2-d, 512^2 at
  // sigma 1.27, m = 5: 3.8e-5 for eps 1e-5). The rounding measured at sigma
  // 2 already holds that sigma's gain. Where the choice took less, the
  // lengths become the first FFT-friendly ones from 2 N and m the least that
  // the window's error law C_d exp(-2 pi (m + 1) sqrt(1 - 1/sigma)) gives at
  // the new sigma (never more than the choice's m).
  double least_sigma = 3.0;
  for (int t = 0; t < d; ++t)
    least_sigma = std::fmin(least_sigma, static_cast<double>(n[t]) / N[t]);
  const auto gain = [m](double sigma) {
    const vexa::detail::SemicircleTransform transform(m + 1.0,
                                                      vexa::detail::semicircle_shape(m, sigma));
    return std::fabs(transform.at(0.0) / transform.at(std::numbers::pi / sigma));
  };
  const double amplified =
      vexa::detail::single_rounding(d) * gain(least_sigma) / gain(std::fmax(least_sigma, 2.0));
  if (least_sigma < 2.0 && amplified > 0.5 * request.eps) {
    least_sigma = 3.0;
    for (int t = 0; t < d; ++t) {
      // Past 2 N in more than one dimension: the strided passes of a power
      // of two in place meet the cache's associativity (2-d, M = 10^4: a
      // forward run took 27 ms on 1024^2, 4.9 ms on 1050^2).
      n[t] = static_cast<int>(vexa::detail::next_fft_length(2LL * N[t] + (d > 1 ? 1 : 0)));
      least_sigma = std::fmin(least_sigma, static_cast<double>(n[t]) / N[t]);
    }
    const double constant = semicircle_error_constant[d < 3 ? d - 1 : 2];
    const double rate = 2.0 * std::numbers::pi * std::sqrt(1.0 - 1.0 / least_sigma);
    int least_m = 0;
    while (least_m < m && constant * std::exp(-rate * (least_m + 1)) > request.eps) ++least_m;
    m = least_m;
  }
  double bytes = sizeof(fftwf_complex);
  for (int t = 0; t < d; ++t) bytes *= n[t];
  init_common(plan, d, N, M, n, m, bytes > sort_from_bytes ? flags | SORT_NODES : flags, fft_flags,
              std::fmax(tolerance_fit_share * eps, finest_fit));
  return VEXA_EPS_REACHED;
}

double vexaf_best_eps(int d, double sigma) {
  if (d < 1 || !std::isfinite(sigma) || sigma <= 1.0) return -1.0;
  return vexa::detail::single_floor(d);
}

// Keys are the row-major grid index of a node's first support point, so
// that the sorted order runs along the grid's lines and, in its leading
// dimension, through the adjoint's tiles in order.
void vexaf_precompute_one_psi(vexaf_plan *p) {
  if (!p || !p->sorted_index || p->d < 1 || p->m < 0) return;
  const bool wide = p->flags & VEXAF_DOUBLE_NODES;
  if (wide ? !p->x_double : !p->x) return;
  const int M = p->M_total, d = p->d;
  for (int j = 0; j < M; ++j) {
    long long key = 0;
    for (int t = 0; t < d; ++t) {
      const std::size_t at = static_cast<std::size_t>(j) * d + t;
      const double x = wide ? p->x_double[at] : static_cast<double>(p->x[at]);
      key = key * p->n[t] + vexa::detail::first_support(x, p->n[t], p->m);
    }
    p->sorted_index[2 * j] = static_cast<int>(key);
    p->sorted_index[2 * j + 1] = j;
  }
  int top = 0;
  while (top < 31 && (1LL << (top + 1)) < p->n_total) ++top;
  vexa::detail::RunBlock<int> scratch(2 * static_cast<std::size_t>(M));
  vexa_sort_node_indices_radix_lsdf(M, p->sorted_index, scratch.data(), top);
}

const char *vexaf_check(vexaf_plan *p) {
  if (!p) return "Plan is null.";
  if (!p->f) return "Member f not initialized.";
  const bool wide = p->flags & VEXAF_DOUBLE_NODES;
  if (wide ? !p->x_double : !p->x) return "Member x not initialized.";
  if (!p->f_hat) return "Member f_hat not initialized.";
  const std::size_t coordinates =
      static_cast<std::size_t>(p->d) * static_cast<std::size_t>(p->M_total);
  for (std::size_t j = 0; j < coordinates; ++j) {
    const double x = wide ? p->x_double[j] : static_cast<double>(p->x[j]);
    // Written so that NaN fails as well.
    if (!(x >= -0.5 && x < 0.5)) return "ths->x out of range [-0.5,0.5)";
  }
  for (int t = 0; t < p->d; ++t) {
    if (p->sigma[t] <= 1.0) return "Oversampling factor too small";
    if (p->N[t] % 2 == 1) return "polynomial degree N has to be even";
  }
  return nullptr;
}

// A line's FFT in pieces is made with the first thread count and released
// with 0, so that a plan kept on its caller's thread holds no second grid.
void vexaf_set_threads(vexaf_plan *plan, int threads) {
  if (!plan) return;
  plan->threads = threads > 0 ? threads : 0;
  if (plan->d != 1) return;
  if (plan->threads > 0)
    vexa::detail::core::make_single_passes(plan);
  else
    vexa::detail::core::destroy_single_passes(plan);
}

void vexaf_finalize(vexaf_plan *p) {
  if (!p) return;
  if (p->fft_forward_plan) fftwf_destroy_plan(p->fft_forward_plan);
  if (p->fft_backward_plan) fftwf_destroy_plan(p->fft_backward_plan);
  p->fft_forward_plan = p->fft_backward_plan = nullptr;
  vexa::detail::core::destroy_single_passes(p);
  vexa::detail::core::destroy_tolerance_window(
      static_cast<vexa::detail::core::ToleranceWindow *>(p->window));
  p->window = nullptr;
  release(p->g);
  release(p->sorted_index);
  if (p->deconv_factors) {
    for (int t = 0; t < p->d; ++t) release(p->deconv_factors[t]);
    release(p->deconv_factors);
  }
  if (p->flags & ALLOC_F) release(p->f);
  if (p->flags & ALLOC_F_HAT) release(p->f_hat);
  if (p->flags & ALLOC_X) {
    release(p->x);
    release(p->x_double);
  }
  release(p->sigma);
  release(p->n);
  release(p->N);
}

}  // extern "C"
