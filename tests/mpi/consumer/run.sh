#!/usr/bin/env bash
# Installs the library from a build tree into a scratch prefix, then builds a
# C program against the companion library through pkg-config and through
# find_package(vexa) (shared and static) and runs each on two ranks.
#   run.sh <build dir> <this folder> <scratch dir> <mpiexec>
set -euo pipefail
build=$1 src=$2 work=$3 mpiexec=$4
expected="consumer ok 2"
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name vexa_mpi.pc | head -n 1)")
libdir=$(pkg-config --variable=libdir vexa_mpi)
cc -std=c99 -Wall -Werror "$src/consumer.c" -o "$work/consumer_pc" $(pkg-config --cflags --libs vexa_mpi)
run() { LD_LIBRARY_PATH="$libdir" "$mpiexec" -np 2 --oversubscribe "$@"; }
out=$(run "$work/consumer_pc")
[ "$out" = "$expected" ] || { echo "pkg-config consumer printed: $out"; exit 1; }

cmake -S "$src" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
for program in consumer_mpi consumer_mpi_static; do
  out=$(run "$work/cmake/$program")
  [ "$out" = "$expected" ] || { echo "$program printed: $out"; exit 1; }
done
echo "installed companion library linked through pkg-config and find_package"
