// The coefficients of a distributed grid between their rows of dimension 0
// (the caller's layout: the coefficient rows of a rank's slab) and FFTW's
// transposed layout of the oversampled spectrum, which splits dimension 1
// over the ranks instead (local_n1 x n0 (x n2)).
//
// FFTW's distributed FFT between two arrays split along dimension 0 moves
// the whole grid twice (dimension 0 must become local for its FFT and then
// be split again). With the spectrum kept transposed it moves it once; the
// price is this exchange of the coefficients alone, which are a fraction
// prod_t N_t / n_t of the grid (1/8 in 3-d at sigma 2), and which carries
// the deconvolution (the factors 1/phi_hat) on the spectrum's side.
#pragma once

#include "vexa_mpi.h"

namespace vexa::detail::mpi {

// Builds plan->coefficient_exchange for this rank's spectrum_rows rows of
// dimension 1 (FFTW's local_n1; the ranks' blocks follow each other in rank
// order); collective. Needs the plan's sizes and coefficient rows.
void plan_coefficient_exchange(vexa_mpi_plan *plan, int spectrum_rows);
void release_coefficient_exchange(vexa_mpi_plan *plan);

// Forward: plan->grid holds the transposed spectrum of f_hat divided by
// phi_hat, zero off the coefficients; collective.
void spread_coefficients(vexa_mpi_plan *plan);

// Adjoint: f_hat holds the coefficients of the transposed spectrum in
// plan->grid, divided by phi_hat; collective.
void gather_coefficients(vexa_mpi_plan *plan);

}  // namespace vexa::detail::mpi
