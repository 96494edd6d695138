#!/bin/sh
# Side by side with the peer on the same thread counts: every cell of the
# peer workloads (1-d, 2-d, 3-d; adjoint = type 1, forward = type 2) at
# 3e-7 and 4e-13 on 1, 4 and 8 threads, round-robin on cores 0-7, with the
# load of the machine before each cell.
#   bench/threads_vs_peer.sh <peer folder> <driver built from
#   bench/peer_threads_driver.cpp> [rounds]
set -e
peers=$1
driver=$2
rounds=${3:-5}
tolerance() {  # the peer's tolerance for a target (its error lands at or below)
  case "$1:$2" in
    3e-7:1) echo 7e-7 ;; 3e-7:2) echo 1e-6 ;; 3e-7:3) echo 9e-7 ;;
    4e-13:1) echo 7e-13 ;; *) echo 1e-12 ;;
  esac
}
for threads in 1 4 8; do
  for eps in 3e-7 4e-13; do
    for d in 1 2 3; do
      for type in 1 2; do
        echo "== threads=$threads d=$d type=$type eps=$eps load=$(cut -d' ' -f1-3 /proc/loadavg)"
        NTHR=$threads "$peers/roundrobin.py" --rounds "$rounds" --core 0-7 \
          -- "$driver" "$d" "$type" eps "$eps" 3 \
          -- "$peers/ducc0" nufft "$d" "$type" "$(tolerance "$eps" "$d")" 3
      done
    done
  done
done
