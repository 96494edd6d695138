// Short-lived scratch of one call: an array whose length depends on d and m.
// It lives on the stack up to Inline elements; only plans with unusually
// long window rows take one block from vexa_malloc for the call.
#pragma once

#include <cstddef>

#include "util/memory.hpp"
#include "vexa.h"

namespace vexa::detail {

template <typename T, std::size_t Inline = 1024>
class Scratch {
 public:
  explicit Scratch(std::size_t count) : data_(count <= Inline ? local_ : allocate<T>(count)) {}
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

// A block of one call on the heap, of node or grid size: none (null) for a
// count of 0, released when the call leaves.
template <typename T>
class RunBlock {
 public:
  explicit RunBlock(std::size_t count) : data_(count ? allocate<T>(count) : nullptr) {}
  ~RunBlock() { vexa_free(data_); }
  RunBlock(const RunBlock &) = delete;
  RunBlock &operator=(const RunBlock &) = delete;

  T *data() const { return data_; }

 private:
  T *data_;
};

}  // namespace vexa::detail
