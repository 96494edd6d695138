#!/usr/bin/env bash
# A build tree that is up to date stays so: configuring it again and building
# compiles and links nothing (generated files the link depends on, such as the
# linker version script, keep their time stamps when their content is unchanged).
#   noop_rebuild.sh <source dir> <build dir>
set -euo pipefail
src=$1 build=$2
cmake -S "$src" -B "$build" >/dev/null
out=$(cmake --build "$build" 2>&1)
rebuilt=$(grep -E '(Building|Linking) ' <<<"$out" || true)
if [ -n "$rebuilt" ]; then
  echo "a build with nothing changed did work (or a source changed since the last build):"
  echo "$rebuilt"
  exit 1
fi
echo "configure + build with nothing changed: nothing compiled or linked"
