// Typed allocation through vexa_malloc: byte counts are computed in size_t so
// that legal plans whose tables exceed 2^31 bytes get the whole block.
#pragma once

#include <cstddef>
#include <cstring>

#include "vexa.h"

namespace vexa::detail {

template <typename T>
T *allocate(std::size_t count) {
  return static_cast<T *>(vexa_malloc(count * sizeof(T)));
}

// The same, cleared. A zero-size request writes nothing (a hook may answer
// it with null).
template <typename T>
T *allocate_zeroed(std::size_t count) {
  T *p = allocate<T>(count);
  if (count > 0) std::memset(static_cast<void *>(p), 0, count * sizeof(T));
  return p;
}

// vexa_free, then forget the block: finalize routines clear every pointer
// they release, so that running them twice releases nothing twice.
template <typename T>
void release(T *&p) {
  vexa_free(p);
  p = nullptr;
}

}  // namespace vexa::detail
