#!/usr/bin/env bash
# Times whole clipcomb runs against the physical limit of its pattern: a
# client that keeps 64 requests in flight (HttpOptions::max_active_transfers)
# from its first request to its last, each taking the site's latency, needs
# ceil(requests / 64) x latency at least. For each latency and post count it
# runs every binary given against a fresh demo site (so the site counts that
# run's requests) and prints the requests made, that bound, the wall time and
# wall / bound, the CPU time (user + system) per post, the peak resident
# memory, and whether the gallery is byte for byte the first binary's.
# Usage: tools/bench_bound.sh [LATENCIES_MS] [COUNTS]   (build first)
#   e.g. tools/bench_bound.sh "20 100" "1000 5000"   (the defaults)
# CLIPCOMB="old/clipcomb build/clipcomb" runs two builds side by side, one
# after the other for each row; ROUNDS=3 repeats every row three times.
set -euo pipefail
cd "$(dirname "$0")/.."
read -r -a clipcombs <<<"${CLIPCOMB:-build/clipcomb}"
read -r -a latencies <<<"${1:-20 100}"
read -r -a counts <<<"${2:-1000 5000}"
rounds=${ROUNDS:-1}
at_once=64
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time: run tools/install-deps.sh" >&2; exit 1; }

workdir=$(mktemp -d)
source tools/demo_site.sh
trap 'stop_demo_site; rm -rf "$workdir"' EXIT

printf '%7s %6s %9s %8s %8s %7s %12s %8s %9s %s\n' \
  latency posts requests bound_s wall_s ratio cpu_ms/post MiB gallery binary
for latency in "${latencies[@]}"; do
  for n in "${counts[@]}"; do
    for ((round = 0; round < rounds; ++round)); do
      for i in "${!clipcombs[@]}"; do
        clipcomb=${clipcombs[i]}
        start_demo_site build/tools/demo_site "$workdir/site.log" --posts $((n + 100)) --latency-ms "$latency"
        /usr/bin/time -f '%e %U %S %M' -o "$workdir/time" \
          env HTTP_PROXY="$demo_site_proxy" "$clipcomb" "$n" \
          >"$workdir/out.$i.html" 2>"$workdir/log" ||
          { echo "$clipcomb $n failed:" >&2; tail -3 "$workdir/log" >&2; exit 1; }
        stop_demo_site
        requests=$(sed -n 's/^demo_site: \([0-9]*\) requests, [0-9]* refused$/\1/p' "$workdir/site.log")
        sections=$(grep -o '<hr><section>' "$workdir/out.$i.html" | wc -l)
        [ "$sections" -eq $((n + 1)) ] || { echo "$clipcomb: run of $n gave $((sections - 1)) posts" >&2; exit 1; }
        same=same
        ((i == 0)) || cmp -s "$workdir/out.0.html" "$workdir/out.$i.html" || same=DIFFERS
        read -r wall user system kib <"$workdir/time"
        awk -v l="$latency" -v n="$n" -v r="$requests" -v k="$at_once" -v w="$wall" -v u="$user" -v s="$system" \
            -v m="$kib" -v g="$same" -v b="$clipcomb" \
            'BEGIN { bound = int((r + k - 1) / k) * l / 1000;
                     printf "%7d %6d %9d %8.2f %8.2f %7.3f %12.3f %8.1f %9s %s\n",
                            l, n, r, bound, w, w / bound, (u + s) * 1000 / n, m / 1024, g, b }'
      done
    done
  done
done
