#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: builds the libFuzzer targets of fuzz/ with
# clang in build-fuzz/ and runs each one for SECONDS (default 60), one after
# the other; all targets when none is named.
#
# Each run starts from the committed seeds in fuzz/corpus/TARGET/ and grows
# its own corpus in build-fuzz/corpus/TARGET/. A finding (crash, sanitizer or
# leak report, broken property, input of at most 64 KB over the time limit)
# is kept as a file in build-fuzz/findings/TARGET/, and the run's log in
# build-fuzz/logs/TARGET.log. Exits 1 when any target found something.
#
# Environment: CLIPCOMB_FUZZ_DIR (build folder, default build-fuzz),
# CLIPCOMB_FUZZ_SLOW_MS (per-input CPU time limit, default 100),
# CLIPCOMB_FUZZ_FLAGS (more libFuzzer flags, e.g. "-jobs=2").
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
all=(html selector serializer extract address proxy gzip page)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")
for t in "${targets[@]}"; do
  [ -f "fuzz/${t}_fuzz.cc" ] || { echo "fuzz.sh: no target '$t' (have: ${all[*]})" >&2; exit 2; }
done

dir=${CLIPCOMB_FUZZ_DIR:-build-fuzz}
tools/install-deps.sh
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCLIPCOMB_FUZZ=ON >/dev/null
cmake --build "$dir" --target "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
failed=()
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t" "$dir/logs"
  log="$dir/logs/$t.log"
  flags=(-max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048
         -print_final_stats=1 -artifact_prefix="$dir/findings/$t/")
  [ -f "fuzz/dict/$t.dict" ] && flags+=(-dict="fuzz/dict/$t.dict")
  # shellcheck disable=SC2086
  if "$dir/fuzz/${t}_fuzz" "${flags[@]}" ${CLIPCOMB_FUZZ_FLAGS:-} "$dir/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    echo "fuzz $t: ${seconds} s, no finding ($(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs," \
         "$(grep -oE 'cov: [0-9]+' "$log" | tail -1), corpus $(ls "$dir/corpus/$t" | wc -l) files)"
  else
    echo "fuzz $t: FINDING; log $log, input in $dir/findings/$t/" >&2
    grep -E 'ERROR|SUMMARY|property broken|Test unit written' "$log" | head -20 >&2 || tail -40 "$log" >&2
    failed+=("$t")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz.sh: findings in: ${failed[*]}" >&2
  exit 1
fi
