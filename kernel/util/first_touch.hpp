// Resident grids from the start.
//
// A plan's FFT grids are large fresh blocks: until something writes to
// them, none of their pages exists, and the first transform pays a page
// fault (and the kernel's zeroing of the page) for every 4 KB or 2 MB page
// it reaches, about a third of a small-window run in two dimensions. One
// write per page at init moves that cost out of the first transform, so
// that the first run is as fast as the second.
//
// The values are not kept: every run writes the whole grid it later reads
// (the deconvolution fills the padding with zeros, the FFT and the
// transposed window step overwrite their output), so writing one zero per
// page changes nothing the transforms compute.
#pragma once

#include <cstddef>

namespace vexa::detail {

// Writes one zero per page of `count` elements of T at `block` (null: none).
template <typename T>
void touch_pages(T *block, std::size_t count) {
  if (block == nullptr || count == 0) return;
  constexpr std::size_t page = 4096;
  unsigned char *bytes = reinterpret_cast<unsigned char *>(block);
  const std::size_t size = count * sizeof(T);
  // volatile: the stores are the point, even though nobody reads them.
  for (std::size_t offset = 0; offset < size; offset += page)
    static_cast<volatile unsigned char *>(bytes)[offset] = 0;
  static_cast<volatile unsigned char *>(bytes)[size - 1] = 0;
}

// Both grids of a gridding plan (grid_a and grid_b, n_total elements each;
// one block when the FFT is in place, none without FFT plans).
template <typename Plan>
void touch_grids(Plan *p) {
  if (p == nullptr || p->n_total <= 0) return;
  const std::size_t count = static_cast<std::size_t>(p->n_total);
  touch_pages(p->grid_a, count);
  if (p->grid_b != p->grid_a) touch_pages(p->grid_b, count);
}

}  // namespace vexa::detail
