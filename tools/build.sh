#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds into DIR, with
# warnings as errors (the project's own builds keep them at zero) and, unless
# the options say otherwise (-DCLIPCOMB_BUILD_TESTS=OFF, ..._BENCH=OFF,
# ..._DEMO=OFF), the tests, benchmarks and demo site.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
# A folder configured before, by hand with another generator say, keeps it:
# CMake refuses to switch generators in place.
generator=Ninja
if [ -f "$dir/CMakeCache.txt" ]; then
  generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$dir/CMakeCache.txt")
fi
cmake -S . -B "$dir" -G "$generator" -DCLIPCOMB_WERROR=ON -DCLIPCOMB_BUILD_TESTS=ON -DCLIPCOMB_BUILD_BENCH=ON \
  -DCLIPCOMB_BUILD_DEMO=ON "$@" >/dev/null
cmake --build "$dir"
