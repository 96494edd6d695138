// The time model of the parameter choice. One run with its window
// precomputation is priced at
//
//   M (node_d + term W^d + value d W) + fft F log2 F speed
//
// seconds, W = 2m+2 the window's support per dimension, F the size of the
// grid the FFT runs on; a plan whose window does not fit its grid gets the
// direct sums, direct M N. The constants are coarse on purpose (one
// significant digit, from bench/choose_bench's measurement of each term): the
// choice only compares plans of one request, so only their ratios matter,
// and a test holds the chosen plan within 10% of the best predicted one when
// any single constant is off by a factor of two. choose_bench prints each
// term as measured on the machine it runs on next to the constant here.
#pragma once

namespace vexa::detail::core {

struct CostConstants {
  // Per node, whatever m and n: the node's grid index, its sample, its share
  // of the sort; by dimension (more dimensions, more index work and rows).
  double node_1d, node_2d, node_3d;
  // Per window term (W^d per node): the multiply-add into or from the grid,
  // in vector lanes.
  double term;
  // Per window value (d W per node): from the semicircle's fit at every run
  // (a polynomial of degree 7-12 in the node's offset), or from a PRE_PSI
  // table (written at the precomputation, read at every run, about half the
  // fit's price). Either costs far more than a term: the values are what a
  // node's work grows with in one and two dimensions.
  double fit_value, table_value;
  // Per F log2 F of the grid steps (zeroing, deconvolution, FFT) while the
  // grid fits the caches.
  double fft;
  // A one-dimensional FFT in place beyond cache_bytes costs this share more
  // per doubling of the grid: its radix passes then stream the grid from
  // memory (FFTW_ESTIMATE in place: 0.2 ns per n log2 n at 2 MB, 0.35-0.5 at
  // 24-35 MB).
  double cache_growth;
  double cache_bytes;
  // Two-dimensional grids with a power-of-two factor of 128 or more in a
  // length (640, 768, 1024) ran 2.5-5 times as long per n log2 n as their
  // neighbours: the column pass strides through the same cache sets.
  double stride_penalty;
  // Per term of the direct sums.
  double direct;
};

// Fitted to the reference workloads of bench/choose_bench --neighbours (one
// core, FFTW 3.3 with FFTW_ESTIMATE, sorted nodes beyond 2 MB of grid) and
// rounded to one or two digits; see above for what each constant prices.
inline constexpr CostConstants default_costs = {
    2e-9,     // node_1d
    1e-8,     // node_2d
    2e-8,     // node_3d
    7e-11,    // term
    1.2e-9,   // fit_value
    7e-10,    // table_value
    2e-10,    // fft
    0.4,      // cache_growth
    2097152,  // cache_bytes
    3.0,      // stride_penalty
    2.5e-8,   // direct
};

// The length from which a two-dimensional length pays the stride penalty
// (its power-of-two factor).
inline constexpr long long stride_penalty_from = 128;

}  // namespace vexa::detail::core
