// Internal entry points of the fast transform.
#pragma once

#include "vexa.h"

namespace vexa::detail {

// The d-dimensional pipeline (step D, FFT, window step visited point by
// point) for a plan whose window fits, whatever its dimension. vexa_trafo
// and vexa_adjoint use it for d >= 4.
void trafo_general(vexa_plan *plan);
void adjoint_general(vexa_plan *plan);

}  // namespace vexa::detail
