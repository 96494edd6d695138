// vexaf_trafo_direct / vexaf_adjoint_direct: the double plan's exact sums
// over a float plan's data widened to double, rounded to float once. The
// double record carries only what the sums read.
#include <cstddef>

#include "util/memory.hpp"
#include "vexa.h"

namespace {

template <bool Adjoint>
void widened_sums(vexaf_plan *p) {
  const std::size_t coordinates =
      static_cast<std::size_t>(p->d) * static_cast<std::size_t>(p->M_total);
  const std::size_t M = static_cast<std::size_t>(p->M_total);
  const std::size_t N = static_cast<std::size_t>(p->N_total);
  // Value initialisation leaves every field not set below null or zero. N is borrowed from the
  // float plan, which is why only the three arrays allocated here are freed at the end.
  vexa_plan wide{};
  wide.d = p->d;
  wide.N = p->N;
  wide.M_total = p->M_total;
  wide.N_total = p->N_total;
  wide.x = vexa::detail::allocate<double>(coordinates);
  wide.f_hat = vexa::detail::allocate<fftw_complex>(N);
  wide.f = vexa::detail::allocate<fftw_complex>(M);
  // The flag selects which node array is read: x_double is copied as it is, x is widened without
  // rounding.
  for (std::size_t i = 0; i < coordinates; ++i)
    wide.x[i] = p->flags & VEXAF_DOUBLE_NODES ? p->x_double[i] : p->x[i];
  const fftwf_complex *in = Adjoint ? p->f : p->f_hat;
  fftw_complex *wide_in = Adjoint ? wide.f : wide.f_hat;
  // Only the input of the chosen direction is copied: M samples for the adjoint, N coefficients
  // for the forward sum.
  for (std::size_t i = 0, n = Adjoint ? M : N; i < n; ++i)
    for (int c = 0; c < 2; ++c) wide_in[i][c] = in[i][c];
  if (Adjoint)
    vexa_adjoint_direct(&wide);
  else
    vexa_trafo_direct(&wide);
  fftwf_complex *out = Adjoint ? p->f_hat : p->f;
  const fftw_complex *wide_out = Adjoint ? wide.f_hat : wide.f;
  // The lengths swap roles here, and this cast is the only rounding to float.
  for (std::size_t i = 0, n = Adjoint ? N : M; i < n; ++i)
    for (int c = 0; c < 2; ++c) out[i][c] = static_cast<float>(wide_out[i][c]);
  vexa_free(wide.f);
  vexa_free(wide.f_hat);
  vexa_free(wide.x);
}

}  // namespace

extern "C" {

void vexaf_trafo_direct(vexaf_plan *plan) {
  widened_sums<false>(plan);
}

void vexaf_adjoint_direct(vexaf_plan *plan) {
  widened_sums<true>(plan);
}

}  // extern "C"
