// Compiled as C++ with -Wall -Werror: the public headers are usable from C++.
#include "vexa.h"
#include "vexa.hpp"

int vexa_header_cxx_probe() {
  vexa_plan plan{};
  plan.flags = PRE_PHI_HUT | PRE_PSI | SORT_NODES;
  return static_cast<int>(plan.flags);
}
