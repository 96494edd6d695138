// Planning and releasing the FFT passes of single-precision plans.
#include "vexa/single_passes.hpp"

#include "util/memory.hpp"
#include "vexa/plan_threads.hpp"

namespace vexa::detail::core {

void make_single_passes(vexaf_plan *p) {
  if (p->passes || (p->d != 2 && p->d != 3) || !p->g) return;
  SinglePasses *passes = allocate<SinglePasses>(1);
  passes->forward = BasicPaddedFft<float>{};
  passes->backward = BasicPaddedFft<float>{};
  const bool forward = make_padded_fft(passes->forward, p->d, p->n, p->N, p->g, p->g, FFTW_FORWARD,
                                       p->fft_flags, false, PrunedPasses::outer, fft_pieces);
  const bool backward =
      make_padded_fft(passes->backward, p->d, p->n, p->N, p->g, p->g, FFTW_BACKWARD, p->fft_flags,
                      true, PrunedPasses::outer, fft_pieces);
  if (forward && backward) {
    p->passes = passes;
    return;
  }
  if (forward) destroy_padded_fft(passes->forward);
  if (backward) destroy_padded_fft(passes->backward);
  vexa_free(passes);
}

void destroy_single_passes(vexaf_plan *p) {
  SinglePasses *passes = static_cast<SinglePasses *>(p->passes);
  if (!passes) return;
  destroy_padded_fft(passes->forward);
  destroy_padded_fft(passes->backward);
  vexa_free(passes);
  p->passes = nullptr;
}

}  // namespace vexa::detail::core
