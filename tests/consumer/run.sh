#!/usr/bin/env bash
# Installs the library from a build tree into a scratch prefix, then
#  - runs the README's pkg-config link recipe as written (the prefix /opt/vexa
#    replaced by the scratch prefix, app.c being examples/minimal.c), with no
#    LD_LIBRARY_PATH: the installed pkg-config file alone must make it link and run;
#  - builds and runs a C program through pkg-config and C++/static programs
#    through find_package(vexa), and checks what they print.
#   run.sh <build dir> <this folder> <scratch dir> <version, e.g. 3.4.1>
set -euo pipefail
build=$1 src=$2 work=$3 version=$4
root=$(cd "$src/../.." && pwd)
expected="consumer ok $version 28.0 8.0"
soname_file="libvexa.so.${version%%.*}"
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

soname=$(find "$prefix" -name "$soname_file" | head -n 1)
[ -n "$soname" ] || { echo "$soname_file not installed"; exit 1; }
[ -f "$(dirname "$soname")/libvexa.a" ] || { echo "libvexa.a not installed"; exit 1; }

# The README's recipe: the shell block that follows the line "<!-- link recipe -->".
recipe=$(awk '/^<!-- link recipe -->$/ { found = 1; next }
              found && /^```/ { if (inside) exit; inside = 1; next }
              inside { print }' "$root/README.md")
[ -n "$recipe" ] || { echo "README.md has no link recipe"; exit 1; }
grep -q 'pkg-config --cflags --libs vexa' <<<"$recipe" || { echo "recipe without pkg-config: $recipe"; exit 1; }
mkdir "$work/recipe"
cp "$root/examples/minimal.c" "$work/recipe/app.c"
libdir=$(dirname "$soname")
[ "$libdir" = "$prefix/lib" ] || { echo "libraries in $libdir, the README says /opt/vexa/lib"; exit 1; }
if ! out=$(cd "$work/recipe" && env -u LD_LIBRARY_PATH -u PKG_CONFIG_PATH \
             bash -euo pipefail -c "${recipe//\/opt\/vexa/$prefix}" 2>&1); then
  echo "the README's link recipe failed:"; echo "$out"; exit 1
fi
grep -q "relative l2 error of the fast transform" <<<"$out" || { echo "recipe printed: $out"; exit 1; }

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
echo "installed library linked through the README's recipe, pkg-config and find_package"
