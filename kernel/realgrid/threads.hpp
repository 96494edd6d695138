// The threads of a cosine or sine plan (melv_set_threads, dorn_set_threads)
// and the type-I transform in pieces that they run.
//
// The d-dimensional type-I transform is separable: one pass of type-I
// transforms of length n_t along every dimension t, in any order. Each pass
// is cut into units of neighbouring lines, the cut fixed by the grid alone,
// and every unit is transformed by one FFTW plan made for its number of
// lines. A unit's values are those of its plan whichever thread runs it, so
// the passes give the same bits for every thread count (though not those of
// FFTW's d-dimensional plan, which groups the work its own way).
#pragma once

#include <algorithm>
#include <cstddef>

#include "util/memory.hpp"
#include "util/thread_pool.hpp"
#include "vexa.h"

namespace vexa::detail::realgrid {

// Grid points below which one more thread does not pay for waking it (the
// core's figure for its grid passes).
constexpr double grid_points_per_thread = 1 << 15;

// Threads worth using for work on `points` grid points when `threads` are
// allowed.
inline int threads_for_points(int threads, double points) {
  const double worth = points / grid_points_per_thread;
  if (worth >= threads) return threads;
  return worth < 1.0 ? 1 : static_cast<int>(worth);
}

// Lines one unit transforms: in a strided pass neighbouring columns, so that
// a unit reads whole cache lines of every row it touches; in the contiguous
// pass neighbouring rows.
constexpr int column_batch = 16;
constexpr int row_batch = 4;

// One pass along dimension t: lines (o, i), o < outer, i < inner, of
// `length` points at o * length * inner + i with stride inner.
struct LinePass {
  fftw_plan full;  // `batch` lines
  fftw_plan tail;  // the last unit of a row of units when it has fewer (or null)
  int outer;
  int length;
  int inner;
  int batch;

  // Contiguous lines (inner == 1) are grouped over o, strided ones over i.
  int grouped() const { return inner == 1 ? outer : inner; }
  int units_per_outer() const { return (grouped() + batch - 1) / batch; }
  int units() const { return inner == 1 ? units_per_outer() : outer * units_per_outer(); }

  void execute(int unit, double *in, double *out) const {
    const int per = units_per_outer();
    const int o = inner == 1 ? 0 : unit / per;
    const int first = (unit % per) * batch;
    const std::size_t at = inner == 1 ? static_cast<std::size_t>(first) * length
                                      : static_cast<std::size_t>(o) * length * inner + first;
    const bool short_unit = grouped() - first < batch;
    fftw_execute_r2r(short_unit ? tail : full, in + at, out + at);
  }
};

struct RealThreads {
  int count;
  // The passes, executed last dimension first (out of place from grid_a into
  // grid_b where the two differ, the others in place on grid_b); d passes
  // when has_passes.
  bool has_passes;
  bool in_place;
  int d;
  LinePass passes[3];
};

template <class Plan>
int plan_threads(const Plan *p) {
  return p->threads ? static_cast<const RealThreads *>(p->threads)->count : 0;
}

inline fftw_plan line_plan(int length, int lines, int stride, int distance, double *in, double *out,
                           fftw_r2r_kind kind, unsigned int fft_flags) {
  return fftw_plan_many_r2r(1, &length, lines, in, nullptr, stride, distance, out, nullptr, stride,
                            distance, &kind, fft_flags | FFTW_UNALIGNED);
}

inline void destroy_passes(RealThreads &threads) {
  for (int t = 0; t < threads.d; ++t) {
    if (threads.passes[t].full) fftw_destroy_plan(threads.passes[t].full);
    if (threads.passes[t].tail) fftw_destroy_plan(threads.passes[t].tail);
    threads.passes[t].full = threads.passes[t].tail = nullptr;
  }
  threads.has_passes = false;
}

// The passes of a two- or three-dimensional grid worth more than one thread;
// a one-dimensional grid is one line, which FFTW's own plan transforms.
template <class Plan>
void make_passes(const Plan *p, RealThreads &threads) {
  threads.has_passes = false;
  threads.d = 0;
  if (p->d < 2 || p->d > 3 || !p->r2r_plan || !p->grid_a || !p->grid_b ||
      p->n_total < 2 * grid_points_per_thread)
    return;
  threads.d = p->d;
  threads.in_place = p->grid_a == p->grid_b;
  bool made = true;
  for (int t = p->d - 1; t >= 0; --t) {
    LinePass &pass = threads.passes[t];
    pass.outer = 1;
    pass.inner = 1;
    for (int s = 0; s < t; ++s) pass.outer *= p->n[s];
    for (int s = t + 1; s < p->d; ++s) pass.inner *= p->n[s];
    pass.length = p->n[t];
    const bool contiguous = pass.inner == 1;
    pass.batch = std::min(contiguous ? row_batch : column_batch, pass.grouped());
    const int stride = contiguous ? 1 : pass.inner;
    const int distance = contiguous ? pass.length : 1;
    double *in = t == p->d - 1 ? p->grid_a : p->grid_b;
    pass.full = line_plan(pass.length, pass.batch, stride, distance, in, p->grid_b, p->r2r_kinds[t],
                          p->fft_flags);
    const int rest = pass.grouped() % pass.batch;
    pass.tail = rest ? line_plan(pass.length, rest, stride, distance, in, p->grid_b,
                                 p->r2r_kinds[t], p->fft_flags)
                     : nullptr;
    if (!pass.full || (rest && !pass.tail)) made = false;
  }
  threads.has_passes = made;
  if (!made) destroy_passes(threads);
}

// The type-I transform grid_a -> grid_b: in pieces on a plan with threads
// whose passes still fit its grids, else FFTW's plan.
template <class Plan>
void execute_type_one(Plan *p) {
  const RealThreads *threads = static_cast<const RealThreads *>(p->threads);
  if (!threads || !threads->has_passes || threads->d != p->d ||
      threads->in_place != (p->grid_a == p->grid_b)) {
    fftw_execute(p->r2r_plan);
    return;
  }
  const int workers = threads_for_points(threads->count, static_cast<double>(p->n_total));
  for (int t = p->d - 1; t >= 0; --t) {
    const LinePass &pass = threads->passes[t];
    double *in = t == p->d - 1 ? p->grid_a : p->grid_b;
    const int units = pass.units();
    const int pieces = std::min(units, 4 * workers);
    run_tasks(pieces, workers, [&](int piece, int) {
      const int end = static_cast<int>(static_cast<long long>(units) * (piece + 1) / pieces);
      for (int u = static_cast<int>(static_cast<long long>(units) * piece / pieces); u < end; ++u)
        pass.execute(u, in, p->grid_b);
    });
  }
}

template <class Plan>
void release_threads(Plan *p) {
  RealThreads *threads = static_cast<RealThreads *>(p->threads);
  if (!threads) return;
  destroy_passes(*threads);
  vexa_free(threads);
  p->threads = nullptr;
}

// T >= 1 gives the plan T threads (the passes made on the first call, like
// an init's FFTW plans); T <= 0 releases them.
template <class Plan>
void set_threads(Plan *p, int count) {
  if (!p) return;
  if (count <= 0) {
    release_threads(p);
    return;
  }
  if (!p->threads) {
    RealThreads *record = allocate<RealThreads>(1);
    for (LinePass &pass : record->passes) pass.full = pass.tail = nullptr;
    make_passes(p, *record);
    p->threads = record;
  }
  static_cast<RealThreads *>(p->threads)->count = count;
}

template <class Plan>
int get_threads(const Plan *p) {
  const int count = p ? plan_threads(p) : 0;
  return count > 0 ? count : 1;
}

}  // namespace vexa::detail::realgrid
