#!/usr/bin/env bash
# parse_instructions.sh [FILTER]: the parser's work on each hostile shape at
# its two sizes, counted in instructions rather than seconds. Runs one parse
# of each case of build/bench/clipcomb_bench's BM_Hostile (those matching
# FILTER, a regular expression, when given) under valgrind's callgrind,
# counting only inside html::Parse, and prints the count at each size and
# the ratio. Unlike a time, an instruction count does not move with the load
# of a shared machine or with whether the input fits the caches: a linear
# parser's ratio stays near 10 for ten times the input.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/bench/clipcomb_bench
[ -x "$bench" ] || { echo "parse_instructions.sh: build $bench first (tools/build.sh)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "parse_instructions.sh: needs valgrind" >&2; exit 2; }
filter=${1:-.}

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT

# Instructions of one parse of the case named $1.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$workdir/out" \
    --toggle-collect='html::DocumentBuilder::Build*' \
    "$bench" --benchmark_filter="^$1\$" --benchmark_min_time=0 --benchmark_repetitions=1 \
    --benchmark_format=json >/dev/null 2>"$workdir/log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$workdir/log"
}

printf '%-28s %10s %15s %10s %15s %7s\n' shape small instructions large instructions ratio
declare -A sizes
shapes=()
while read -r name; do
  shape=${name#BM_Hostile/}
  shape=${shape%/*}
  [[ $shape =~ $filter ]] || continue
  [ -n "${sizes[$shape]:-}" ] || shapes+=("$shape")
  sizes[$shape]="${sizes[$shape]:-} ${name##*/}"
done < <("$bench" --benchmark_list_tests --benchmark_filter='^BM_Hostile/')
for shape in "${shapes[@]}"; do
  read -r small large <<<"${sizes[$shape]}"
  a=$(instructions "BM_Hostile/$shape/$small")
  b=$(instructions "BM_Hostile/$shape/$large")
  printf '%-28s %10s %15s %10s %15s %7.2f\n' "$shape" "$small" "$a" "$large" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print b / a }')"
done
