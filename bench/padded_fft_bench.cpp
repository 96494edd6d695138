// The FFT of a padded grid (only the lines that can hold coefficients or
// that are read afterwards) against FFTW's full multi-dimensional FFT on the
// same grid, for the grids of the 2-d and 3-d tolerance plans. Forward:
// coefficients in the kept positions, zeros elsewhere, the whole result
// compared; transposed: a full grid, the kept positions compared. The padded
// FFT twice, once with the outer dimensions' passes pruned (the plans'
// choice) and once the inner ones'. Times are medians of alternating runs,
// all plans made with the same planner flags; ratios against the full FFT.
// The grids include those vexa_init_eps chooses for 512^2 and 64^3
// coefficients (768^2 and 864^2, 140^3).
//
// Usage: padded_fft_bench [--quick] [--measure] [--destroy-input]
//   --destroy-input  FFTW_DESTROY_INPUT as well, as in the plans' default flags
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "measures.hpp"
#include "vexa/padded_fft.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Grid {
  int d;
  int N[3];
  int n[3];
};

bool kept(const Grid &g, std::size_t index) {
  for (int t = g.d - 1; t >= 0; --t) {
    const int i = static_cast<int>(index % g.n[t]);
    if (i >= g.N[t] / 2 && i < g.n[t] - g.N[t] / 2) return false;
    index /= g.n[t];
  }
  return true;
}

void run(const Grid &g, bool transposed, unsigned flags, int repeats) {
  using vexa::detail::core::PrunedPasses;
  std::size_t total = 1;
  for (int t = 0; t < g.d; ++t) total *= static_cast<std::size_t>(g.n[t]);
  fftw_complex *source = fftw_alloc_complex(total), *in = fftw_alloc_complex(total),
               *out = fftw_alloc_complex(total), *full_out = fftw_alloc_complex(total);
  const int sign = transposed ? FFTW_BACKWARD : FFTW_FORWARD;
  auto start = Clock::now();
  fftw_plan full = fftw_plan_dft(g.d, g.n, in, full_out, sign, flags);
  const double full_plan_ms = ms_since(start);
  // The two sides a padded FFT can prune: outer (the plans' choice) first.
  const PrunedPasses sides[2] = {PrunedPasses::outer, PrunedPasses::inner};
  vexa::detail::core::PaddedFft padded[2];
  double padded_plan_ms[2];
  bool made = full != nullptr;
  for (int v = 0; v < 2; ++v) {
    start = Clock::now();
    made = vexa::detail::core::make_padded_fft(padded[v], g.d, g.n, g.N, in, out, sign, flags,
                                               transposed, sides[v]) &&
           made;
    padded_plan_ms[v] = ms_since(start);
  }
  if (!made) {
    std::printf("plan refused\n");
    return;
  }
  std::mt19937_64 generator(3);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (std::size_t i = 0; i < total; ++i) {
    const bool filled = transposed || kept(g, i);
    source[i][0] = filled ? value(generator) : 0.0;
    source[i][1] = filled ? value(generator) : 0.0;
  }
  std::memcpy(in, source, sizeof(fftw_complex) * total);
  fftw_execute(full);
  double largest = 0.0, difference = 0.0;
  std::vector<double> full_ms, padded_ms[2];
  for (int r = 0; r < repeats; ++r) {
    std::memcpy(in, source, sizeof(fftw_complex) * total);
    start = Clock::now();
    fftw_execute(full);
    full_ms.push_back(ms_since(start));
    for (int v = 0; v < 2; ++v) {
      std::memcpy(in, source, sizeof(fftw_complex) * total);
      start = Clock::now();
      vexa::detail::core::execute_padded_fft(padded[v]);
      padded_ms[v].push_back(ms_since(start));
      if (r > 0) continue;
      for (std::size_t i = 0; i < total; ++i) {
        if (transposed && !kept(g, i)) continue;
        const std::complex<double> a(out[i][0], out[i][1]), b(full_out[i][0], full_out[i][1]);
        largest = std::max(largest, std::abs(b));
        difference = std::max(difference, std::abs(a - b));
      }
    }
  }
  char shape[64];
  if (g.d == 2)
    std::snprintf(shape, sizeof shape, "%d^2 in %d^2", g.N[0], g.n[0]);
  else
    std::snprintf(shape, sizeof shape, "%d^3 in %d^3", g.N[0], g.n[0]);
  const double full_median = median(full_ms);
  std::printf("%-18s %-10s %9.2f %9.2f %9.2f %7.3f %7.3f %9.1f %9.1f %9.1f %9.1e\n", shape,
              transposed ? "transposed" : "forward", full_median, median(padded_ms[0]),
              median(padded_ms[1]), median(padded_ms[0]) / full_median,
              median(padded_ms[1]) / full_median, full_plan_ms, padded_plan_ms[0],
              padded_plan_ms[1], difference / largest);
  std::fflush(stdout);
  for (auto &plan : padded) vexa::detail::core::destroy_padded_fft(plan);
  fftw_destroy_plan(full);
  fftw_free(source);
  fftw_free(in);
  fftw_free(out);
  fftw_free(full_out);
}

}  // namespace

int main(int argc, char **argv) {
  bool quick = false;
  unsigned flags = FFTW_ESTIMATE;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") quick = true;
    if (a == "--measure") flags = (flags & ~FFTW_ESTIMATE) | FFTW_MEASURE;
    if (a == "--destroy-input") flags |= FFTW_DESTROY_INPUT;
  }
  const std::vector<Grid> grids =
      quick ? std::vector<Grid>{{2, {64, 64, 1}, {128, 128, 1}}, {3, {16, 16, 16}, {32, 32, 32}}}
            : std::vector<Grid>{
                  {2, {512, 512, 1}, {720, 720, 1}},   {2, {512, 512, 1}, {768, 768, 1}},
                  {2, {512, 512, 1}, {864, 864, 1}},   {2, {512, 512, 1}, {972, 972, 1}},
                  {2, {512, 512, 1}, {1024, 1024, 1}}, {3, {64, 64, 64}, {120, 120, 120}},
                  {3, {64, 64, 64}, {128, 128, 128}},  {3, {64, 64, 64}, {140, 140, 140}},
                  {3, {64, 64, 64}, {192, 192, 192}}};
  std::printf("# FFTW_%s%s, medians of %d runs\n", (flags & FFTW_ESTIMATE) ? "ESTIMATE" : "MEASURE",
              (flags & FFTW_DESTROY_INPUT) ? " | FFTW_DESTROY_INPUT" : "", quick ? 3 : 7);
  std::printf("%-18s %-10s %9s %9s %9s %7s %7s %9s %9s %9s %9s\n", "grid", "direction", "full_ms",
              "outer_ms", "inner_ms", "outer", "inner", "plan_full", "plan_out", "plan_in",
              "max_diff");
  for (const Grid &g : grids)
    for (bool transposed : {false, true}) run(g, transposed, flags, quick ? 3 : 7);
  return 0;
}
