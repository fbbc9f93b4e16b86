#!/usr/bin/env bash
# Times whole clipcomb runs against a rate limit. Two kinds:
#
# tools/bench_rate.sh [POSTS] [LATENCY_MS] [RATES...]
#   The demo site behind a token bucket with a burst of one second's worth,
#   in both answer styles: 429 with Retry-After: 1, and 503 without
#   Retry-After. Each run gets a fresh site. Prints per run the wall time,
#   the bound the limit sets (pages the site answered / rate), their ratio,
#   the refused answers as a share of all requests, and clipcomb's peak
#   resident memory. Defaults: 1000 posts, no latency (the limit alone sets
#   the pace), 50 200 1000. CLIPCOMB=path/to/clipcomb times another build.
#
# tools/bench_rate.sh nginx [POSTS] [SETTINGS...]
#   nginx's own limits as sites set them, over HTTP/1.1 and HTTP/2 (TLS),
#   in both of nginx's answer styles (its default 503, and
#   limit_req_status / limit_conn_status 429; neither with Retry-After),
#   against a site of 3 x POSTS posts (default 1000). SETTINGS (default all):
#   req200 req50 (limit_req rate=200r/s, 50r/s, no burst), req200b20
#   req50b20 (burst=20 nodelay), req200b100 (burst=100, delayed), conn16
#   conn4 (limit_conn 16 or 4 before a demo site taking 50 ms a page). The
#   bound is the answered requests / rate, or answered x 50 ms / connections.
#   CLIPCOMB_FROM_ENV=path/to/clipcomb_site_from_env times another build.
#
# A run that fails or gives the wrong number of posts stops the script.
# Build first (the nginx kind needs the tests' build too).
set -euo pipefail
cd "$(dirname "$0")/.."
clipcomb=${CLIPCOMB:-build/clipcomb}
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time: run tools/install-deps.sh" >&2; exit 1; }

if [ "${1:-}" = nginx ]; then
  shift
  n=${1:-1000}; shift || true
  settings=("$@")
  ((${#settings[@]})) || settings=(req200 req200b20 req50 req50b20 req200b100 conn16 conn4)
  workdir=$(mktemp -d)
  source tools/bench_nginx.sh
  trap 'trap "" PIPE; set +e; nginx_stop; rm -rf "$workdir"' EXIT
  # A signal (a closed pipe, Ctrl-C) ends the script through its EXIT trap.
  trap 'exit 1' INT TERM HUP PIPE
  nginx_setup $((3 * n))
  printf '%-11s %5s %5s %9s %9s %9s %7s %9s\n' setting style proto requests wall_s bound_s ratio refused
  for setting in "${settings[@]}"; do
    for style in 503 429; do
      for PROTO in h1 h2; do
        unset BACKEND_LATENCY_MS
        case $setting in
          req*)
            rate=${setting#req}; rate=${rate%%b*}
            burst=
            if [[ $setting == *b* ]]; then
              burst=" burst=${setting##*b}"
              # The issue's table: burst=20 with nodelay, burst=100 delayed.
              [ "${setting##*b}" = 100 ] || burst+=" nodelay"
            fi
            HTTP_DIRECTIVES="limit_req_zone \$binary_remote_addr zone=bench:1m rate=${rate}r/s;"
            SERVER_DIRECTIVES="limit_req zone=bench$burst; limit_req_status $style;"
            bound_per_answer=$(awk -v r="$rate" 'BEGIN { print 1 / r }') ;;
          conn*)
            connections=${setting#conn}
            HTTP_DIRECTIVES="limit_conn_zone \$binary_remote_addr zone=bench:1m;"
            SERVER_DIRECTIVES="limit_conn bench $connections; limit_conn_status $style;"
            BACKEND_LATENCY_MS=50
            bound_per_answer=$(awk -v c="$connections" 'BEGIN { print 0.05 / c }') ;;
          *) echo "unknown setting $setting" >&2; exit 1 ;;
        esac
        nginx_start
        status=0
        clipcomb_run "$n" || status=$?
        nginx_stop
        # BENCH_LOGS=dir keeps each run's access log and clipcomb's log.
        if [ -n "${BENCH_LOGS:-}" ]; then
          mkdir -p "$BENCH_LOGS"
          cp "$workdir/nginx/access.log" "$BENCH_LOGS/$setting-$style-$PROTO.access.log"
          cp "$workdir/log" "$BENCH_LOGS/$setting-$style-$PROTO.log"
        fi
        run_ok "$n" "$status" || { echo "($setting, $style, $PROTO)" >&2; exit 1; }
        read -r seconds <"$workdir/time"
        read -r requests refused < <(answer_counts)
        awk -v s="$setting" -v style="$style" -v p="$PROTO" -v req="$requests" -v ref="$refused" -v w="$seconds" \
          -v per="$bound_per_answer" \
          'BEGIN { b = (req - ref) * per;
                   printf "%-11s %5s %5s %9d %9.2f %9.2f %7.2f %8.1f%%\n", s, style, p, req, w, b, w / b, 100 * ref / req }'
      done
    done
  done
  exit 0
fi

n=${1:-1000}; shift || true
latency=${1:-0}; shift || true
rates=("$@")
((${#rates[@]})) || rates=(50 200 1000)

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
