#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures (once) and builds into DIR,
# with warnings as errors (the project's own builds keep them at zero).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
cmake -S . -B "$dir" -G Ninja -DCLIPCOMB_WERROR=ON "$@" >/dev/null
cmake --build "$dir"
