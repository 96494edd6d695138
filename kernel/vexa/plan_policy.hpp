// What the core plan tells the plan-table lifecycle (util/plan_tables.hpp):
// complex data, frequencies -N/2 ... N-1-N/2, the window on the FFT length
// n, a forward and a backward FFTW plan.
#pragma once

#include <cstddef>

#include "util/plan_tables.hpp"
#include "vexa.h"
#include "vexa/tolerance_window.hpp"

namespace vexa::detail {

struct CoreTables {
  using plan_type = vexa_plan;
  using value_type = fftw_complex;

  static int frequency_count(int N) { return N; }
  static int first_frequency(int N) { return -(N / 2); }
  static long long default_length(int N) { return 2 * next_power_of_2_wide(N); }
  static int window_length(int n) { return n; }
  static double oversampling(int N, int n) {
    return static_cast<double>(n) / static_cast<double>(N);
  }
  // K = 0 means "not chosen": vexa_m2K(m), computed here in 64 bits, since
  // (m+2) 2^c leaves the int range for large m.
  static long long interpolation_intervals(int m, int K) {
    if (K != 0) return K;
    const int capped = m < 8 ? m : 8;
    const long long scale = vexa_m2K(capped) / (capped + 2);
    return saturating_product(static_cast<long long>(m) + 2, scale);
  }
  // A tolerance plan's window has its own factors.
  static bool own_deconvolution_row(const vexa_plan *p, int t, double *row) {
    if (!p->window) return false;
    core::tolerance_deconvolution_row(p, t, row);
    return true;
  }
  static void make_fft_plans(vexa_plan *p) {
    PlannerLengths lengths(p);
    p->fft_forward_plan =
        fftw_plan_dft(p->d, lengths.data(), p->grid_a, p->grid_b, FFTW_FORWARD, p->fft_flags);
    p->fft_backward_plan =
        fftw_plan_dft(p->d, lengths.data(), p->grid_b, p->grid_a, FFTW_BACKWARD, p->fft_flags);
    // A tolerance plan's FFTs without the padding, planned on the same
    // untouched grids.
    core::make_padded_ffts(p);
    core::make_line_ffts(p);
  }
  static void destroy_fft_plans(vexa_plan *p) {
    if (p->fft_backward_plan) fftw_destroy_plan(p->fft_backward_plan);
    if (p->fft_forward_plan) fftw_destroy_plan(p->fft_forward_plan);
    p->fft_backward_plan = nullptr;
    p->fft_forward_plan = nullptr;
  }
};

}  // namespace vexa::detail
