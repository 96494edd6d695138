#!/usr/bin/env bash
# Strong scaling table of bench/mpi_scaling on 1, 2, 4 and 8 ranks:
#   bench/mpi_scaling.sh [build/release/bench/mpi_scaling] [extra arguments]
set -euo pipefail
program=${1:-build/release/bench/mpi_scaling}
shift || true
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_btl_vader_single_copy_mechanism=none
rows=$(for p in 1 2 4 8; do
  mpirun -np "$p" --oversubscribe --bind-to none "$program" "$@" | grep -v '^#'
done)
echo "$rows" | awk '
  { t[$2, $1] = $3; l[$2, $1] = $4; c[$2, $1] = $5; e[$2, $1] = $6; ops[$2] = 1; p[$1] = 1 }
  END {
    printf "%-8s %5s %9s %9s %9s %8s %10s %8s\n", "op", "ranks", "total_s", "local_s", "comm_s",
           "speedup", "efficiency", "error"
    n = split("trafo adjoint cgnr15", order, " ")
    for (i = 1; i <= n; ++i) {
      op = order[i]
      for (q = 1; q <= 8; q *= 2) {
        if (!((op, q) in t)) continue
        s = t[op, 1] / t[op, q]
        printf "%-8s %5d %9.3f %9.3f %9.3f %8.2f %9.0f%% %8s\n", op, q, t[op, q], l[op, q],
               c[op, q], s, 100 * s / q, e[op, q]
      }
    }
  }'
