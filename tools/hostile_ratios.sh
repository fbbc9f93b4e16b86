#!/usr/bin/env bash
# hostile_ratios.sh [ROUNDS] [FILTER]: the hostile shapes' time ratios (large
# size over small), measured ROUNDS times (default 5) in fresh runs of
# build/bench/clipcomb_bench, three repetitions each, with the minimum,
# median and maximum ratio of each shape over the rounds. FILTER (a regular
# expression) picks shapes. On a shared machine one run's ratio can move by
# a tenth either way; the median over rounds moves much less. Run it on one
# quiet core: taskset -c 1 tools/hostile_ratios.sh 7
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/bench/clipcomb_bench
[ -x "$bench" ] || { echo "hostile_ratios.sh: build $bench first (tools/build.sh)" >&2; exit 2; }
rounds=${1:-5}
filter=${2:-.}

for ((i = 1; i <= rounds; ++i)); do
  # The closing table's rows: shape, small, time, unit, large, time, unit, ratio.
  "$bench" --benchmark_filter="BM_Hostile/($filter)" --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/^Hostile shapes/ { table = 1; next } table && NF == 8 && $1 != "shape" { print $1, $8 }'
done | awk -v rounds="$rounds" '
  { ratios[$1] = ratios[$1] " " $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  END {
    printf "%-28s %6s %6s %6s   (%d rounds)\n", "shape", "min", "median", "max", rounds
    for (k = 1; k <= n; ++k) {
      m = split(substr(ratios[order[k]], 2), r, " ")
      for (i = 1; i <= m; ++i) for (j = i + 1; j <= m; ++j) if (r[j] + 0 < r[i] + 0) { t = r[i]; r[i] = r[j]; r[j] = t }
      median = m % 2 ? r[(m + 1) / 2] : (r[m / 2] + r[m / 2 + 1]) / 2
      printf "%-28s %6.1f %6.1f %6.1f\n", order[k], r[1], median, r[m]
    }
  }'
