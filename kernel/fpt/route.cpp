// Which algorithm answers a call of an execution routine (see runs_own).
#include "fpt/fpt.hpp"
#include "vexa.h"

namespace vexa::detail::fpt {

// Settles a call by elimination: false means it is already finished here, by doing nothing,
// zeroing the output or running the direct twin, so the caller must just return.
bool runs_own(Routine routine, fpt_transform_set set, int m, fftw_complex *x, fftw_complex *y,
              int k_end, unsigned int flags) {
  const bool transposed = routine == Routine::transposed || routine == Routine::transposed_direct;
  const bool direct = routine == Routine::trafo_direct || routine == Routine::transposed_direct;
  if (direct && (set->flags & FPT_WITHOUT_DIRECT)) return false;
  // For a fast routine the direct rows are not required here; the twin's own guard checks them
  // after a hand-over.
  if (!transform_ready(*set, m, k_end, direct)) {
    if (transposed)
      clear_unready_transposed(x, m, k_end, *set);
    else
      clear_unready(y, k_end, *set);
    return false;
  }
  if (direct) return true;
  // In a set without the fast algorithm, k_end = 4 stops here, while k_end = 3 still reaches the
  // direct twin.
  if (k_end > 3 && (set->flags & FPT_WITHOUT_FAST)) return false;
  if (k_end > 3 && cascade_plans_ready(*set)) return true;
  if (transposed)
    fpt_transposed_direct(set, m, x, y, k_end, flags);
  else
    fpt_trafo_direct(set, m, x, y, k_end, flags);
  return false;
}

}  // namespace vexa::detail::fpt
