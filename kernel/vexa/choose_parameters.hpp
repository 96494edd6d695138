// Choice of the window cut-off m and the oversampled lengths n_t for a
// requested relative l2 error, shared by every family that grids on the
// core's window.
#pragma once

#include <cstddef>

#include "util/memory.hpp"
#include "vexa.h"

namespace vexa::detail::core {

// One request: the bandwidths N_t of a d-dimensional gridding problem with M
// nodes and the core plan flags that decide whether window values come from
// a table. error_factor scales the predicted error of the family (a family
// whose result is a sum of several core transforms, or whose own grid loses
// accuracy, asks the core for eps / error_factor).
//
// The grid of dimension t has length n_t = q_t + length_offset, where q_t is
// the period in units of the window's grid (q_t = n_t for the core, n_t - 1
// for the cosine grid, n_t + 1 for the sine grid); q_t is what has to be
// FFT-friendly, and sigma_t = q_t / N_t. extra_nodes counts further window
// evaluations per run besides the M nodes (the frequencies of a spreading
// stage). With spreading_grid the FFT runs on the inner grid of a spreading
// stage, sigma_t (q_t + 2m) per dimension, instead of on q_t. With
// even_bandwidth false any N_t >= 1 is accepted.
struct ChoiceRequest {
  int d;
  const int *N;
  int M;
  double eps;
  unsigned flags;
  double error_factor = 1.0;
  int length_offset = 0;
  double extra_nodes = 0.0;
  bool spreading_grid = false;
  bool even_bandwidth = true;
  // The tolerance plans' semicircle window instead of the Kaiser-Bessel one.
  bool semicircle = false;
};

// Whether a core plan with these flags can take the semicircle window: not
// with the factorised rows (an identity of the Kaiser-Bessel window's
// Gaussian limit), nor the interpolation or product tables, which tabulate
// the Kaiser-Bessel formula.
constexpr bool takes_semicircle(unsigned flags) {
  return (flags & (FG_PSI | PRE_FG_PSI | PRE_LIN_PSI | PRE_FULL_PSI)) == 0;
}

// True when the arguments are those the choice accepts: d >= 1, N non-null,
// every N_t even and >= 2 (>= 1 without even_bandwidth), M >= 0, eps finite
// and > 0.
bool valid_request(const ChoiceRequest &request);

// Writes m and the d lengths n_t (even, prime factors 2, 3, 5 and 7 only,
// between 1.25 N_t and 3 N_t) of the cheapest predicted plan that reaches
// the error; returns VEXA_EPS_REACHED, or VEXA_EPS_BELOW_FLOOR with the most
// accurate parameters, or VEXA_EPS_INVALID_ARGUMENT with m and n untouched.
// A null n asks for the code and m only.
int choose(const ChoiceRequest &request, int *m, int *n);

struct CostConstants;

// The same choice under other cost constants (cost_model.hpp), and the
// predicted seconds of cut-off m on the lengths n (as choose writes them):
// what a test of the choice's robustness to its constants compares.
int choose(const ChoiceRequest &request, int *m, int *n, const CostConstants &costs);
double predicted_seconds(const ChoiceRequest &request, int m, const int *n,
                         const CostConstants &costs);

// Smallest m that reaches eps at oversampling factor sigma (d-dimensional
// core error law of the Kaiser-Bessel window with its floor), or 0 when no
// m does.
int cutoff_at(int d, double eps, double sigma);

// The smallest error the choice accepts at oversampling factor sigma.
double reachable_floor(int d, double sigma, bool semicircle = false);

// The common body of the _init_eps routines: choose, then init(m, n) only
// when the choice reaches eps. The lengths live on the stack for up to eight
// dimensions; beyond, the choice is made twice, so that a refused request
// allocates nothing.
template <typename Init>
int init_with_choice(const ChoiceRequest &request, Init &&init) {
  if (!valid_request(request)) return VEXA_EPS_INVALID_ARGUMENT;
  constexpr int stack_dims = 8;
  int local[stack_dims];
  int m = 0;
  if (request.d <= stack_dims) {
    const int code = choose(request, &m, local);
    if (code == VEXA_EPS_REACHED) init(m, local);
    return code;
  }
  const int code = choose(request, &m, nullptr);
  if (code != VEXA_EPS_REACHED) return code;
  int *n = allocate<int>(static_cast<std::size_t>(request.d));
  choose(request, &m, n);
  init(m, n);
  vexa_free(n);
  return code;
}

}  // namespace vexa::detail::core
