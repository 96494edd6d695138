// Grid-cell order of the nodes (the plan's sorted_index).
#pragma once

#include "vexa.h"

namespace vexa::detail {

// Fills plan->sorted_index with the pairs (key_j, j), where key_j is the
// row-major grid index of the first support point of node j, and sorts them
// by key, stably (nodes of equal key in the order of their indices).
void sort_plan_nodes(vexa_plan *plan);

// The same on keys shifted right by `coarse_bits`: blocks of 2^coarse_bits
// consecutive cells (in the last dimension) share a key, in the order of
// their nodes, which saves a pass over the buckets where the full key needs
// one more.
void sort_plan_nodes(vexa_plan *plan, int coarse_bits);

// The same, and the nodes' coordinates in the sorted order written to
// `nodes` (M d doubles; null: none), in the same passes over the nodes.
void sort_plan_nodes(vexa_plan *plan, int coarse_bits, double *nodes);

// The same order written to `pairs` (2 M ints) instead of the plan's
// sorted_index: the order of one run, in memory owned by the run. On up to
// `threads` threads (the plan's, for the sorts above), with the same result.
void sort_node_order(const vexa_plan *plan, int coarse_bits, int *pairs, double *nodes,
                     int threads);

// Passes over the buckets that the sort takes after its bucket pass, for
// keys of key_bits bits.
int sort_bucket_passes(int key_bits);

}  // namespace vexa::detail
