#!/usr/bin/env bash
# Whole runs for the parser's figures: the CPU time (user + system, from
# /usr/bin/time -v) and peak memory of clipcomb against the demo site,
#   1. fetching N posts whose pages are 60-115 KiB, as real post pages are;
#   2. fetching 12 posts, the newest of which has a page of HUGE_MB MiB.
# Usage: tools/parse_runs.sh [N] [LATENCY_MS] [HUGE_MB]   (defaults 1000 20 20)
# Build clipcomb and demo_site into build/ first. The demo site runs as a
# process of its own, so its CPU time is not counted.
set -euo pipefail
cd "$(dirname "$0")/.."
posts=${1:-1000}
latency=${2:-20}
huge_mb=${3:-20}

workdir=$(mktemp -d)
source tools/demo_site.sh
trap 'stop_demo_site; rm -rf "$workdir"' EXIT

# start_site ARGS...: starts the demo site with ARGS.
start_site() { start_demo_site build/tools/demo_site "$workdir/site.log" --latency-ms "$latency" "$@"; }

# run LABEL N: one run of clipcomb N, then its line of the table.
run() {
  local label=$1 n=$2
  /usr/bin/time -v -o "$workdir/time" \
    env HTTP_PROXY="$demo_site_proxy" build/clipcomb "$n" >"$workdir/out.html" 2>"$workdir/log" ||
    { echo "clipcomb $n failed: $(tail -n 3 "$workdir/log")" >&2; exit 1; }
  local sections
  sections=$(grep -o '<hr><section>' "$workdir/out.html" | wc -l)
  [ "$sections" -eq $((n + 1)) ] || { echo "run of $n gave $((sections - 1)) posts" >&2; exit 1; }
  awk -v label="$label" -v n="$n" -F': ' '
    /User time/ { user = $2 }
    /System time/ { sys = $2 }
    /Maximum resident set size/ { kib = $2 }
    /Elapsed \(wall clock\)/ {
      k = split($2, parts, ":"); wall = 0
      for (i = 1; i <= k; i++) wall = wall * 60 + parts[i]
    }
    END { printf "%-34s %6d %8.2f %8.2f %8.2f %8.2f %9.1f\n", label, n, wall, user, sys, user + sys, kib / 1024 }
  ' "$workdir/time"
}

printf '%-34s %6s %8s %8s %8s %8s %9s\n' run posts wall_s user_s sys_s cpu_s peak_MiB
start_site --posts $((posts + 100)) --post-kb 60-115
run "posts of 60-115 KiB" "$posts"
stop_demo_site
start_site --posts 112 --post-kb 60-115 --huge-post-mb "$huge_mb"
run "newest post page of $huge_mb MiB" 12
