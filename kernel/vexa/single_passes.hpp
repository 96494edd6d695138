// The FFTs of a single-precision plan that run in pieces, cut into a fixed
// number of them so that a run on any number of threads gives the bits of a
// run on one: in two and three dimensions the passes without the padding's
// lines (padded_fft.hpp), in place on the plan's grid; on a line of 2^16
// points or more, with threads, the four-step line FFT (split_line_fft.hpp),
// from the plan's grid into a second grid of the same length.
#pragma once

#include "vexa.h"
#include "vexa/padded_fft.hpp"
#include "vexa/split_line_fft.hpp"

namespace vexa::detail::core {

struct SinglePasses {
  BasicPaddedFft<float> forward;
  BasicPaddedFft<float> backward;
  // One dimension: both directions g -> line_out (g overwritten); null
  // line_out in two and three dimensions.
  BasicSplitLineFft<float> line_forward;
  BasicSplitLineFft<float> line_backward;
  fftwf_complex *line_out;
};

// Plans both directions for a plan with a grid and FFTW's plans: of
// dimension 2 or 3 (made at init, whatever the threads), or of dimension 1
// on a long line once it is given threads (vexaf_set_threads; on one
// thread FFTW's plan of the whole line is faster: 1-d, n = 1505280, 15.5
// against 21.1 ns per node forward). None where FFTW refuses either or the
// line does not split; the runs then take FFTW's full plans.
void make_single_passes(vexaf_plan *p);
void destroy_single_passes(vexaf_plan *p);

inline const SinglePasses *single_passes(const vexaf_plan *p) {
  return static_cast<const SinglePasses *>(p->passes);
}

// The FFT of one direction on the plan's grid on up to `threads` threads,
// through the passes where the plan has them and FFTW's plan otherwise.
// Returns the grid that holds the result: g, or the line FFT's second grid.
fftwf_complex *run_single_fft(const vexaf_plan *p, bool backward, int threads);

}  // namespace vexa::detail::core
