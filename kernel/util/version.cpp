// Version, thread-count and timing queries.
#include <ctime>

#include "vexa.h"

extern "C" {

// Once per library, like the hooks (see memory.cpp).
#if !defined(VEXA_LEVEL_COPY)
const double KSQRTPII = 0.5641895835477563;
#endif

void vexa_get_version(int *major, int *minor, int *patch) {
  *major = VEXA_VERSION_MAJOR;
  *minor = VEXA_VERSION_MINOR;
  *patch = VEXA_VERSION_PATCH;
}

int vexa_get_num_threads(void) {
  return 1;
}

double vexa_clock_gettime_seconds(void) {
  struct timespec now;
  if (clock_gettime(0, &now) != 0) return 0.0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Tick counts at a fixed rate of 3 189 837 907 ticks per second.
double vexa_elapsed_seconds(uint64_t t1, uint64_t t0) {
  return (static_cast<double>(t1) - static_cast<double>(t0)) * 3.1349555342781876e-10;
}

}  // extern "C"
