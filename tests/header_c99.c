/* Compiled with -std=c99 -Wall -Werror -Wpedantic: the public header stays C99-clean. */
#include "vexa.h"

int vexa_header_c99_probe(void) {
  vexa_plan plan;
  matvec_plan_double real_header;
  (void)real_header;
  plan.flags = PRE_PHI_HUT | PRE_PSI | SORT_NODES;
  return (int)plan.flags;
}
