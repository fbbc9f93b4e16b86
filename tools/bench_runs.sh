#!/usr/bin/env bash
# Times whole runs of clipcomb against the demo site, side by side, for a
# growing number of posts: wall time, peak memory, posts per second.
# Usage: tools/bench_runs.sh [LATENCY_MS] [COUNTS...]   (build first)
set -euo pipefail
cd "$(dirname "$0")/.."
latency=${1:-20}; shift || true
counts=("$@")
((${#counts[@]})) || counts=(12 120 1200)
max=0
for n in "${counts[@]}"; do ((n > max)) && max=$n; done

workdir=$(mktemp -d)
source tools/demo_site.sh
trap 'stop_demo_site; rm -rf "$workdir"' EXIT
start_demo_site build/tools/demo_site - --posts $((max + 100)) --latency-ms "$latency"

printf '%8s %10s %12s %12s\n' posts seconds peak_MiB posts_per_s
for n in "${counts[@]}"; do
  /usr/bin/time -f '%e %M' -o "$workdir/time" \
    env HTTP_PROXY="$demo_site_proxy" build/clipcomb "$n" >"$workdir/out.html" 2>"$workdir/log"
  read -r seconds kib <"$workdir/time"
  sections=$(grep -o '<hr><section>' "$workdir/out.html" | wc -l)
  [ "$sections" -eq $((n + 1)) ] || { echo "run of $n gave $((sections - 1)) posts" >&2; exit 1; }
  awk -v n="$n" -v s="$seconds" -v k="$kib" 'BEGIN { printf "%8d %10.2f %12.1f %12.0f\n", n, s, k / 1024, n / (s > 0 ? s : 0.01) }'
done
