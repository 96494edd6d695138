// Planning, running and releasing the FFT pieces of single-precision plans.
#include "vexa/single_passes.hpp"

#include "util/memory.hpp"
#include "vexa/plan_threads.hpp"

namespace vexa::detail::core {

namespace {

// Shorter lines take FFTW's plan of the whole line: a second thread costs
// more to wake than it saves there.
constexpr int shortest_split_line = 1 << 16;

// Succeeds only with both directions planned; on failure it releases what it made and leaves
// line_out null, so the caller has just the struct to free.
bool make_line(SinglePasses &passes, vexaf_plan *p) {
  if (p->n[0] < shortest_split_line) return false;
  // One second grid serves both directions, so each run overwrites the result of the run before
  // it.
  passes.line_out = allocate<fftwf_complex>(static_cast<std::size_t>(p->n[0]));
  const bool forward = make_split_line_fft(passes.line_forward, p->n[0], p->g, passes.line_out,
                                           FFTW_FORWARD, p->fft_flags);
  const bool backward = make_split_line_fft(passes.line_backward, p->n[0], p->g, passes.line_out,
                                            FFTW_BACKWARD, p->fft_flags);
  if (forward && backward) return true;
  if (forward) destroy_split_line_fft(passes.line_forward);
  if (backward) destroy_split_line_fft(passes.line_backward);
  vexa_free(passes.line_out);
  passes.line_out = nullptr;
  return false;
}

// In place on g and all or nothing, as make_line; line_out stays null.
bool make_grid(SinglePasses &passes, vexaf_plan *p) {
  const bool forward = make_padded_fft(passes.forward, p->d, p->n, p->N, p->g, p->g, FFTW_FORWARD,
                                       p->fft_flags, false, PrunedPasses::outer, fft_pieces);
  const bool backward =
      make_padded_fft(passes.backward, p->d, p->n, p->N, p->g, p->g, FFTW_BACKWARD, p->fft_flags,
                      true, PrunedPasses::outer, fft_pieces);
  if (forward && backward) return true;
  if (forward) destroy_padded_fft(passes.forward);
  if (backward) destroy_padded_fft(passes.backward);
  return false;
}

}  // namespace

void make_single_passes(vexaf_plan *p) {
  // Existing pieces are kept, so raising the thread count from 2 to 8 plans nothing new.
  if (p->passes || !p->g || !p->fft_forward_plan || !p->fft_backward_plan) return;
  // Init sets threads to 0 before it calls this, so a line gets its pieces only from
  // vexaf_set_threads, which stores the count first.
  const bool line = p->d == 1 && p->threads > 0;
  if (!line && p->d != 2 && p->d != 3) return;
  SinglePasses *passes = allocate<SinglePasses>(1);
  passes->forward = BasicPaddedFft<float>{};
  passes->backward = BasicPaddedFft<float>{};
  passes->line_forward = BasicSplitLineFft<float>{};
  passes->line_backward = BasicSplitLineFft<float>{};
  // Doubles as the tag of the variant: destroy_single_passes and run_single_fft take the line FFT
  // exactly when it is non-null.
  passes->line_out = nullptr;
  if (line ? make_line(*passes, p) : make_grid(*passes, p)) {
    p->passes = passes;
    return;
  }
  // p->passes is still null here, which sends run_single_fft to FFTW's full plans.
  vexa_free(passes);
}

void destroy_single_passes(vexaf_plan *p) {
  SinglePasses *passes = static_cast<SinglePasses *>(p->passes);
  if (!passes) return;
  if (passes->line_out) {
    destroy_split_line_fft(passes->line_forward);
    destroy_split_line_fft(passes->line_backward);
    vexa_free(passes->line_out);
  } else {
    destroy_padded_fft(passes->forward);
    destroy_padded_fft(passes->backward);
  }
  vexa_free(passes);
  // Makes a second call harmless and lets make_single_passes plan again after threads went to 0
  // and back.
  p->passes = nullptr;
}

fftwf_complex *run_single_fft(const vexaf_plan *p, bool backward, int threads) {
  const SinglePasses *passes = single_passes(p);
  if (!passes) {
    // Needs both FFTW plans, which fast_path checks before a run; `threads` has no effect on this
    // branch.
    fftwf_execute(backward ? p->fft_backward_plan : p->fft_forward_plan);
    return p->g;
  }
  if (passes->line_out) {
    execute_split_line_fft(backward ? passes->line_backward : passes->line_forward, threads);
    // The result is not in g here, so callers must read through the returned pointer.
    return passes->line_out;
  }
  execute_padded_fft(backward ? passes->backward : passes->forward, threads);
  return p->g;
}

}  // namespace vexa::detail::core
