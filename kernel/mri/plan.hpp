// What the two MRI operators share: their init over a core plan, the
// binding of the core plan's data pointers for one call, and the grid of the
// extra dimension.
#pragma once

#include <cstddef>
#include <cstring>

#include "util/memory.hpp"
#include "util/plan_operation.hpp"
#include "vexa.h"

namespace vexa::detail::mri {

// The init of both operators. The core plan has dimension core_d (2: the
// 2d1d plan, whose header shares the core plan's coefficients and keeps the
// times; 3: the 3d plan, whose header has coefficients of its own and whose
// times are the core's third node coordinate) and K intervals of a
// PRE_LIN_PSI table (0: vexa_m2K(m)). field_map, times and the core plan's
// nodes start at 0, so that an operator run before the caller fills them
// sees defined values.
template <class Plan, void (*Trafo)(Plan *), void (*Adjoint)(Plan *)>
void init_plan(Plan *plan, int core_d, const int *N, int M, const int *n, int m, int K,
               double sigma, unsigned int flags, unsigned int fft_flags) {
  vexa_plan *core = &plan->core_plan;
  vexa_init_lin(core, core_d, N, M, n, m, K, flags, fft_flags);
  plan->N_extra = N[2];
  plan->sigma_extra = sigma;
  plan->N_total = N[0] * N[1];
  plan->M_total = core->M_total;
  plan->f = core->f;
  const std::size_t coefficients = static_cast<std::size_t>(plan->N_total);
  const std::size_t samples = static_cast<std::size_t>(plan->M_total);
  const bool two_d = core_d == 2;
  plan->f_hat = two_d ? core->f_hat : allocate<fftw_complex>(coefficients);
  plan->times = two_d ? allocate_zeroed<double>(samples) : nullptr;
  plan->field_map = allocate_zeroed<double>(coefficients);
  if (core->x != nullptr && M > 0)
    std::memset(core->x, 0, static_cast<std::size_t>(core_d) * samples * sizeof(double));
  plan->trafo_op = &plan_operation<Plan, Trafo>;
  plan->adjoint_op = &plan_operation<Plan, Adjoint>;
}

// Points the core plan's f and f_hat at the arrays of one call and puts the
// plan's own back when the call ends: an operator changes nothing in its
// plan but its output (a solver may have exchanged the header's arrays for
// its own around the call).
class CoreArrays {
 public:
  CoreArrays(vexa_plan *core, fftw_complex *f, fftw_complex *f_hat)
      : core_(core), f_(core->f), f_hat_(core->f_hat) {
    core->f = f;
    core->f_hat = f_hat;
  }
  ~CoreArrays() {
    core_->f = f_;
    core_->f_hat = f_hat_;
  }
  CoreArrays(const CoreArrays &) = delete;
  CoreArrays &operator=(const CoreArrays &) = delete;

 private:
  vexa_plan *core_;
  fftw_complex *f_, *f_hat_;
};

// The grid points l of the extra dimension that an operator visits.
struct ExtraRange {
  int low, high;  // inclusive
};

// 2d1d: l = -N_extra/2 ... N_extra/2, one more than N_extra for even N_extra,
// so that the window of every time |t| < 1/2 - m/N_extra lies inside.
inline ExtraRange time_grid(int N_extra) {
  return {-(N_extra / 2), N_extra / 2};
}

// 3d: the core plan's frequencies of its third dimension.
inline ExtraRange frequency_grid(int N_extra) {
  return {-(N_extra / 2), N_extra - 1 - N_extra / 2};
}

}  // namespace vexa::detail::mri
