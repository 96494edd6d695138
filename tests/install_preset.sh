#!/usr/bin/env bash
# The tree `make install` builds from (the install preset) configures without
# the packages of the tests, examples and benchmarks, and compiles the library
# for the architecture's baseline, not for the build machine.
#   install_preset.sh <source dir> <scratch dir>
set -euo pipefail
src=$1 work=$2
rm -rf "$work"
cd "$src"
cmake --preset install -B "$work" --no-warn-unused-cli -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON >/dev/null
commands="$work/compile_commands.json"
grep -q 'kernel/vexa/plan.cpp' "$commands" || { echo "the library is not in the install tree"; exit 1; }
if grep -q -- '-march=native' "$commands"; then
  echo "the install tree compiles with -march=native"; exit 1
fi
if grep -q -E '_test\.cpp|examples/|bench/' "$commands"; then
  echo "the install tree builds tests, examples or benchmarks"; exit 1
fi
# A target named by VEXA_ARCH_FLAGS replaces the baseline.
cmake "$work" -DVEXA_ARCH_FLAGS="-march=x86-64-v2 -mtune=generic" >/dev/null
grep -q -- '-march=x86-64-v2 -mtune=generic' "$commands" || { echo "VEXA_ARCH_FLAGS not applied"; exit 1; }
echo "install preset: library only, no -march=native, VEXA_ARCH_FLAGS applied"
