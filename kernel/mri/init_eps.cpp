// MRI plans for a requested accuracy. The caller describes the phase of the
// operator, e^{-2 pi i omega_k t_j}, by bounds |t_j| <= t_max < 1/2 and
// |omega_k| <= omega_max; the routine chooses the core plan's m and lengths,
// the extra grid N_extra and its oversampling, and the caller then stores
// w_k = omega_k / N_extra in field_map (the plans compute
// e^{-2 pi i N_extra w_k t_j}).
//
// Half of eps goes to the core transform and half to the window of the extra
// dimension (one-dimensional error law at sigma_extra). That window shares
// the core plan's m, so m is the larger of the two choices.
//
// 2d1d: the window runs in t on N_extra points per unit, so its support stays
// inside the grid when N_extra (1/2 - t_max) >= m, and w stays within
// 1/(2 sigma_extra) when N_extra >= 2 sigma_extra omega_max.
// 3d: the window runs in w, inside the grid when N_extra / 2 >= omega_max + m,
// and t (the core's third node coordinate) stays within 1/(2 sigma_extra)
// when sigma_extra <= 1 / (2 t_max).
#include <algorithm>
#include <climits>
#include <cmath>

#include "mri/plan.hpp"
#include "vexa.h"
#include "vexa/choose_parameters.hpp"
#include "vexa/eps_tables.hpp"

namespace {

namespace core = vexa::detail::core;

constexpr double largest_sigma = 3.0;
// The 2d1d extra grid keeps sigma_extra >= 2.
constexpr double extra_sigma_2d1d = 2.0;

bool valid_phase(double t_max, double omega_max) {
  return std::isfinite(t_max) && t_max >= 0.0 && t_max < 0.5 && std::isfinite(omega_max) &&
         omega_max >= 0.0 && omega_max < 1e8;
}

// The smallest even size >= value (at least 2), or 0 when that size is not
// an int: t_max next to 1/2 asks for m / (1/2 - t_max) points, which the
// conversion would wrap to a small, wrong grid.
int even_at_least(double value) {
  const double size = std::ceil(value - 1e-9);
  if (!(size <= INT_MAX - 1)) return 0;
  const int n = static_cast<int>(size);
  return std::max(2, n % 2 == 0 ? n : n + 1);
}

// The core's share of eps, and the window's part of it when the plan's rows
// come from the interpolation table (which takes the rest).
double core_share(double eps, unsigned flags) {
  const double share = 0.5 * eps;
  return core::interpolated_rows(flags) ? core::window_share_with_table * share : share;
}

// K of the core plan's table (0 without one), or -1 when a table is too
// large.
int table_intervals(int d, int m, int M, double eps, unsigned flags) {
  if (core::table_code(d, m, M, flags) != VEXA_EPS_REACHED) return -1;
  if (!core::interpolated_rows(flags)) return 0;
  const int K = core::interpolation_intervals(d, m, M, 0.5 * eps);
  return K == 0 ? -1 : K;
}

}  // namespace

extern "C" {

int mri_inh_2d1d_init_eps(mri_inh_2d1d_plan *plan, const int *N, int M, double t_max,
                          double omega_max, double eps, unsigned int flags,
                          unsigned int fft_flags) {
  if (plan == nullptr || !valid_phase(t_max, omega_max) || core::factorised_rows(flags))
    return VEXA_EPS_INVALID_ARGUMENT;
  const core::ChoiceRequest request{2, N, M, core_share(eps, flags), flags};
  if (!core::valid_request(request)) return VEXA_EPS_INVALID_ARGUMENT;
  const int extra_m = core::cutoff_at(1, 0.5 * eps, extra_sigma_2d1d);
  if (extra_m == 0) return VEXA_EPS_BELOW_FLOOR;
  int m = 0, n[2];
  const int code = core::choose(request, &m, n);
  if (code != VEXA_EPS_REACHED) return code;
  m = std::max(m, extra_m);
  const int N_extra =
      even_at_least(std::max(m / (0.5 - t_max), 2.0 * extra_sigma_2d1d * omega_max));
  if (N_extra == 0) return VEXA_EPS_INVALID_ARGUMENT;
  const double sigma_extra =
      omega_max > 0.0 ? std::min(largest_sigma, N_extra / (2.0 * omega_max)) : largest_sigma;
  const int K = table_intervals(2, m, M, eps, flags);
  if (K < 0) return VEXA_EPS_BELOW_FLOOR;
  int sizes[3] = {N[0], N[1], N_extra};
  vexa::detail::mri::init_plan<mri_inh_2d1d_plan, mri_inh_2d1d_trafo, mri_inh_2d1d_adjoint>(
      plan, 2, sizes, M, n, m, K, sigma_extra, flags, fft_flags);
  return VEXA_EPS_REACHED;
}

int mri_inh_3d_init_eps(mri_inh_3d_plan *plan, const int *N, int M, double t_max, double omega_max,
                        double eps, unsigned int flags, unsigned int fft_flags) {
  if (plan == nullptr || !valid_phase(t_max, omega_max) || core::factorised_rows(flags))
    return VEXA_EPS_INVALID_ARGUMENT;
  {
    const core::ChoiceRequest image{2, N, M, 0.5 * eps, flags};
    if (!core::valid_request(image)) return VEXA_EPS_INVALID_ARGUMENT;
  }
  const double sigma_extra = t_max > 0.0 ? std::min(largest_sigma, 0.5 / t_max) : largest_sigma;
  int m = core::cutoff_at(1, 0.5 * eps, sigma_extra);
  if (m == 0) return VEXA_EPS_BELOW_FLOOR;
  // N_extra grows with m, and the core's m may grow with N_extra; a few
  // rounds settle both (m only grows, and is bounded).
  int sizes[3] = {N[0], N[1], 2}, n[3];
  for (int round = 0;; ++round) {
    if (round == 8) return VEXA_EPS_BELOW_FLOOR;
    sizes[2] = even_at_least(2.0 * (omega_max + m));
    if (sizes[2] == 0) return VEXA_EPS_INVALID_ARGUMENT;
    int core_m = 0;
    const int code = core::choose({3, sizes, M, core_share(eps, flags), flags}, &core_m, n);
    if (code != VEXA_EPS_REACHED) return code;
    if (core_m <= m) break;
    m = core_m;
  }
  const int K = table_intervals(3, m, M, eps, flags);
  if (K < 0) return VEXA_EPS_BELOW_FLOOR;
  vexa::detail::mri::init_plan<mri_inh_3d_plan, mri_inh_3d_trafo, mri_inh_3d_adjoint>(
      plan, 3, sizes, M, n, m, K, sigma_extra, flags, fft_flags);
  return VEXA_EPS_REACHED;
}

}  // extern "C"
