// Per-call scratch for the window rows of one frequency: d*(2m+2) values,
// as many index contributions and d strides. Held on the stack for every
// practical size; only an absurdly wide window falls back to the heap.
#pragma once

#include <cstddef>

#include "util/memory.hpp"
#include "vexa.h"

namespace vexa::detail {

class RowScratch {
 public:
  RowScratch(int d, int m) {
    const std::size_t entries = static_cast<std::size_t>(d) * static_cast<std::size_t>(2 * m + 2);
    if (entries <= inline_entries) {
      w = w_inline_;
      index = index_inline_;
      stride = stride_inline_;
    } else {
      w = heap_w_ = allocate<double>(entries);
      index = heap_index_ = allocate<int>(entries + static_cast<std::size_t>(d));
      stride = index + entries;
    }
  }
  ~RowScratch() {
    vexa_free(heap_w_);
    vexa_free(heap_index_);
  }
  RowScratch(const RowScratch &) = delete;
  RowScratch &operator=(const RowScratch &) = delete;

  double *w;
  int *index;
  int *stride;

 private:
  static constexpr std::size_t inline_entries = 512;
  double w_inline_[inline_entries];
  int index_inline_[inline_entries];
  int stride_inline_[inline_entries];
  double *heap_w_ = nullptr;
  int *heap_index_ = nullptr;
};

}  // namespace vexa::detail
