// Per-call scratch of the real-grid transforms: a few arrays whose length
// depends on d and m. They live on the stack; only plans with an unusually
// long window row (d * (2m+2) beyond the inline capacity) take one block from
// vexa_malloc per call.
#pragma once

#include <cstddef>

#include "util/memory.hpp"
#include "vexa.h"

namespace vexa::detail::realgrid {

template <typename T, std::size_t Inline = 1024>
class Scratch {
 public:
  explicit Scratch(std::size_t count)
      : data_(count <= Inline ? local_ : allocate<T>(count)) {}
  ~Scratch() {
    if (data_ != local_) vexa_free(data_);
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  T *data() { return data_; }
  T &operator[](std::size_t i) { return data_[i]; }

 private:
  T local_[Inline];
  T *data_;
};

}  // namespace vexa::detail::realgrid
