// Fast arbitrary-frequency transform and its adjoint:
//   trafo    spread f_hat onto the frequency grid F, evaluate F's polynomial
//            at the nodes x/sigma with the inner core plan, deconvolve at the
//            nodes;
//   adjoint  the same steps transposed in reverse order.
// A plan the fast path cannot serve (see fast_path_usable) gets the exact
// sums instead.
#include <cstddef>

#include "quib/grid.hpp"
#include "quib/window.hpp"
#include "util/complex.hpp"
#include "vexa.h"

namespace {

namespace quib = vexa::detail::quib;
using vexa::detail::complex;

// f[j] *= the node's deconvolution factor, from the table when it has been
// made and on the spot otherwise.
void deconvolve_nodes(quib_plan *p) {
  complex *f = vexa::detail::as_complex(p->f);
  const bool table = (p->flags & PRE_PHI_HUT) && p->deconv_factors != nullptr;
  for (int j = 0; j < p->M_total; ++j)
    f[j] *= table ? p->deconv_factors[j] : quib::node_deconv_product(p, j);
}

}  // namespace

extern "C" {

void quib_trafo(quib_plan *plan) {
  if (!quib::fast_path_usable(plan)) {
    quib_trafo_direct(plan);
    return;
  }
  quib::spread_frequencies(plan);
  quib::on_scaled_nodes(plan, vexa_trafo);
  deconvolve_nodes(plan);
}

void quib_adjoint(quib_plan *plan) {
  if (!quib::fast_path_usable(plan)) {
    quib_adjoint_direct(plan);
    return;
  }
  // The samples are scaled in place and left so.
  deconvolve_nodes(plan);
  quib::on_scaled_nodes(plan, vexa_adjoint);
  quib::gather_frequencies(plan);
}

}  // extern "C"
