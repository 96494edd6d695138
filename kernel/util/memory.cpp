// Heap memory with replaceable hooks, and the fatal-exit path.
#include <cstdlib>

#include "vexa.h"

extern "C" {

void *(*vexa_malloc_hook)(size_t n) = nullptr;
void (*vexa_free_hook)(void *p) = nullptr;
void (*vexa_die_hook)(const char *message) = nullptr;

void *vexa_malloc(size_t n) {
  if (vexa_malloc_hook) return vexa_malloc_hook(n);
  // A zero-size request still yields a distinct block that vexa_free accepts.
  void *p = fftw_malloc(n == 0 ? 1 : n);
  if (p == nullptr) vexa_die("vexa_malloc: out of memory\n");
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
  if (vexa_die_hook) vexa_die_hook(s);
  std::exit(EXIT_FAILURE);
}

}  // extern "C"
