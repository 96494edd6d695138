// How the in-place one-dimensional FFTs of the tolerance plans slow down
// beyond the caches, against the cost model's growth term
// (kernel/vexa/cost_model.hpp: 1 + cache_growth log2(bytes / cache_bytes)
// times the in-cache cost per n log2 n).
//
//   build/release/bench/line_fft_bench
//
// Every even length with prime factors 2, 3, 5 and 7 only in [2^16, 2^22) is
// planned with FFTW_ESTIMATE and run forward in place; its time is the least
// of a few runs over two passes (the passes interleave the lengths with the
// host's load). Per octave the table gives the median, the fastest and the
// slowest length's time per n log2 n relative to the median of the first
// octave (whose grids fit the caches), and the model's factor at the
// octave's middle. The spread within an octave is what the model leaves out:
// FFTW's speed per length depends on its factors (squares and twice squares,
// which it transposes in place, and many factors of 7 are slow), and differs
// from processor to processor.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "util/fft_length.hpp"
#include "vexa/cost_model.hpp"

namespace {

constexpr long long line_from = 1LL << 16, line_to = 1LL << 22;
constexpr int passes = 2, runs_per_pass = 2;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::vector<long long> lengths;
  for (long long n = vexa::detail::next_fft_length(line_from); n < line_to;
       n = vexa::detail::next_fft_length(n + 2))
    lengths.push_back(n);
  fftw_complex *grid = fftw_alloc_complex(static_cast<std::size_t>(line_to));
  for (long long k = 0; k < line_to; ++k) {
    grid[k][0] = 1.0 / static_cast<double>(k + 1);
    grid[k][1] = 0.0;
  }
  std::vector<double> best(lengths.size(), 1e30);
  for (int pass = 0; pass < passes; ++pass)
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const int n = static_cast<int>(lengths[i]);
      fftw_plan plan = fftw_plan_dft_1d(n, grid, grid, FFTW_FORWARD, FFTW_ESTIMATE);
      fftw_execute(plan);  // the plan's first run pays for its twiddles' pages
      for (int r = 0; r < runs_per_pass; ++r) {
        const auto start = std::chrono::steady_clock::now();
        fftw_execute(plan);
        best[i] = std::min(best[i], seconds_since(start) / (n * std::log2(n)));
      }
      fftw_destroy_plan(plan);
      // FFTs of the values they produce grow them without bound: keep them finite.
      for (int k = 0; k < n; ++k) {
        grid[k][0] = 1.0 / static_cast<double>(k + 1);
        grid[k][1] = 0.0;
      }
    }
  fftw_free(grid);

  const auto &costs = vexa::detail::core::default_costs;
  double reference = 0.0;
  std::printf("%-10s %-10s %8s %8s %8s %8s %10s\n", "from", "to", "lengths", "median", "fastest",
              "slowest", "model");
  for (long long lo = line_from; lo < line_to; lo *= 2) {
    std::vector<double> octave;
    for (std::size_t i = 0; i < lengths.size(); ++i)
      if (lengths[i] >= lo && lengths[i] < 2 * lo) octave.push_back(best[i]);
    if (reference == 0.0) reference = median_of(octave);
    const double bytes = 16.0 * 1.5 * static_cast<double>(lo);
    const double model = bytes > costs.cache_bytes
                             ? 1.0 + costs.cache_growth * std::log2(bytes / costs.cache_bytes)
                             : 1.0;
    std::printf("%-10lld %-10lld %8zu %8.2f %8.2f %8.2f %10.2f\n", lo, 2 * lo, octave.size(),
                median_of(octave) / reference,
                *std::min_element(octave.begin(), octave.end()) / reference,
                *std::max_element(octave.begin(), octave.end()) / reference, model);
  }
  std::printf("(times per n log2 n relative to the first octave's median, %.3g ns)\n",
              1e9 * reference);
  return 0;
}
