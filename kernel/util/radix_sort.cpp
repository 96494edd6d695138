// Radix sorts of (key, value) int pairs by key, 9-bit digits (512 buckets).
// Both are stable and use only a counter array on the stack; the caller
// supplies a scratch array as large as the input.
#include <cstring>

#include "vexa.h"

namespace {

constexpr int digit_bits = 9;
constexpr int buckets = 1 << digit_bits;
constexpr unsigned digit_mask = buckets - 1;
// Buckets up to this size are finished by insertion sort in the MSD variant.
constexpr int insertion_limit = 256;

inline unsigned digit(const int *pair, int shift) {
  return (static_cast<unsigned>(pair[0]) >> shift) & digit_mask;
}

// One stable counting pass from src to dst on the digit at `shift`; fills
// `start` with the first position of every bucket.
void scatter_by_digit(int n, const int *src, int *dst, int shift, int *start) {
  int count[buckets] = {};
  for (int i = 0; i < n; ++i) ++count[digit(src + 2 * i, shift)];
  int position = 0;
  for (int b = 0; b < buckets; ++b) {
    start[b] = position;
    position += count[b];
  }
  int next[buckets];
  std::memcpy(next, start, sizeof next);
  for (int i = 0; i < n; ++i) {
    const int at = next[digit(src + 2 * i, shift)]++;
    dst[2 * at] = src[2 * i];
    dst[2 * at + 1] = src[2 * i + 1];
  }
}

// Stable insertion sort of n pairs on the whole key.
void insertion_sort(int n, int *keys) {
  for (int i = 1; i < n; ++i) {
    const int key = keys[2 * i], value = keys[2 * i + 1];
    int j = i;
    for (; j > 0 && keys[2 * (j - 1)] > key; --j) {
      keys[2 * j] = keys[2 * (j - 1)];
      keys[2 * j + 1] = keys[2 * (j - 1) + 1];
    }
    keys[2 * j] = key;
    keys[2 * j + 1] = value;
  }
}

}  // namespace

extern "C" {

// Least significant digit first: floor(r/9) + 1 passes, alternating between
// keys and tmp; the result ends in keys.
void vexa_sort_node_indices_radix_lsdf(int n, int *keys, int *tmp, int r) {
  if (n <= 0) return;
  int *src = keys, *dst = tmp;
  int start[buckets];
  for (int shift = 0; r - shift >= 0; shift += digit_bits) {
    scatter_by_digit(n, src, dst, shift, start);
    int *swap = src;
    src = dst;
    dst = swap;
  }
  if (src != keys) std::memcpy(keys, src, sizeof(int) * 2 * static_cast<size_t>(n));
}

// Most significant digit first on bits r-8 ... r, then every bucket is
// finished on the lower bits. Within a bucket all bits above the digit agree,
// so when r-8 falls below bit 0 the digit is taken from bit 0 upwards: its
// extra high bits are equal across the bucket and the pass still sorts it.
void vexa_sort_node_indices_radix_msdf(int n, int *keys, int *tmp, int r) {
  if (n <= 0) return;
  const int shift = r - 8 > 0 ? r - 8 : 0;
  int start[buckets];
  scatter_by_digit(n, keys, tmp, shift, start);
  std::memcpy(keys, tmp, sizeof(int) * 2 * static_cast<size_t>(n));
  if (r - digit_bits < 0) return;
  for (int b = 0; b < buckets; ++b) {
    const int end = b + 1 < buckets ? start[b + 1] : n;
    const int size = end - start[b];
    int *part = keys + 2 * static_cast<size_t>(start[b]);
    if (size > insertion_limit)
      vexa_sort_node_indices_radix_msdf(size, part, tmp + 2 * static_cast<size_t>(start[b]),
                                        r - digit_bits);
    else if (size > 1)
      insertion_sort(size, part);
  }
}

}  // extern "C"
