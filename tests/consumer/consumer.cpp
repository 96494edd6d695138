// Links an installed vexa through find_package and uses the C++ interface.
#include <cstdio>

#include "vexa.hpp"

int main() {
  vexa::Plan plan({8}, 1);
  plan.x()[0] = 0.0;
  for (int k = 0; k < 8; ++k) plan.f_hat()[k] = {static_cast<double>(k), 1.0};
  plan.trafo_direct();
  int major, minor, patch;
  vexa_get_version(&major, &minor, &patch);
  std::printf("consumer ok %d.%d.%d %.1f %.1f\n", major, minor, patch, plan.f()[0].real(),
              plan.f()[0].imag());
  return 0;
}
