// Typed allocation through vexa_malloc: byte counts are computed in size_t so
// that legal plans whose tables exceed 2^31 bytes get the whole block.
#pragma once

#include <cstddef>

#include "vexa.h"

namespace vexa::detail {

template <typename T>
T *allocate(std::size_t count) {
  return static_cast<T *>(vexa_malloc(count * sizeof(T)));
}

}  // namespace vexa::detail
