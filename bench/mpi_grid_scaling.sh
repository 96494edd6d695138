#!/usr/bin/env bash
# Weak-scaling, per-phase and memory table of bench/mpi_grid_scaling, d = 2
# and 3, on 1, 2, 4 and 8 ranks (the fft_b and coeff_b columns: the adjoint's):
#   bench/mpi_grid_scaling.sh [build/release/bench/mpi_grid_scaling] [extra arguments]
set -euo pipefail
program=${1:-build/release/bench/mpi_grid_scaling}
shift || true
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_btl_vader_single_copy_mechanism=none
printf "%2s %5s %9s %9s %8s %8s %8s %9s %8s %8s %9s %8s %8s\n" d ranks trafo_s adjoint_s fft_s \
       ghost_s coeff_s local_s error rank_MB serial_MB fft_b_s coeff_b_s
for d in 2 3; do
  for p in 1 2 4 8; do
    mpirun -np "$p" --oversubscribe --bind-to none "$program" --dim "$d" "$@" |
      awk '{ printf "%2d %5d %9.3f %9.3f %8.3f %8.4f %8.4f %9.3f %8s %8d %9d %8.3f %8.4f\n",
             $1, $2, $3, $4, $5, $6, $7, $3 - $5 - $6 - $7, $8, $9, $10, $11, $12 }'
  done
done
