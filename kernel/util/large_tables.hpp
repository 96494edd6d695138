// Plan arrays of node size (nodes, samples, window tables, grids).
//
// The window step reads a node's coordinates, sample and table rows at
// scattered places of arrays of hundreds of megabytes; with 4 KB pages
// nearly every such read also misses the TLB. Blocks of several megabytes
// are therefore offered to the kernel for transparent huge pages (the whole
// 2 MB pages inside the block; an advice, contents and ownership are
// unchanged, and systems without it simply ignore it).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "util/cache_geometry.hpp"
#include "util/memory.hpp"

namespace vexa::detail {

inline void advise_huge_pages(void *block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge = huge_page_bytes;
  if (bytes < 2 * huge) return;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

template <typename T>
T *allocate_table(std::size_t count) {
  T *block = allocate<T>(count);
  advise_huge_pages(block, sizeof(T) * count);
  return block;
}

}  // namespace vexa::detail
