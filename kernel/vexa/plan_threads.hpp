// The threads of one plan (vexa_set_threads): the count its runs may use.
// A plan given none (threads null) runs on its caller's thread alone, in
// the serial schedule; a plan given a count runs the schedule whose results
// are the same for every count (node_schedule.hpp), on up to that many
// threads of the pool.
#pragma once

#include "vexa.h"
#include "vexa/padded_fft.hpp"
#include "vexa/split_line_fft.hpp"

namespace vexa::detail::core {

// The FFT of a two- or three-dimensional plan with threads is the row-column
// FFT without the padding's lines, its passes in this many pieces (a fixed
// number: the pieces, hence the bits, do not depend on the threads).
inline constexpr int fft_pieces = 32;

struct PlanThreads {
  int count;
  // Made by vexa_set_threads next to the plan's FFTW plans (grid_a -> grid_b
  // forward, grid_b -> grid_a transposed); false: FFTW's full plan.
  bool has_forward;
  bool has_backward;
  PaddedFft forward;
  PaddedFft backward;
  // In one dimension, with two grids: the line FFT in pieces, grid_b (in
  // place) -> grid_a, either direction.
  bool has_line_forward;
  bool has_line_backward;
  SplitLineFft line_forward;
  SplitLineFft line_backward;
};

// 0 for a plan given no threads.
inline int plan_threads(const vexa_plan *p) {
  return p->threads ? static_cast<const PlanThreads *>(p->threads)->count : 0;
}

// Frees the record (its FFTs first) and leaves the field null.
void release_plan_threads(vexa_plan *p);

// The threaded FFT of one direction while it still fits the plan's grids and
// lengths, otherwise null.
const PaddedFft *threaded_fft(const vexa_plan *p, bool transposed);

// The threaded line FFT of one direction while it still fits the plan's
// grids and length, otherwise null.
const SplitLineFft *threaded_line_fft(const vexa_plan *p, bool backward);

// Threads worth using for work on `points` grid points.
int threads_for_grid(const vexa_plan *p, double points);

}  // namespace vexa::detail::core
