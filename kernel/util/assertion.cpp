// Report of a programming error: one line on standard error, then abort.
#include <cstdio>
#include <cstdlib>

#include "vexa.h"

extern "C" void vexa_assertion_failed(const char *condition, int line, const char *file) {
  std::fflush(stdout);
  std::fprintf(stderr, "vexa: %s:%d: assertion failed: %s\n", file, line, condition);
  std::abort();
}
