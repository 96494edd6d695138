// Per-call scratch for the window rows of one frequency: d*(2m+2) values,
// as many index contributions and d strides. Held on the stack for every
// practical size; only an absurdly wide window falls back to the heap.
#pragma once

#include <cstddef>

#include "util/scratch.hpp"
#include "vexa.h"

namespace vexa::detail::quib {

struct RowScratch {
  RowScratch(int d, int m)
      : w_(row_entries(d, m)),
        index_(row_entries(d, m) + static_cast<std::size_t>(d)),
        w(w_.data()),
        index(index_.data()),
        stride(index + row_entries(d, m)) {}

 private:
  static std::size_t row_entries(int d, int m) {
    return static_cast<std::size_t>(d) * static_cast<std::size_t>(2 * m + 2);
  }
  Scratch<double, 512> w_;
  Scratch<int, 1024> index_;

 public:
  double *w;
  int *index;
  int *stride;
};

}  // namespace vexa::detail::quib
