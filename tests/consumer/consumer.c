/* Links an installed vexa: exact sums at one node, and the version. */
#include <stdio.h>

#include "vexa.h"

int main(void) {
  vexa_plan plan;
  int major, minor, patch, k;
  vexa_get_version(&major, &minor, &patch);
  vexa_init_1d(&plan, 8, 1);
  plan.x[0] = 0.0;
  for (k = 0; k < 8; ++k) {
    plan.f_hat[k][0] = k;
    plan.f_hat[k][1] = 1.0;
  }
  vexa_trafo_direct(&plan);
  printf("consumer ok %d.%d.%d %.1f %.1f\n", major, minor, patch, plan.f[0][0], plan.f[0][1]);
  vexa_finalize(&plan);
  return 0;
}
