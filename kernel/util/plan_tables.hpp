// The plan-owned arrays of the gridding engines (the core transform and the
// cosine/sine engine) from init to finalize: the sizes and their checks, the
// window shape, the data arrays, the deconvolution factors, the one window
// table of the plan and the oversampled grids with their FFTW plans.
//
// An engine states what differs in a policy type:
//
//   using plan_type;      the plan record
//   using value_type;     element of f_hat, f and the grids (fftw_complex or double)
//   static int frequency_count(int N);    frequencies of a dimension of bandwidth N
//   static int first_frequency(int N);    the lowest of them
//   static long long default_length(int N);  grid length of the simple inits
//   static int window_length(int n);      grid period the window is scaled to
//   static double oversampling(int N, int n);  sigma of one dimension
//   static long long interpolation_intervals(int m, int K);  K of PRE_LIN_PSI
//   static bool own_deconvolution_row(const plan_type *, int t, double *row);
//       fills row t itself (a plan with its own window) and returns true, or false
//   static void make_fft_plans(plan_type *);     from grid_a, grid_b, n, fft_flags
//   static void destroy_fft_plans(plan_type *);  null-safe; leaves them null
//
// Every pointer the release routine frees is set to null, so a second
// finalize finds nothing left to free.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include "util/large_tables.hpp"
#include "util/memory.hpp"
#include "util/scratch.hpp"
#include "util/window.hpp"
#include "vexa.h"

namespace vexa::detail {

constexpr unsigned int window_table_flags = PRE_LIN_PSI | PRE_FG_PSI | PRE_PSI | PRE_FULL_PSI;

// The flags a plan keeps. The four window tables share the field psi, so a
// plan holds one: the first of PRE_FULL_PSI, PRE_PSI, PRE_FG_PSI,
// PRE_LIN_PSI (the order in which the window step looks at them), and the
// other table bits are cleared. BLOCKWISE_ADJOINT implies SORT_NODES.
constexpr unsigned int plan_flags(unsigned int flags) {
  if (flags & BLOCKWISE_ADJOINT) flags |= SORT_NODES;
  for (unsigned int table : {PRE_FULL_PSI, PRE_PSI, PRE_FG_PSI, PRE_LIN_PSI})
    if (flags & table) return (flags & ~window_table_flags) | table;
  return flags;
}

// Ends the process through vexa_die with "<routine>: <field>[<index>] = <value> <reason>"
// (no index when it is negative).
inline void die_for_size(const char *routine, const char *field, int index, long long value,
                         const char *reason) {
  char name[32];
  if (index >= 0)
    std::snprintf(name, sizeof name, "%s[%d]", field, index);
  else
    std::snprintf(name, sizeof name, "%s", field);
  char message[192];
  std::snprintf(message, sizeof message, "%s: %s = %lld %s\n", routine, name, value, reason);
  vexa_die(message);
}

// a * b for non-negative factors, held at LLONG_MAX instead of wrapping.
constexpr long long saturating_product(long long a, long long b) {
  if (a == 0 || b == 0) return 0;
  return a > LLONG_MAX / b ? LLONG_MAX : a * b;
}

// 2^ceil(log2 N) as vexa_next_power_of_2 gives it (2 for N = 1), also where
// it passes the int range.
inline long long next_power_of_2_wide(int N) {
  return N > (1 << 30) ? (1LL << 31) : static_cast<long long>(vexa_next_power_of_2(N));
}

// Array lengths of a plan, in size_t.
struct PlanSizes {
  std::size_t dims = 0;          // d
  std::size_t nodes = 0;         // M
  std::size_t coefficients = 1;  // N_total
  std::size_t grid_points = 1;   // n_total
  std::size_t width = 0;         // 2m+2, 0 for m < 0: no window to tabulate
  std::size_t full_entries = 0;  // (2m+2)^d M
  int intervals = 0;             // K of the PRE_LIN_PSI table
};

// Validates the arguments of an init routine before anything is allocated:
// d and M not negative, every N_t and n_t (the defaults where n is null)
// positive and within int, and the totals stored in int fields (N_total,
// n_total, 2m+2, the PRE_FULL_PSI entries, K) within int. A wrong size ends
// the process through vexa_die with a message that names it. `flags` are
// the plan's flags (after plan_flags) and K the interval count the plan was
// given.
template <class Policy>
PlanSizes checked_sizes(const char *routine, int d, const int *N, int M, const int *n, int m,
                        unsigned int flags, int K) {
  PlanSizes s;
  if (d < 0) die_for_size(routine, "d", -1, d, "is negative");
  if (M < 0) die_for_size(routine, "M", -1, M, "is negative");
  long long coefficients = 1, grid_points = 1;
  for (int t = 0; t < d; ++t) {
    if (N[t] < 1) die_for_size(routine, "N", t, N[t], "is not a positive bandwidth");
    const long long length = n ? n[t] : Policy::default_length(N[t]);
    if (length < 1) die_for_size(routine, "n", t, length, "is not a positive grid length");
    if (length > INT_MAX) die_for_size(routine, "n", t, length, "exceeds INT_MAX");
    coefficients = saturating_product(coefficients, Policy::frequency_count(N[t]));
    grid_points = saturating_product(grid_points, length);
  }
  if (coefficients > INT_MAX) die_for_size(routine, "N_total", -1, coefficients, "exceeds INT_MAX");
  if (grid_points > INT_MAX) die_for_size(routine, "n_total", -1, grid_points, "exceeds INT_MAX");
  if (m > (INT_MAX - 2) / 2) die_for_size(routine, "m", -1, m, "makes 2m+2 exceed INT_MAX");
  s.dims = static_cast<std::size_t>(d);
  s.nodes = static_cast<std::size_t>(M);
  s.coefficients = static_cast<std::size_t>(coefficients);
  s.grid_points = static_cast<std::size_t>(grid_points);
  s.width = m < 0 ? 0 : static_cast<std::size_t>(2 * m + 2);
  if (flags & PRE_FULL_PSI) {
    long long entries = M;
    for (int t = 0; t < d; ++t)
      entries = saturating_product(entries, static_cast<long long>(s.width));
    if (entries > INT_MAX)
      die_for_size(routine, "M (2m+2)^d", -1, entries, "PRE_FULL_PSI entries exceed INT_MAX");
    s.full_entries = static_cast<std::size_t>(entries);
  }
  s.intervals = K;
  if ((flags & PRE_LIN_PSI) && m >= 0) {
    const long long intervals = Policy::interpolation_intervals(m, K);
    if (intervals < 0) die_for_size(routine, "K", -1, intervals, "is negative");
    if (intervals >= INT_MAX) die_for_size(routine, "K", -1, intervals, "exceeds INT_MAX - 1");
    s.intervals = static_cast<int>(intervals);
  }
  return s;
}

// Entry i of a deconvolution row: 1/phi_hat at frequency first + i, of the
// Kaiser-Bessel window unless the engine fills the row of its plan's own.
template <class Policy, class Plan>
void fill_deconvolution_row(const Plan *p, int t, double *row) {
  if (Policy::own_deconvolution_row(p, t, row)) return;
  const int count = Policy::frequency_count(p->N[t]);
  const int first = Policy::first_frequency(p->N[t]);
  const int length = Policy::window_length(p->n[t]);
  for (int i = 0; i < count; ++i) row[i] = 1.0 / window_phi_hat(first + i, length, p->m, p->b[t]);
}

// Fills everything init owns once the plan's d, M_total, m, K, flags and
// fft_flags are set: N, n, sigma, b; x, f_hat, f by the ALLOC flags; the
// deconvolution factors with PRE_PHI_HUT; the table of the plan's psi flag;
// with CREATE_FFT_PLAN the grids and the FFTW plans. Without a window
// (m < 0) the tables have no entries. A null n takes the default lengths.
template <class Policy>
void allocate_plan(typename Policy::plan_type *p, const int *N, const int *n, const PlanSizes &s) {
  using value_type = typename Policy::value_type;
  const unsigned int flags = p->flags;
  const int d = p->d;

  p->N = allocate<int>(s.dims);
  p->n = allocate<int>(s.dims);
  p->N_total = static_cast<int>(s.coefficients);
  p->n_total = static_cast<int>(s.grid_points);
  p->sigma = allocate<double>(s.dims);
  p->b = allocate<double>(s.dims);
  for (int t = 0; t < d; ++t) {
    p->N[t] = N[t];
    p->n[t] = n ? n[t] : static_cast<int>(Policy::default_length(N[t]));
    p->sigma[t] = Policy::oversampling(p->N[t], p->n[t]);
    p->b[t] = window_shape(p->sigma[t]);
  }

  p->x = (flags & ALLOC_X) ? allocate_table<double>(s.dims * s.nodes) : nullptr;
  p->f_hat = (flags & ALLOC_F_HAT) ? allocate_table<value_type>(s.coefficients) : nullptr;
  p->f = (flags & ALLOC_F) ? allocate_table<value_type>(s.nodes) : nullptr;

  p->deconv_factors = nullptr;
  if (flags & PRE_PHI_HUT) {
    p->deconv_factors = allocate<double *>(s.dims);
    for (int t = 0; t < d; ++t) {
      p->deconv_factors[t] =
          allocate<double>(static_cast<std::size_t>(Policy::frequency_count(p->N[t])));
      fill_deconvolution_row<Policy>(p, t, p->deconv_factors[t]);
    }
  }

  // One table at most (plan_flags). The PRE_FULL_PSI counts start at zero,
  // so that a window step run before the precomputation reads no entry.
  p->psi = nullptr;
  p->psi_grid_index = nullptr;
  p->psi_node_count = nullptr;
  if (flags & PRE_LIN_PSI) {
    p->K = s.intervals;
    const std::size_t rows = s.width ? static_cast<std::size_t>(p->K) + 1 : 0;
    p->psi = allocate_table<double>(rows * s.dims);
  } else if (flags & PRE_FG_PSI) {
    p->psi = allocate_table<double>((s.width ? 2 : 0) * s.dims * s.nodes);
  } else if (flags & PRE_PSI) {
    p->psi = allocate_table<double>(s.width * s.dims * s.nodes);
  } else if (flags & PRE_FULL_PSI) {
    p->psi = allocate_table<double>(s.full_entries);
    p->psi_grid_index = allocate_table<int>(s.full_entries);
    p->psi_node_count = allocate<int>(s.nodes);
    for (std::size_t j = 0; j < s.nodes; ++j) p->psi_node_count[j] = 0;
  }

  p->g = nullptr;
  p->g_hat = nullptr;
  p->grid_a = nullptr;
  p->grid_b = nullptr;
  if (flags & CREATE_FFT_PLAN) {
    p->grid_a = allocate_table<value_type>(s.grid_points);
    p->grid_b = (flags & OUT_OF_PLACE_FFT) ? allocate_table<value_type>(s.grid_points) : p->grid_a;
  }
  // FFTW may refuse a plan (a null plan, e.g. FFTW_WISDOM_ONLY without
  // wisdom); the transforms then compute the exact sums.
  if (flags & CREATE_FFT_PLAN) Policy::make_fft_plans(p);
}

// Whether a precompute routine of table `flag` has a table to fill: the
// plan's flags carry it (the table of another flag has another size, or psi
// is null), and with a window (m >= 0) and a dimension the table has
// entries.
template <class Plan>
bool holds_window_table(const Plan *p, unsigned int flag) {
  return (p->flags & flag) && p->psi && p->m >= 0 && p->d >= 1;
}

// The d rows of 1/phi_hat that one transform run multiplies with: the
// plan's table with PRE_PHI_HUT, otherwise evaluated here, once per run and
// frequency (sum over t of the frequency counts), instead of once for every
// coefficient that uses them.
template <class Policy>
class DeconvolutionRows {
 public:
  explicit DeconvolutionRows(const typename Policy::plan_type *p)
      : rows_(static_cast<std::size_t>(p->d)), values_(evaluated_size(p)) {
    double *next = values_.data();
    for (int t = 0; t < p->d; ++t) {
      if (p->flags & PRE_PHI_HUT) {
        rows_[t] = p->deconv_factors[t];
        continue;
      }
      fill_deconvolution_row<Policy>(p, t, next);
      rows_[t] = next;
      next += Policy::frequency_count(p->N[t]);
    }
  }
  const double *operator[](int t) { return rows_[static_cast<std::size_t>(t)]; }

 private:
  static std::size_t evaluated_size(const typename Policy::plan_type *p) {
    if (p->flags & PRE_PHI_HUT) return 0;
    std::size_t count = 0;
    for (int t = 0; t < p->d; ++t)
      count += static_cast<std::size_t>(Policy::frequency_count(p->N[t]));
    return count;
  }
  Scratch<const double *, 32> rows_;
  Scratch<double> values_;
};

// The grid lengths as the int array the FFTW planner takes (non-const), a
// copy so that the plan's own array is never handed out.
template <class Plan>
class PlannerLengths {
 public:
  explicit PlannerLengths(const Plan *p) : lengths_(static_cast<std::size_t>(p->d)) {
    for (int t = 0; t < p->d; ++t) lengths_[static_cast<std::size_t>(t)] = p->n[t];
  }
  int *data() { return lengths_.data(); }

 private:
  Scratch<int, 64> lengths_;
};

// Releases what allocate_plan gave the plan. The tables and grids are the
// plan's whenever they are not null; x, f_hat and f only with their ALLOC
// flags, since a caller may have supplied them.
template <class Policy>
void release_plan(typename Policy::plan_type *p) {
  Policy::destroy_fft_plans(p);
  if (p->grid_b != p->grid_a) release(p->grid_b);
  p->grid_b = nullptr;
  release(p->grid_a);
  p->g = nullptr;
  p->g_hat = nullptr;
  release(p->psi_grid_index);
  release(p->psi_node_count);
  release(p->psi);
  if (p->deconv_factors) {
    for (int t = 0; t < p->d; ++t) release(p->deconv_factors[t]);
    release(p->deconv_factors);
  }
  if (p->flags & ALLOC_F) release(p->f);
  if (p->flags & ALLOC_F_HAT) release(p->f_hat);
  if (p->flags & ALLOC_X) release(p->x);
  release(p->b);
  release(p->sigma);
  release(p->n);
  release(p->N);
}

}  // namespace vexa::detail
