// Fast transform entry points.
#include "vexa.h"

extern "C" {

void vexa_trafo(vexa_plan *plan) { vexa_trafo_direct(plan); }

void vexa_adjoint(vexa_plan *plan) { vexa_adjoint_direct(plan); }

}  // extern "C"
