// Keys of the grid-cell order. The first support point of node j in
// dimension t is floor(n_t x_t - m) wrapped into [0, n_t); the key is its
// row-major linear index, so it is below n_total and needs
// ceil(log2 n_total) bits.
//
// The sort is stable (equal keys keep the nodes' order) and reads the nodes
// twice, in sequence: the first pass counts them per bucket of the high key
// bits, the second writes every node's pair (and, when asked, its
// coordinates) to its bucket of the result; each bucket, a few thousand
// nodes, is then sorted on the low bits by counting while it sits in cache.
// Against least-significant-digit passes over all pairs followed by a gather
// of the coordinates in sorted order (a cache miss per node), this moves
// about half the bytes.
#include "vexa/node_order.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "util/dispatch.hpp"
#include "util/grid_cell.hpp"
#include "util/memory.hpp"
#include "util/scratch.hpp"
#include "util/thread_pool.hpp"
#include "vexa/plan_threads.hpp"

namespace vexa::detail {

namespace {

// Nodes whose keys are computed together (on the stack).
constexpr int key_block = 64;
// Nodes below which a block of the threaded sort is not worth a task.
constexpr int nodes_per_block = 1 << 16;
// Buckets of the first pass, at most 2^high_bits_most: few enough that the
// scatter writes to a thousand open cache lines (more cost more than the
// in-bucket passes they save: 512 buckets beat 1024 by 1.3-1.5 times in
// one to three dimensions, 10^6 nodes), many enough that a bucket of a
// million uniform nodes stays in cache.
constexpr int high_bits_most = 9;
// Nodes by which the bucket pass requests the lines it will write next,
// for records of two or more coordinates (their lines fill slowest: 11-13%
// less time for the sort in 64^3, none to 8% in 512^2; with one coordinate
// the requests cost more than they save).
constexpr std::size_t write_ahead = 8;
// Digits of the in-bucket counting passes, at most this many bits each: one
// pass for keys of up to 22 bits (the counters of a 13-bit digit outnumber
// a bucket's nodes, and still cost less than a second pass: 5-10% less time
// for the sort of 10^6 nodes in 64^3 and of 2^21 in 2^20).
constexpr int low_digit_most = 13;

struct KeyShape {
  int d;
  const int *n;
  int m;
  int coarse_bits;
  int blocks;  // cells of the last dimension in blocks of 2^coarse_bits
};

// The key of one node, for any coordinate (first_support reduces those
// outside the grid as the window steps do, and gives 0 for NaN and
// infinities).
int node_key(const double *xj, const KeyShape &s) {
  const int last = s.d - 1;
  int key = 0;
  for (int t = 0; t < last; ++t) {
    const int n = s.n[t];
    key = key * n + first_support(xj[t], n, s.m);
  }
  const int n = s.n[last];
  return key * s.blocks + (first_support(xj[last], n, s.m) >> s.coarse_bits);
}

// Keys of `count` consecutive nodes. For n x - m inside (-n, n), which holds
// for every documented node, floor wraps into [0, n) with one conditional
// add of n (what first_support does there), in a loop without branches that
// the compiler vectorises; a block holding any other coordinate is redone
// node by node with the general formula.
template <int Dim>
void block_keys(const double *x, int count, const KeyShape &s, int *keys) {
  int cell[Dim][key_block];
  int irregular = 0;
  for (int t = 0; t < Dim; ++t) {
    const int n = s.n[t], m = s.m;
    int *first = cell[t];
    for (int b = 0; b < count; ++b) {
      const double v = n * x[b * Dim + t] - m;
      const bool inside = std::fabs(v) < n;
      irregular |= !inside;
      const int f = static_cast<int>(std::floor(inside ? v : 0.0));
      first[b] = f + ((f >> 31) & n);
    }
  }
  const int blocks = s.blocks, coarse_bits = s.coarse_bits;
  for (int b = 0; b < count; ++b) {
    int key = 0;
    for (int t = 0; t + 1 < Dim; ++t) key = key * s.n[t] + cell[t][b];
    keys[b] = key * blocks + (cell[Dim - 1][b] >> coarse_bits);
  }
  if (irregular)
    for (int b = 0; b < count; ++b) keys[b] = node_key(x + b * Dim, s);
}

void keys_of(const double *x, int count, const KeyShape &s, int *keys) {
  switch (s.d) {
    case 1:
      block_keys<1>(x, count, s, keys);
      break;
    case 2:
      block_keys<2>(x, count, s, keys);
      break;
    case 3:
      block_keys<3>(x, count, s, keys);
      break;
    default:
      for (int b = 0; b < count; ++b) keys[b] = node_key(x + static_cast<std::size_t>(b) * s.d, s);
  }
}

// Pairs and, with Copy > 0 (Copy < 0: `width` doubles), coordinates of
// nodes, as arrays side by side.
template <int Copy>
struct Records {
  int *pairs;
  double *nodes;  // null when Copy == 0
  std::size_t width;

  std::size_t doubles() const { return Copy >= 0 ? static_cast<std::size_t>(Copy) : width; }
  void move(std::size_t to, const Records &from, std::size_t at) const {
    pairs[2 * to] = from.pairs[2 * at];
    pairs[2 * to + 1] = from.pairs[2 * at + 1];
    if constexpr (Copy != 0) {
      const std::size_t w = doubles();
      for (std::size_t t = 0; t < w; ++t) nodes[to * w + t] = from.nodes[at * w + t];
    }
  }
  Records shifted(std::size_t by) const {
    return {pairs + 2 * by, Copy != 0 ? nodes + by * doubles() : nullptr, width};
  }
};

// Stable counting sort of `size` records on key bits [shift, shift + bits)
// from src to dst (all higher key bits agree within a bucket).
template <int Copy>
void counting_pass(const Records<Copy> &src, const Records<Copy> &dst, int size, int shift,
                   int bits) {
  int next[1 << low_digit_most];
  const int digits = 1 << bits;
  const unsigned mask = static_cast<unsigned>(digits - 1);
  std::memset(next, 0, sizeof(int) * static_cast<std::size_t>(digits));
  const auto digit = [&](int i) {
    return (static_cast<unsigned>(src.pairs[2 * i]) >> shift) & mask;
  };
  for (int i = 0; i < size; ++i) ++next[digit(i)];
  int position = 0;
  for (int b = 0; b < digits; ++b) {
    const int c = next[b];
    next[b] = position;
    position += c;
  }
  for (int i = 0; i < size; ++i)
    dst.move(static_cast<std::size_t>(next[digit(i)]++), src, static_cast<std::size_t>(i));
}

// With threads, the nodes in blocks: every block counts its nodes per
// bucket, the blocks' places in a bucket follow in block order, and every
// block writes its nodes there; the buckets are then finished one per task.
// A stable sort has one result, so the blocks and threads change nothing
// in it.
template <int Copy>
void sort_nodes(const double *x, int M, const KeyShape &s, int key_bits, const Records<Copy> &out,
                int threads) {
  const int high_bits = key_bits < high_bits_most ? key_bits : high_bits_most;
  const int low_bits = key_bits - high_bits;
  const int buckets = 1 << high_bits;
  const std::size_t d = static_cast<std::size_t>(s.d);
  const int blocks = threads <= 1 ? 1 : std::max(1, std::min(4 * threads, M / nodes_per_block));
  if (blocks == 1) threads = 1;
  const auto block_start = [&](int b) {
    return static_cast<int>(static_cast<long long>(M) * b / blocks);
  };
  // counts[b * buckets + bucket]: the nodes of block b in the bucket, then
  // the block's next place in it.
  RunBlock<int> counts(static_cast<std::size_t>(blocks) * buckets);
  run_tasks(blocks, threads, [&](int b, int) {
    int keys[key_block];
    int *count = counts.data() + static_cast<std::size_t>(b) * buckets;
    std::fill(count, count + buckets, 0);
    for (int j0 = block_start(b); j0 < block_start(b + 1); j0 += key_block) {
      const int n = std::min(key_block, block_start(b + 1) - j0);
      keys_of(x + static_cast<std::size_t>(j0) * d, n, s, keys);
      for (int i = 0; i < n; ++i) ++count[keys[i] >> low_bits];
    }
  });
  int start[(1 << high_bits_most) + 1];
  int largest = 0, at = 0;
  for (int bucket = 0; bucket < buckets; ++bucket) {
    start[bucket] = at;
    for (int b = 0; b < blocks; ++b) {
      int &count = counts.data()[static_cast<std::size_t>(b) * buckets + bucket];
      const int size = count;
      count = at;
      at += size;
    }
    largest = std::max(largest, at - start[bucket]);
  }
  start[buckets] = at;

  const std::size_t nodes_count = static_cast<std::size_t>(M);
  run_tasks(blocks, threads, [&](int b, int) {
    int keys[key_block];
    int *next = counts.data() + static_cast<std::size_t>(b) * buckets;
    for (int j0 = block_start(b); j0 < block_start(b + 1); j0 += key_block) {
      const int count = std::min(key_block, block_start(b + 1) - j0);
      const double *xb = x + static_cast<std::size_t>(j0) * d;
      keys_of(xb, count, s, keys);
      for (int i = 0; i < count; ++i) {
        const std::size_t place = static_cast<std::size_t>(next[keys[i] >> low_bits]++);
        if constexpr (Copy != 0 && Copy != 1) {
          if (place + write_ahead < nodes_count) {
            __builtin_prefetch(out.pairs + 2 * (place + write_ahead), 1);
            __builtin_prefetch(out.nodes + (place + write_ahead) * out.doubles(), 1);
          }
        }
        out.pairs[2 * place] = keys[i];
        out.pairs[2 * place + 1] = j0 + i;
        if constexpr (Copy != 0) {
          const std::size_t w = out.doubles();
          for (std::size_t t = 0; t < w; ++t) out.nodes[place * w + t] = xb[i * d + t];
        }
      }
    }
  });
  if (low_bits == 0 || largest < 2) return;

  // Each bucket through one or two scratch copies and back, on digits of
  // equal width; scratch per thread.
  const int digits = (low_bits + low_digit_most - 1) / low_digit_most;
  const int width = (low_bits + digits - 1) / digits;
  const std::size_t copies = digits > 1 ? 2 : 1;
  const std::size_t room = static_cast<std::size_t>(largest);
  const std::size_t w = out.doubles();
  const int slots = std::max(1, std::min(threads, buckets));
  RunBlock<int> pairs(2 * room * copies * static_cast<std::size_t>(slots));
  RunBlock<double> nodes(Copy != 0 ? w * room * copies * static_cast<std::size_t>(slots) : 0);
  run_tasks(buckets, slots, [&](int bucket, int slot) {
    const int size = start[bucket + 1] - start[bucket];
    if (size < 2) return;
    int *slot_pairs = pairs.data() + 2 * room * copies * static_cast<std::size_t>(slot);
    double *slot_nodes =
        Copy != 0 ? nodes.data() + w * room * copies * static_cast<std::size_t>(slot) : nullptr;
    const Records<Copy> scratch[2] = {
        {slot_pairs, slot_nodes, out.width},
        {slot_pairs + 2 * room, Copy != 0 ? slot_nodes + w * room : nullptr, out.width}};
    const Records<Copy> target = out.shifted(static_cast<std::size_t>(start[bucket]));
    const std::size_t n = static_cast<std::size_t>(size);
    std::memcpy(scratch[0].pairs, target.pairs, sizeof(int) * 2 * n);
    if constexpr (Copy != 0) std::memcpy(scratch[0].nodes, target.nodes, sizeof(double) * w * n);
    for (int digit = 0; digit < digits; ++digit) {
      const Records<Copy> &src = scratch[digit % 2];
      const Records<Copy> &dst = digit + 1 == digits ? target : scratch[(digit + 1) % 2];
      const int bits = low_bits - digit * width < width ? low_bits - digit * width : width;
      counting_pass(src, dst, size, digit * width, bits);
    }
  });
}

}  // namespace

void sort_plan_nodes(vexa_plan *p) {
  sort_plan_nodes(p, 0, nullptr);
}

void sort_plan_nodes(vexa_plan *p, int coarse_bits) {
  sort_plan_nodes(p, coarse_bits, nullptr);
}

void sort_plan_nodes(vexa_plan *p, int coarse_bits, double *nodes) {
  sort_node_order(p, coarse_bits, p->sorted_index, nodes, core::plan_threads(p));
}

void sort_node_order(const vexa_plan *p, int coarse_bits, int *pairs, double *nodes, int threads) {
  const int d = p->d;
  const int M = p->M_total;
  if (d < 1 || M < 1) return;
  // The last dimension in blocks of 2^coarse_bits cells (none straddles two
  // lines of the grid).
  const int last = d - 1;
  const KeyShape shape{d, p->n, p->m, coarse_bits, ((p->n[last] - 1) >> coarse_bits) + 1};
  double keys = static_cast<double>(shape.blocks);
  for (int t = 0; t < last; ++t) keys *= p->n[t];
  const int key_bits = static_cast<int>(std::ceil(std::log2(keys)));
  const std::size_t width = static_cast<std::size_t>(d);
  if (!nodes) {
    sort_nodes<0>(p->x, M, shape, key_bits, Records<0>{pairs, nullptr, width}, threads);
    return;
  }
  with_constant<1, 3>(
      d,
      [&](auto copy) {
        constexpr int Copy = decltype(copy)::value;
        sort_nodes<Copy>(p->x, M, shape, key_bits, Records<Copy>{pairs, nodes, width}, threads);
      },
      [&] {
        sort_nodes<-1>(p->x, M, shape, key_bits, Records<-1>{pairs, nodes, width}, threads);
      });
}

int sort_bucket_passes(int key_bits) {
  const int low_bits = key_bits - high_bits_most;
  return low_bits > 0 ? (low_bits + low_digit_most - 1) / low_digit_most : 0;
}

}  // namespace vexa::detail
