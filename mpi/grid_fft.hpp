// The distributed grid's two FFTs, between the transposed spectrum
// (local_n1 x n0 (x n2), see coefficient_exchange.hpp) and the slabs of
// dimension 0: FFTW's line FFTs along the local dimensions, in one task per
// row, and FFTW's global transpose between them, once per FFT. The forward
// FFT transforms dimensions 2 and 0 on the spectrum's rows, transposes, and
// transforms dimension 1 on the slab's rows; the backward one runs the same
// steps the other way round.
//
// A row of the spectrum whose coefficient column is not this rank's holds
// only padding: the forward FFT leaves it zero and the backward one's
// result there is never read, so neither transforms it; nor the lines along
// dimension 2 of padding rows of dimension 0. Each task computes one row
// with the same plans whatever the thread count, so the results do not
// depend on it.
#pragma once

#include "vexa_mpi.h"

namespace vexa::detail::mpi {

// Builds plan->grid_fft (the line plans, made on plan->grid with the plan's
// FFTW flags) and plan->fft_forward_plan / fft_backward_plan (FFTW's
// transposes); collective. Needs plan->coefficient_exchange.
void plan_grid_fft(vexa_mpi_plan *plan);
void release_grid_fft(vexa_mpi_plan *plan);

// The threads of the line FFTs (0 or 1: the caller's thread alone).
void set_grid_fft_threads(vexa_mpi_plan *plan, int threads);

// Spectrum (transposed) -> slabs, and slabs -> spectrum; collective.
void forward_grid_fft(vexa_mpi_plan *plan);
void backward_grid_fft(vexa_mpi_plan *plan);

}  // namespace vexa::detail::mpi
