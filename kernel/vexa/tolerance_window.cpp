// Building and releasing the tolerance plans' window.
#include "vexa/tolerance_window.hpp"

#include <cmath>
#include <cstddef>
#include <new>
#include <numbers>

#include "util/memory.hpp"
#include "util/semicircle.hpp"

namespace vexa::detail::core {

ToleranceWindow *make_tolerance_window(int d, const int *N, const int *n, int m,
                                       double accuracy) {
  const std::size_t dims = static_cast<std::size_t>(d);
  ToleranceWindow *w = allocate<ToleranceWindow>(1);
  w->d = d;
  w->beta = allocate<double>(dims);
  w->fit = allocate<const WindowFit *>(dims);
  w->fits = allocate<WindowFit>(dims);
  w->fit_count = 0;
  w->has_padded_fft = false;
  w->padded_forward = PaddedFft{};
  w->padded_backward = PaddedFft{};
  for (int t = 0; t < d; ++t) {
    w->beta[t] = semicircle_shape(m, static_cast<double>(n[t]) / static_cast<double>(N[t]));
    w->fit[t] = nullptr;
    for (int s = 0; s < t; ++s)
      if (w->beta[s] == w->beta[t]) w->fit[t] = w->fit[s];
    if (w->fit[t]) continue;
    // The deconvolution scales an error of the window values by up to
    // Phi(0) / Phi at the edge of the band: the fit is that much closer.
    const SemicircleTransform transform(m + 1.0, w->beta[t]);
    const double edge = std::numbers::pi * static_cast<double>(N[t]) / static_cast<double>(n[t]);
    const double gain = std::fabs(transform.at(0.0) / transform.at(edge));
    WindowFit *fit = new (w->fits + w->fit_count)
        WindowFit(m, WindowFit::Semicircle{w->beta[t], accuracy / std::fmax(gain, 1.0)});
    ++w->fit_count;
    w->fit[t] = fit;
  }
  return w;
}

void release_tolerance_window(vexa_plan *p) {
  ToleranceWindow *w = static_cast<ToleranceWindow *>(p->window);
  if (!w) return;
  if (w->has_padded_fft) {
    destroy_padded_fft(w->padded_forward);
    destroy_padded_fft(w->padded_backward);
    w->has_padded_fft = false;
  }
  // WindowFit holds no resources: its storage is freed as a block.
  vexa_free(w->fits);
  vexa_free(w->fit);
  vexa_free(w->beta);
  vexa_free(w);
  p->window = nullptr;
}

void make_padded_ffts(vexa_plan *p) {
  ToleranceWindow *w = static_cast<ToleranceWindow *>(p->window);
  if (!w || w->has_padded_fft || (p->d != 2 && p->d != 3) || !p->grid_a || !p->grid_b ||
      !p->fft_forward_plan || !p->fft_backward_plan)
    return;
  // Both directions or neither: the forward one refused alone would leave a
  // half-made pair to track.
  if (!make_padded_fft(w->padded_forward, p->d, p->n, p->N, p->grid_a, p->grid_b, FFTW_FORWARD,
                       p->fft_flags, false))
    return;
  if (!make_padded_fft(w->padded_backward, p->d, p->n, p->N, p->grid_b, p->grid_a, FFTW_BACKWARD,
                       p->fft_flags, true)) {
    destroy_padded_fft(w->padded_forward);
    return;
  }
  w->has_padded_fft = true;
}

const PaddedFft *padded_fft(const vexa_plan *p, bool transposed) {
  const ToleranceWindow *w = tolerance_window(p);
  if (!w || !w->has_padded_fft) return nullptr;
  const PaddedFft &fft = transposed ? w->padded_backward : w->padded_forward;
  // The passes were planned for these arrays and lengths; a plan whose
  // grids or lengths were changed afterwards takes the full FFT.
  if (fft.d != p->d || fft.in != (transposed ? p->grid_b : p->grid_a) ||
      fft.out != (transposed ? p->grid_a : p->grid_b))
    return nullptr;
  for (int t = 0; t < p->d; ++t)
    if (fft.n[t] != p->n[t] || fft.N[t] != p->N[t]) return nullptr;
  return &fft;
}

void tolerance_deconvolution_row(const vexa_plan *p, int t, double *row) {
  const ToleranceWindow *w = tolerance_window(p);
  const SemicircleTransform transform(static_cast<double>(p->m) + 1.0, w->beta[t]);
  transform.reciprocal_row(row, -(p->N[t] / 2), p->N[t], p->n[t]);
}

}  // namespace vexa::detail::core
