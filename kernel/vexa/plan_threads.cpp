// vexa_set_threads / vexa_get_threads, and the record they keep.
#include "vexa/plan_threads.hpp"

#include "util/memory.hpp"
#include "vexa/tolerance_window.hpp"

namespace vexa::detail::core {

namespace {

// Grid points below which one more thread does not pay for waking it.
constexpr double grid_points_per_thread = 1 << 15;

// Clears the four has_ flags first, so that an early return leaves a record that the lookups and
// the release read as holding no FFT. A one-dimensional plan can get only the line FFTs, a two- or
// three-dimensional one only the padded FFTs.
void make_threaded_ffts(vexa_plan *p, PlanThreads &threads) {
  threads.has_forward = threads.has_backward = false;
  threads.forward = PaddedFft{};
  threads.backward = PaddedFft{};
  threads.has_line_forward = threads.has_line_backward = false;
  threads.line_forward = SplitLineFft{};
  threads.line_backward = SplitLineFft{};
  // The size test asks for at least two threads' worth of points: 2 * 32768 = 65536. The grids
  // must differ because the line FFT works in grid_b and delivers into grid_a.
  if (p->d == 1 && p->grid_a && p->grid_b && p->grid_a != p->grid_b && p->fft_forward_plan &&
      p->fft_backward_plan && p->n_total >= 2 * grid_points_per_thread) {
    threads.has_line_forward = make_split_line_fft(threads.line_forward, p->n[0], p->grid_b,
                                                   p->grid_a, FFTW_FORWARD, p->fft_flags);
    threads.has_line_backward = make_split_line_fft(threads.line_backward, p->n[0], p->grid_b,
                                                    p->grid_a, FFTW_BACKWARD, p->fft_flags);
    return;
  }
  // A grid too small for a second thread keeps FFTW's plans.
  if ((p->d != 2 && p->d != 3) || !p->grid_a || !p->grid_b || !p->fft_forward_plan ||
      !p->fft_backward_plan || p->n_total < 2 * grid_points_per_thread)
    return;
  threads.has_forward =
      make_padded_fft(threads.forward, p->d, p->n, p->N, p->grid_a, p->grid_b, FFTW_FORWARD,
                      p->fft_flags, false, PrunedPasses::outer, fft_pieces);
  threads.has_backward =
      make_padded_fft(threads.backward, p->d, p->n, p->N, p->grid_b, p->grid_a, FFTW_BACKWARD,
                      p->fft_flags, true, PrunedPasses::outer, fft_pieces);
}

}  // namespace

// The has_ flags choose what is destroyed; an FFT whose flag is false was never made. Pointers
// handed out by threaded_fft and threaded_line_fft point into this record and dangle afterwards.
void release_plan_threads(vexa_plan *p) {
  PlanThreads *threads = static_cast<PlanThreads *>(p->threads);
  if (!threads) return;
  if (threads->has_forward) destroy_padded_fft(threads->forward);
  if (threads->has_backward) destroy_padded_fft(threads->backward);
  if (threads->has_line_forward) destroy_split_line_fft(threads->line_forward);
  if (threads->has_line_backward) destroy_split_line_fft(threads->line_backward);
  vexa_free(threads);
  p->threads = nullptr;
}

const PaddedFft *threaded_fft(const vexa_plan *p, bool transposed) {
  const PlanThreads *threads = static_cast<const PlanThreads *>(p->threads);
  if (!threads || !(transposed ? threads->has_backward : threads->has_forward)) return nullptr;
  const PaddedFft &fft = transposed ? threads->backward : threads->forward;
  return fits_plan(fft, p, transposed) ? &fft : nullptr;
}

const SplitLineFft *threaded_line_fft(const vexa_plan *p, bool backward) {
  const PlanThreads *threads = static_cast<const PlanThreads *>(p->threads);
  if (!threads || !(backward ? threads->has_line_backward : threads->has_line_forward))
    return nullptr;
  const SplitLineFft &fft = backward ? threads->line_backward : threads->line_forward;
  // The FFT is bound to the grid pointers and length it was planned with, so a plan whose grids
  // were exchanged since then gets null. Both directions read grid_b and write grid_a.
  const bool fits = p->d == 1 && fft.in == p->grid_b && fft.out == p->grid_a && fft.n == p->n[0];
  return fits ? &fft : nullptr;
}

// With a count of 8, 100000 points are worth 100000 / 32768 = 3.05, hence 3 threads; with a count
// of 2 the result is 2. A plan given no threads gets 0, not 1.
int threads_for_grid(const vexa_plan *p, double points) {
  const int threads = plan_threads(p);
  const double worth = points / grid_points_per_thread;
  // Compared as doubles before the cast, so that the cast below only sees values smaller than the
  // count.
  if (worth >= threads) return threads;
  return worth < 1.0 ? 1 : static_cast<int>(worth);
}

}  // namespace vexa::detail::core

extern "C" {

void vexa_set_threads(vexa_plan *plan, int threads) {
  using vexa::detail::core::PlanThreads;
  if (!plan) return;
  if (threads <= 0) {
    vexa::detail::core::release_plan_threads(plan);
    return;
  }
  // The FFTs are made once, by the first positive count; a later one only replaces the number, as
  // the pieces do not depend on it. To plan them anew for changed grids, set 0 first, which drops
  // the record.
  if (!plan->threads) {
    PlanThreads *record = vexa::detail::allocate<PlanThreads>(1);
    vexa::detail::core::make_threaded_ffts(plan, *record);
    plan->threads = record;
  }
  static_cast<PlanThreads *>(plan->threads)->count = threads;
}

// Returns 1 for a null plan and for one given no threads, so the result does not tell these from a
// plan set to 1.
int vexa_get_threads(const vexa_plan *plan) {
  const int count = plan ? vexa::detail::core::plan_threads(plan) : 0;
  return count > 0 ? count : 1;
}

}  // extern "C"
