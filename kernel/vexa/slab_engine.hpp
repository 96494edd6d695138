// The core's window engine on a block of grid rows, for the distributed grid
// of the MPI companion library: a rank's slab of dimension 0 with the ghost
// rows after it. The companion library is a separate shared object; it
// reaches the one engine of the process through the few plain C routines
// below, which the core exports in a private version node of their own,
// apart from the public interface.
#pragma once

#include "vexa.h"

#define VEXA_INTERNAL __attribute__((visibility("default")))

#ifdef __cplusplus
namespace vexa::detail::core {

// The window step of plan p (d = 2 or 3, sorted nodes with stored rows) on
// block, whose row i is absolute row first_row + i of dimension 0 (rows
// past n[0] follow instead of wrapping). Every node's support must start in
// the rows the block holds, 2m+1 rows before its end.
void block_window_step(const vexa_plan *p, fftw_complex *block, int first_row, bool adjoint);

}  // namespace vexa::detail::core

extern "C" {
#endif

/* The parameters the tolerance plans (vexa_init_eps with PRE_PSI) choose
 * for M nodes: the same return code; on VEXA_EPS_REACHED m and n[0 ... d-1]. */
VEXA_INTERNAL int vexa_internal_slab_choose(int d, const int *N, int M, double eps, int *m, int *n);

/* A core plan that holds the nodes, samples, window rows (PRE_PSI) and
 * grid-cell order (SORT_NODES) of up to M nodes, and no grid, no FFT and no
 * coefficients: M_total may be lowered below M before each precomputation.
 * eps > 0: the tolerance plans' window for that accuracy, as vexa_init_eps
 * makes it; otherwise the default one.
 * Precompute with vexa_precompute_one_psi, give threads with
 * vexa_set_threads, release with vexa_finalize. */
VEXA_INTERNAL void vexa_internal_slab_init(vexa_plan *plan, int d, const int *N, int M,
                                           const int *n, int m, double eps);

/* 1/phi_hat of the plan's window in dimension t at the frequencies
 * -N[t]/2 ... N[t]/2 - 1: N[t] values. */
VEXA_INTERNAL void vexa_internal_deconvolution_row(const vexa_plan *plan, int t, double *row);

/* The window step of a plan of vexa_internal_slab_init, precomputed, on a
 * block of rows of dimension 0: row i of block is grid row first_row + i,
 * and the block holds every row from the first support row of the plan's
 * nodes to the last one (rows past n[0] continue the block rather than
 * wrapping). Forward (adjoint 0) reads the block and writes f; adjoint adds
 * f's contributions into the block. Nothing is done for other plans. */
VEXA_INTERNAL void vexa_internal_slab_step(const vexa_plan *plan, fftw_complex *block,
                                           int first_row, int adjoint);

/* task(context, index, slot) for every index in [0, count) on up to
 * `threads` threads of the core's pool (slot < threads); threads <= 1 runs
 * them on the caller in index order. */
VEXA_INTERNAL void vexa_internal_run_tasks(int count, int threads,
                                           void (*task)(void *context, int index, int slot),
                                           void *context);

#ifdef __cplusplus
}
#endif
