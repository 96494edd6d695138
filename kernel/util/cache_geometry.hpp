// The memory geometry the hot loops are laid out for. These are the values of
// every current x86-64 core; on a machine where they differ the code stays
// correct and only the layout choices lose some of their effect.
#pragma once

#include <cstddef>

namespace vexa::detail {

// Bytes of one cache line, the unit of every prefetch and of the line strides.
inline constexpr std::size_t cache_line_bytes = 64;
// Sets of the first-level data cache: addresses cache_line_bytes * l1_sets
// (4 KB) apart compete for the same set.
inline constexpr std::size_t l1_sets = 64;
// Bytes of one transparent huge page.
inline constexpr std::size_t huge_page_bytes = std::size_t(1) << 21;
// Bytes of one interleaved complex grid value.
inline constexpr std::size_t complex_bytes = 2 * sizeof(double);

}  // namespace vexa::detail
