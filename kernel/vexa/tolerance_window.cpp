// Building and releasing the tolerance plans' window.
#include "vexa/tolerance_window.hpp"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <numbers>

#include "util/grid_cell.hpp"
#include "util/large_tables.hpp"
#include "util/memory.hpp"
#include "util/semicircle.hpp"
#include "vexa/fitted_rows.hpp"
#include "vexa/node_order.hpp"
#include "vexa/slab_ring.hpp"

namespace vexa::detail::core {

ToleranceWindow *make_tolerance_window(int d, const int *N, const int *n, int m, double accuracy) {
  const std::size_t dims = static_cast<std::size_t>(d);
  ToleranceWindow *w = allocate<ToleranceWindow>(1);
  w->shape.d = d;
  w->shape.beta = allocate<double>(dims);
  w->shape.fit = allocate<const WindowFit *>(dims);
  w->shape.fits = allocate<WindowFit>(dims);
  w->shape.fit_count = 0;
  w->sorted.nodes = nullptr;
  w->sorted.ready = false;
  w->fft.ring = nullptr;
  w->fft.ring_capacity = 0;
  w->fft.has_padded_forward = false;
  w->fft.has_padded_backward = false;
  w->fft.padded_forward = PaddedFft{};
  w->fft.padded_backward = PaddedFft{};
  w->fft.line_forward = nullptr;
  w->fft.line_backward = nullptr;
  w->fft.line_grid = nullptr;
  for (int t = 0; t < d; ++t) {
    w->shape.beta[t] = semicircle_shape(m, static_cast<double>(n[t]) / static_cast<double>(N[t]));
    w->shape.fit[t] = nullptr;
    for (int s = 0; s < t; ++s)
      if (w->shape.beta[s] == w->shape.beta[t]) w->shape.fit[t] = w->shape.fit[s];
    if (w->shape.fit[t]) continue;
    // The deconvolution scales an error of the window values by up to
    // Phi(0) / Phi at the edge of the band: the fit is that much closer.
    const SemicircleTransform transform(m + 1.0, w->shape.beta[t]);
    const double edge = std::numbers::pi * static_cast<double>(N[t]) / static_cast<double>(n[t]);
    const double gain = std::fabs(transform.at(0.0) / transform.at(edge));
    WindowFit *fit = new (w->shape.fits + w->shape.fit_count)
        WindowFit(m, WindowFit::Semicircle{w->shape.beta[t], accuracy / std::fmax(gain, 1.0)});
    ++w->shape.fit_count;
    w->shape.fit[t] = fit;
  }
  return w;
}

void release_tolerance_window(vexa_plan *p) {
  destroy_tolerance_window(static_cast<ToleranceWindow *>(p->window));
  p->window = nullptr;
}

void destroy_tolerance_window(ToleranceWindow *w) {
  if (!w) return;
  if (w->fft.has_padded_forward) destroy_padded_fft(w->fft.padded_forward);
  if (w->fft.has_padded_backward) destroy_padded_fft(w->fft.padded_backward);
  w->fft.has_padded_forward = w->fft.has_padded_backward = false;
  if (w->fft.line_forward) fftw_destroy_plan(w->fft.line_forward);
  if (w->fft.line_backward) fftw_destroy_plan(w->fft.line_backward);
  // WindowFit holds no resources: its storage is freed as a block.
  vexa_free(w->sorted.nodes);
  vexa_free(w->fft.ring);
  vexa_free(w->shape.fits);
  vexa_free(w->shape.fit);
  vexa_free(w->shape.beta);
  vexa_free(w);
}

namespace {

// A coordinate's offset in its cell, 0 for one that is not finite.
double offset_in_cell(double x, int n, int m) {
  GridCell cell;
  return grid_cell(x, n, m, cell) ? cell_fraction(x, n, m, cell) : 0.0;
}

}  // namespace

void fitted_table_rows(const double *x, int M, int d, const int *n, int m,
                       const WindowFit *const *fits, double *rows) {
  const int L = 2 * m + 2;
  constexpr int batch = 32;
  double fraction[batch * 3];
  for (int j0 = 0; j0 < M; j0 += batch) {
    const int count = M - j0 < batch ? M - j0 : batch;
    if (d > 3) {
      for (int j = j0; j < j0 + count; ++j)
        for (int t = 0; t < d; ++t) {
          const std::size_t entry = static_cast<std::size_t>(j) * d + t;
          fits[t]->row(rows + entry * L, offset_in_cell(x[entry], n[t], m));
        }
      continue;
    }
    for (int b = 0; b < count; ++b)
      for (int t = 0; t < d; ++t)
        fraction[b * d + t] = offset_in_cell(x[static_cast<std::size_t>(j0 + b) * d + t], n[t], m);
    double *batch_rows = rows + static_cast<std::size_t>(j0) * d * L;
    switch (d) {
      case 1:
        fitted_batch_rows<1>(fits, fraction, count, L, batch_rows);
        break;
      case 2:
        fitted_batch_rows<2>(fits, fraction, count, L, batch_rows);
        break;
      default:
        fitted_batch_rows<3>(fits, fraction, count, L, batch_rows);
        break;
    }
  }
}

void reserve_sorted_nodes(vexa_plan *p) {
  ToleranceWindow *w = static_cast<ToleranceWindow *>(p->window);
  if (!w || !p->sorted_index) return;
  w->sorted.nodes =
      allocate_table<double>(static_cast<std::size_t>(p->M_total) * static_cast<std::size_t>(p->d));
}

void reserve_ring(vexa_plan *p) {
  ToleranceWindow *w = static_cast<ToleranceWindow *>(p->window);
  if (!w || p->d != 2 || !p->sorted_index || !p->grid_a || p->grid_a != p->grid_b) return;
  // The slabs' line stride from a ring that is not used, and room to spare
  // for the slab padding.
  const int L = 2 * p->m + 2;
  const SlabRing<2> probe(nullptr, p->n, L, nullptr, ~std::size_t{0});
  if (!probe.usable()) return;
  w->fft.ring_capacity = static_cast<std::size_t>(L) * (probe.offset(1, 0) / 2 + 64);
  w->fft.ring = allocate<double>(2 * w->fft.ring_capacity);
}

int coarse_order_bits(const vexa_plan *p) {
  if (p->d < 1) return 0;
  int bits = 0;
  while ((2 << bits) <= (2 * p->m + 2) / 2 && (2 << bits) <= p->n[p->d - 1]) ++bits;
  if (bits == 0) return 0;
  // Bits of the full key, and the sort's passes over its buckets with and
  // without the coarse ones. Where they save none, the full order wins: in
  // 2-d (512^2, 10^6 nodes, m = 4) the adjoint's pairs of nodes in one band
  // then never run backwards, and it took 0.61 instead of 0.66 of the
  // Kaiser-Bessel plan's time (medians of five interleaved runs; forward
  // unchanged).
  const int key_bits = static_cast<int>(std::ceil(std::log2(static_cast<double>(p->n_total))));
  const auto passes = [](int b) { return vexa::detail::sort_bucket_passes(b); };
  while (bits > 0 && passes(key_bits - bits) == passes(key_bits - bits + 1)) --bits;
  return passes(key_bits - bits) < passes(key_bits) ? bits : 0;
}

void sort_sorted_nodes(vexa_plan *p) {
  ToleranceWindow *w = static_cast<ToleranceWindow *>(p->window);
  double *nodes = w && w->sorted.nodes && p->x ? w->sorted.nodes : nullptr;
  sort_plan_nodes(p, coarse_order_bits(p), nodes);
  if (nodes) w->sorted.ready = true;
}

void copy_sorted_nodes(vexa_plan *p) {
  ToleranceWindow *w = static_cast<ToleranceWindow *>(p->window);
  if (!w || !w->sorted.nodes || !p->sorted_index || !p->x) return;
  const std::size_t d = static_cast<std::size_t>(p->d);
  constexpr int ahead = 16;  // nodes whose coordinates are requested early
  const int M = p->M_total;
  for (int k = 0; k < M; ++k) {
    if (k + ahead < M)
      __builtin_prefetch(p->x + static_cast<std::size_t>(p->sorted_index[2 * (k + ahead) + 1]) * d);
    const std::size_t j = static_cast<std::size_t>(p->sorted_index[2 * k + 1]);
    for (std::size_t t = 0; t < d; ++t) w->sorted.nodes[k * d + t] = p->x[j * d + t];
  }
  w->sorted.ready = true;
}

namespace {

double milliseconds_of(const auto &run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Whether the padded FFT ran faster than the full plan, one run each: the
// grids' pages are already resident (the caller cleared them), and a choice
// close enough for noise to decide costs little either way.
bool padded_is_faster(const PaddedFft &padded, fftw_plan full) {
  const double full_ms = milliseconds_of([&] { fftw_execute(full); });
  return milliseconds_of([&] { execute_padded_fft(padded); }) < full_ms;
}

}  // namespace

void make_padded_ffts(vexa_plan *p) {
  ToleranceWindow *w = static_cast<ToleranceWindow *>(p->window);
  if (!w || w->fft.has_padded_forward || w->fft.has_padded_backward || (p->d != 2 && p->d != 3) ||
      !p->grid_a || !p->grid_b || !p->fft_forward_plan || !p->fft_backward_plan)
    return;
  w->fft.has_padded_forward = make_padded_fft(w->fft.padded_forward, p->d, p->n, p->N, p->grid_a,
                                              p->grid_b, FFTW_FORWARD, p->fft_flags, false);
  w->fft.has_padded_backward = make_padded_fft(w->fft.padded_backward, p->d, p->n, p->N, p->grid_b,
                                               p->grid_a, FFTW_BACKWARD, p->fft_flags, true);
  // In 3-d the padded passes won on every grid measured here, estimated or
  // measured (0.3-0.75 of the full FFT's time), so only 2-d plans pay for
  // the timing.
  if ((p->fft_flags & FFTW_ESTIMATE) || p->d != 2) return;
  // Zeros stay zeros through every FFT, whatever it leaves in its input, so
  // no run meets a denormal or NaN left in the fresh grids.
  const std::size_t bytes = sizeof(fftw_complex) * static_cast<std::size_t>(p->n_total);
  std::memset(p->grid_a, 0, bytes);
  if (p->grid_b != p->grid_a) std::memset(p->grid_b, 0, bytes);
  if (w->fft.has_padded_forward && !padded_is_faster(w->fft.padded_forward, p->fft_forward_plan)) {
    destroy_padded_fft(w->fft.padded_forward);
    w->fft.has_padded_forward = false;
  }
  if (w->fft.has_padded_backward &&
      !padded_is_faster(w->fft.padded_backward, p->fft_backward_plan)) {
    destroy_padded_fft(w->fft.padded_backward);
    w->fft.has_padded_backward = false;
  }
}

void make_line_ffts(vexa_plan *p) {
  ToleranceWindow *w = static_cast<ToleranceWindow *>(p->window);
  if (!w || p->d != 1 || w->fft.line_forward || !p->grid_b || !p->fft_forward_plan ||
      !p->fft_backward_plan)
    return;
  int n = p->n[0];
  w->fft.line_forward = fftw_plan_dft(1, &n, p->grid_b, p->grid_b, FFTW_FORWARD, p->fft_flags);
  w->fft.line_backward = fftw_plan_dft(1, &n, p->grid_b, p->grid_b, FFTW_BACKWARD, p->fft_flags);
  if (!w->fft.line_forward || !w->fft.line_backward) {
    if (w->fft.line_forward) fftw_destroy_plan(w->fft.line_forward);
    if (w->fft.line_backward) fftw_destroy_plan(w->fft.line_backward);
    w->fft.line_forward = w->fft.line_backward = nullptr;
    return;
  }
  w->fft.line_grid = p->grid_b;
}

fftw_plan line_fft(const vexa_plan *p, bool backward) {
  const ToleranceWindow *w = tolerance_window(p);
  if (!w || !w->fft.line_forward || w->fft.line_grid != p->grid_b || p->d != 1) return nullptr;
  return backward ? w->fft.line_backward : w->fft.line_forward;
}

bool fits_plan(const PaddedFft &fft, const vexa_plan *p, bool transposed) {
  if (fft.d != p->d || fft.in != (transposed ? p->grid_b : p->grid_a) ||
      fft.out != (transposed ? p->grid_a : p->grid_b))
    return false;
  for (int t = 0; t < p->d; ++t)
    if (fft.n[t] != p->n[t] || fft.N[t] != p->N[t]) return false;
  return true;
}

const PaddedFft *padded_fft(const vexa_plan *p, bool transposed) {
  const ToleranceWindow *w = tolerance_window(p);
  if (!w || !(transposed ? w->fft.has_padded_backward : w->fft.has_padded_forward)) return nullptr;
  const PaddedFft &fft = transposed ? w->fft.padded_backward : w->fft.padded_forward;
  return fits_plan(fft, p, transposed) ? &fft : nullptr;
}

void semicircle_deconvolution_row(int N, int n, int m, double beta, double *row) {
  const SemicircleTransform transform(static_cast<double>(m) + 1.0, beta);
  transform.reciprocal_row(row, -(N / 2), N, n);
}

void tolerance_deconvolution_row(const vexa_plan *p, int t, double *row) {
  semicircle_deconvolution_row(p->N[t], p->n[t], p->m, tolerance_window(p)->shape.beta[t], row);
}

}  // namespace vexa::detail::core
