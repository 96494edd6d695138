// Heap memory with replaceable hooks, and the fatal-exit path.
#include <cstdlib>

#include "vexa.h"

extern "C" {

// Defined once per library: the copies of the engine built for other
// instruction-set levels leave them out and read these.
#if !defined(VEXA_LEVEL_COPY)
void *(*vexa_malloc_hook)(size_t n) = nullptr;
void (*vexa_free_hook)(void *p) = nullptr;
void (*vexa_die_hook)(const char *message) = nullptr;
#endif

void *vexa_malloc(size_t n) {
  // vexa_die does not return (the header says so to the compiler), so no
  // caller ever sees a null block for a non-zero size.
  constexpr const char *out_of_memory = "vexa_malloc: out of memory\n";
  if (vexa_malloc_hook) {
    // No caller checks for null: a hook that runs out of memory ends the
    // process like the default allocator. What a hook returns for a
    // zero-size request is its own business (nobody writes to that block).
    void *p = vexa_malloc_hook(n);
    if (p == nullptr && n != 0) vexa_die(out_of_memory);
    return p;
  }
  // A zero-size request still yields a distinct block that vexa_free accepts.
  void *p = fftw_malloc(n == 0 ? 1 : n);
  if (p == nullptr) vexa_die(out_of_memory);
  return p;
}

void vexa_free(void *p) {
  if (p == nullptr) return;
  if (vexa_free_hook)
    vexa_free_hook(p);
  else
    fftw_free(p);
}

void vexa_die(const char *s) {
  // A hook that wants to keep the process alive leaves by a long jump or an
  // exception; one that returns ends it here.
  if (vexa_die_hook) vexa_die_hook(s);
  std::exit(EXIT_FAILURE);
}

}  // extern "C"
