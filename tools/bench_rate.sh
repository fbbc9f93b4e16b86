#!/usr/bin/env bash
# Times whole clipcomb runs against the demo site behind a rate limit (a
# token bucket with a burst of one second's worth), in both answer styles:
# 429 with Retry-After: 1, and 503 without Retry-After. Each run gets a
# fresh site. Prints per run the wall time, the bound the limit sets
# (pages the site answered / rate), their ratio, the refused answers as a
# share of all requests, and clipcomb's peak resident memory. A run that
# fails or gives the wrong number of posts stops the script.
# Usage: tools/bench_rate.sh [POSTS] [LATENCY_MS] [RATES...]   (build first)
# Defaults: 1000 posts, no latency (the limit alone sets the pace), 50 200 1000.
# CLIPCOMB=path/to/clipcomb times another build.
set -euo pipefail
cd "$(dirname "$0")/.."
clipcomb=${CLIPCOMB:-build/clipcomb}
n=${1:-1000}; shift || true
latency=${1:-0}; shift || true
rates=("$@")
((${#rates[@]})) || rates=(50 200 1000)
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time: run tools/install-deps.sh" >&2; exit 1; }

workdir=$(mktemp -d)
source tools/demo_site.sh
trap 'stop_demo_site; rm -rf "$workdir"' EXIT

printf '%6s %6s %9s %9s %9s %7s %9s %13s\n' rate style requests wall_s bound_s ratio refused clipcomb_MiB
for rate in "${rates[@]}"; do
  for style in 429 503; do
    start_demo_site build/tools/demo_site "$workdir/site.log" --posts $((n + 100)) --latency-ms "$latency" \
      --rate "$rate" --refuse "$style"

    status=0
    /usr/bin/time -f '%e %M' -o "$workdir/time" \
      env HTTP_PROXY="$demo_site_proxy" "$clipcomb" "$n" >"$workdir/out.html" 2>"$workdir/log" || status=$?
    stop_demo_site
    if ((status != 0)); then
      echo "run at $rate/s ($style) failed:" >&2
      tail -n 3 "$workdir/log" >&2
      exit 1
    fi
    sections=$(grep -o '<hr><section>' "$workdir/out.html" | wc -l)
    [ "$sections" -eq $((n + 1)) ] || { echo "run at $rate/s ($style) gave $((sections - 1)) posts" >&2; exit 1; }
    read -r seconds kib <"$workdir/time"
    read -r requests refused < <(sed -n 's/^demo_site: \([0-9]*\) requests, \([0-9]*\) refused$/\1 \2/p' "$workdir/site.log")
    awk -v rate="$rate" -v style="$style" -v req="$requests" -v ref="$refused" -v w="$seconds" -v k="$kib" \
      'BEGIN { b = (req - ref) / rate;
               printf "%6d %6s %9d %9.2f %9.2f %7.2f %8.1f%% %13.1f\n", rate, style, req, w, b, w / b, 100 * ref / req, k / 1024 }'
  done
done
