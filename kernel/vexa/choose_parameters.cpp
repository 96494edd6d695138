// The cheapest (m, n) that reaches a requested accuracy.
//
// Error law: for random nodes and coefficients the relative l2 error of the
// fast transform is about C_d exp(-2 pi m sqrt(1 - 1/sigma)) (sigma the
// smallest oversampling factor over the dimensions) until it meets a floor
// set by rounding, which the deconvolution factors amplify at small sigma and
// large m. Both C_d and the floor per sigma are measured (error_law.hpp).
//
// Cost model (cost_model.hpp): one run with its window precomputation takes
// about M (node_d + term (2m+2)^d + value d (2m+2)) + fft n log2 n seconds,
// n the oversampled grid size, with coarse constants; a plan whose window
// does not fit its grid (m >= N_t or 2m+2 >= n_t) gets the direct sums,
// direct M N.
//
// The search walks the FFT-friendly grid lengths: for every length of every
// dimension, sigma = n_t / N_t is a target that each dimension meets with
// its next friendly length, and m is the smallest that the law accepts.
#include "vexa/choose_parameters.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "util/fft_length.hpp"
#include "vexa.h"
#include "vexa/cost_model.hpp"
#include "vexa/error_law.hpp"

namespace vexa::detail::core {

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double sigma_low = 1.25, sigma_high = 3.0;
// Below this error small oversampling factors lose digits to the
// deconvolution's amplification of rounding at the large m they need.
constexpr double small_sigma_error = 1e-11, small_sigma_limit = 1.5;
constexpr int largest_m = 16;
// The window step has compile-time loops for m <= 8; the semicircle window
// reaches the rounding floor within them from sigma = 1.5 on.
constexpr int largest_semicircle_m = 8;
// The accepted floor is twice the measured one: the measurement is one set
// of random data at small sizes.
constexpr double floor_margin = 2.0;

// Beyond three dimensions a linear continuation of C_d and the floor.
double error_constant_of(int d) {
  if (d <= 3) return error_constant[d - 1];
  return error_constant[2] + (d - 3) * (error_constant[2] - error_constant[1]);
}

// Measured floor, log-linear in sigma between the table's factors and held
// constant above the last; below the first it continues the first segment.
double floor_of(const double *row, int d, double sigma) {
  const double scale = d <= 3 ? 1.0 : static_cast<double>(d) / 3.0;
  if (sigma >= floor_sigma[floor_sigma_count - 1]) return scale * row[floor_sigma_count - 1];
  int s = 0;
  while (s + 2 < floor_sigma_count && sigma > floor_sigma[s + 1]) ++s;
  const double t = (sigma - floor_sigma[s]) / (floor_sigma[s + 1] - floor_sigma[s]);
  return scale * std::exp((1.0 - t) * std::log(row[s]) + t * std::log(row[s + 1]));
}

// Rounding sets both windows' floors; the semicircle's measured one is
// taken where it is the higher (its measurement is as noisy as the other).
double measured_floor(int d, double sigma, bool semicircle = false) {
  const double kaiser_bessel = floor_of(floor_error[std::min(d, 3) - 1], d, sigma);
  if (!semicircle) return kaiser_bessel;
  return std::max(kaiser_bessel, floor_of(semicircle_floor_error[std::min(d, 3) - 1], d, sigma));
}

double semicircle_constant_of(int d) {
  if (d <= 3) return semicircle_error_constant[d - 1];
  return semicircle_error_constant[2] +
         (d - 3) * (semicircle_error_constant[2] - semicircle_error_constant[1]);
}

// The semicircle window on 2m+2 points decays as the Kaiser-Bessel window
// of cut-off m + 1 (its support is the whole row, not 2m of its points).
double law(int d, int m, double sigma, bool semicircle = false) {
  const double rate = two_pi * std::sqrt(1.0 - 1.0 / sigma);
  if (semicircle) return semicircle_constant_of(d) * std::exp(-rate * (m + 1));
  return error_constant_of(d) * std::exp(-rate * m);
}

// The length q_t that target sigma gives dimension t: the next friendly one,
// or the largest within 3 N_t.
long long length_for(const ChoiceRequest &r, double target, int t) {
  const long long N = r.N[t];
  const long long length = next_fft_length(static_cast<long long>(std::ceil(target * N - 1e-9)));
  return std::min(length, previous_fft_length(3 * N));
}

// The lengths q_t of one candidate (length(t) gives them): the smallest
// oversampling factor, the grid size and the shortest length that result.
struct Grid {
  double sigma_min;
  double n_total;  // in double: the product may exceed int
  long long n_min;
  bool strided;  // some length has a power-of-two factor of stride_penalty_from or more
};

template <typename Length>
Grid grid_of(const ChoiceRequest &r, Length &&length_of, int *n) {
  Grid g{sigma_high, 1.0, LLONG_MAX, false};
  for (int t = 0; t < r.d; ++t) {
    const long long N = r.N[t];
    const long long length = length_of(t);
    if (n) n[t] = static_cast<int>(length + r.length_offset);
    g.sigma_min = std::min(g.sigma_min, static_cast<double>(length) / static_cast<double>(N));
    g.n_total *= static_cast<double>(length);
    g.n_min = std::min(g.n_min, length);
    g.strided = g.strided || length % stride_penalty_from == 0;
  }
  return g;
}

Grid grid_for(const ChoiceRequest &r, double target, int *n) {
  return grid_of(
      r, [&](int t) { return length_for(r, target, t); }, n);
}

// The cost model's price of cut-off m on the lengths length(t).
template <typename Length>
double predicted_time(const ChoiceRequest &r, int m, const Grid &g, const CostConstants &c,
                      Length &&length_of) {
  // The cosine and sine grids need m < N_t - 1; the core m < N_t.
  bool fits = 2LL * m + 2 < g.n_min;
  double N_total = 1.0;
  for (int t = 0; t < r.d; ++t) {
    fits = fits && m < r.N[t] - (r.length_offset != 0 ? 1 : 0);
    N_total *= r.N[t];
  }
  const double M = r.M + r.extra_nodes;
  // A spreading stage's inner grid always holds its window.
  if (!fits && !r.spreading_grid) return c.direct * M * N_total;
  double fft_size = g.n_total;
  if (r.spreading_grid) {
    fft_size = 1.0;
    for (int t = 0; t < r.d; ++t) {
      const double q = static_cast<double>(length_of(t));
      fft_size *= q / r.N[t] * (q + 2.0 * m);
    }
  }
  const double width = 2.0 * m + 2.0, terms = std::pow(width, r.d);
  // Beyond three dimensions the three-dimensional constants.
  const double node = r.d == 1 ? c.node_1d : r.d == 2 ? c.node_2d : c.node_3d;
  // The semicircle window's plans evaluate their rows at every run unless
  // they keep a table.
  const double value = r.semicircle && !(r.flags & PRE_PSI) ? c.fit_value : c.table_value;
  // PRE_FULL_PSI writes every product once more at precompute.
  const double table = (r.flags & PRE_FULL_PSI) ? c.term * terms : 0.0;
  double speed = r.d == 2 && g.strided ? c.stride_penalty : 1.0;
  // One-dimensional tolerance plans run their FFT in place (the cosine and
  // sine grids and spreading stages do not).
  if (r.d == 1 && r.semicircle && !r.spreading_grid && r.length_offset == 0) {
    const double bytes = 16.0 * fft_size;
    if (bytes > c.cache_bytes) speed = 1.0 + c.cache_growth * std::log2(bytes / c.cache_bytes);
  }
  return M * (node + c.term * terms + table + value * r.d * width) +
         c.fft * fft_size * std::log2(fft_size) * speed;
}

bool cutoff_fits_real_grid(const ChoiceRequest &r, int m) {
  for (int t = 0; t < r.d; ++t)
    if (m >= r.N[t] - 1) return false;
  return true;
}

// Smallest m whose predicted error with the rounding floor stays below eps.
int cutoff_for(int d, double eps, double sigma, bool semicircle = false) {
  const double budget = eps - measured_floor(d, sigma, semicircle);
  if (!(budget > 0.0)) return largest_m + 1;
  const double rate = two_pi * std::sqrt(1.0 - 1.0 / sigma);
  int m = std::max(1, static_cast<int>(std::ceil(std::log(error_constant_of(d) / budget) / rate)));
  while (m > 1 && law(d, m - 1, sigma, semicircle) <= budget) --m;
  while (m <= largest_m && law(d, m, sigma, semicircle) > budget) ++m;
  return m;
}

// Calls visit(target) for every friendly length of every dimension.
template <typename Visit>
void for_each_target(const ChoiceRequest &r, Visit &&visit) {
  for (int t = 0; t < r.d; ++t) {
    const long long N = r.N[t];
    const long long hi = 3 * N;
    for (long long length = next_fft_length(static_cast<long long>(std::ceil(sigma_low * N)));
         length <= hi; length = next_fft_length(length + 2))
      visit(static_cast<double>(length) / static_cast<double>(N));
  }
}

}  // namespace

int cutoff_at(int d, double eps, double sigma) {
  if (d < 1 || !(sigma > 1.0) || !(eps >= reachable_floor(d, sigma))) return 0;
  const int m = cutoff_for(d, eps, sigma);
  return m > largest_m ? 0 : m;
}

bool valid_request(const ChoiceRequest &r) {
  if (r.d < 1 || r.N == nullptr || r.M < 0 || !std::isfinite(r.eps) || !(r.eps > 0.0)) return false;
  if (!std::isfinite(r.error_factor) || !(r.error_factor > 0.0)) return false;
  for (int t = 0; t < r.d; ++t) {
    if (r.N[t] < 1 || r.N[t] > INT_MAX / 3) return false;
    if (r.even_bandwidth && (r.N[t] < 2 || r.N[t] % 2 != 0)) return false;
  }
  return true;
}

double reachable_floor(int d, double sigma, bool semicircle) {
  return floor_margin * measured_floor(d, sigma, semicircle);
}

int choose(const ChoiceRequest &r, int *m, int *n) {
  return choose(r, m, n, default_costs);
}

double predicted_seconds(const ChoiceRequest &r, int m, const int *n, const CostConstants &costs) {
  const auto length_of = [&](int t) { return static_cast<long long>(n[t]) - r.length_offset; };
  return predicted_time(r, m, grid_of(r, length_of, nullptr), costs, length_of);
}

int choose(const ChoiceRequest &r, int *m, int *n, const CostConstants &costs) {
  if (!valid_request(r) || m == nullptr) return VEXA_EPS_INVALID_ARGUMENT;
  const double eps = r.eps / r.error_factor;

  bool found = false;
  double best_time = 0.0, best_target = 0.0;
  int best_m = 0;
  // The most accurate choice, for a request below every floor.
  double accurate_floor = 0.0, accurate_target = 0.0;
  bool accurate_found = false;

  for_each_target(r, [&](double target) {
    const Grid g = grid_for(r, target, nullptr);
    if (g.n_total > static_cast<double>(INT_MAX) / 2) return;
    const double floor = reachable_floor(r.d, g.sigma_min, r.semicircle);
    if (!accurate_found || floor < accurate_floor) {
      accurate_found = true;
      accurate_floor = floor;
      accurate_target = target;
    }
    if (eps < floor) return;
    if (eps < small_sigma_error && g.sigma_min < small_sigma_limit) return;
    const int cutoff = cutoff_for(r.d, eps, g.sigma_min, r.semicircle);
    if (cutoff > (r.semicircle ? largest_semicircle_m : largest_m)) return;
    // The cosine and sine plans accept m < N_t - 1 only (their check).
    if (r.length_offset != 0 && !cutoff_fits_real_grid(r, cutoff)) return;
    const double time =
        predicted_time(r, cutoff, g, costs, [&](int t) { return length_for(r, target, t); });
    if (!found || time < best_time) {
      found = true;
      best_time = time;
      best_target = target;
      best_m = cutoff;
    }
  });

  if (found) {
    grid_for(r, best_target, n);
    *m = best_m;
    return VEXA_EPS_REACHED;
  }
  if (!accurate_found) return VEXA_EPS_INVALID_ARGUMENT;  // no grid fits an int
  const Grid g = grid_for(r, accurate_target, n);
  // The cut-off where the law meets the floor: more only amplifies rounding.
  int cutoff = 1;
  while (cutoff < largest_m && law(r.d, cutoff, g.sigma_min, r.semicircle) >
                                   measured_floor(r.d, g.sigma_min, r.semicircle))
    ++cutoff;
  *m = cutoff;
  return VEXA_EPS_BELOW_FLOOR;
}

}  // namespace vexa::detail::core

extern "C" {

int vexa_choose_parameters(int d, const int *N, int M, double eps, unsigned int flags, int *m,
                           int *n) {
  if (n == nullptr) return VEXA_EPS_INVALID_ARGUMENT;
  return vexa::detail::core::choose({d, N, M, eps, flags}, m, n);
}

double vexa_best_eps(int d, double sigma) {
  if (d < 1 || !(sigma > 1.0) || !std::isfinite(sigma)) return -1.0;
  return vexa::detail::core::reachable_floor(d, sigma);
}

}  // extern "C"
