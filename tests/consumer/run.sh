#!/usr/bin/env bash
# Installs the library from a build tree into a scratch prefix, then builds and
# runs a C program through pkg-config and C++/static programs through
# find_package(vexa), and checks what they print.
#   run.sh <build dir> <this folder> <scratch dir>
set -euo pipefail
build=$1 src=$2 work=$3
expected="consumer ok 3.4.1 28.0 8.0"
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

soname=$(find "$prefix" -name 'libvexa.so.3' | head -n 1)
[ -n "$soname" ] || { echo "libvexa.so.3 not installed"; exit 1; }
[ -f "$(dirname "$soname")/libvexa.a" ] || { echo "libvexa.a not installed"; exit 1; }

export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name vexa.pc | head -n 1)")
cc -std=c99 -Wall -Werror "$src/consumer.c" -o "$work/consumer_c" $(pkg-config --cflags --libs vexa)
out=$(LD_LIBRARY_PATH="$(pkg-config --variable=libdir vexa)" "$work/consumer_c")
[ "$out" = "$expected" ] || { echo "pkg-config consumer printed: $out"; exit 1; }

cmake -S "$src" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
for program in consumer_cpp consumer_static; do
  out=$("$work/cmake/$program")
  [ "$out" = "$expected" ] || { echo "$program printed: $out"; exit 1; }
done
echo "installed library linked through pkg-config and find_package"
