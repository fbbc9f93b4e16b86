#!/usr/bin/env bash
# check_tidy.sh [BUILD_DIR]: runs clang-tidy with .clang-tidy's checks over
# every source file of src/, through the compile commands of BUILD_DIR (a
# clang build, default build-clang/), one file per processor at a time
# (CMAKE_BUILD_PARALLEL_LEVEL at a time, when set).
# Every warning is an error: fails when any check finds something.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-clang}
[ -f "$dir/compile_commands.json" ] || { echo "check_tidy.sh: build $dir first (tools/build.sh)" >&2; exit 1; }
mapfile -t files < <(find src -name '*.cc' | sort)
start=$SECONDS
run-clang-tidy -p "$dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" -quiet "${files[@]}" >"$dir/clang-tidy.log" 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' "$dir/clang-tidy.log" | grep -E 'warning:|error:' | sort -u >&2
  echo "check_tidy.sh: clang-tidy found the above (the whole output: $dir/clang-tidy.log)" >&2
  exit 1
}
echo "clang-tidy: ${#files[@]} files of src/ clean in $((SECONDS - start)) s"
