#!/usr/bin/env bash
# Times whole clipcomb runs against nginx doing what servers do to long
# runs, each beside the same run without it. Two kinds:
#
# tools/bench_trouble.sh restart [POSTS] [DOWN_SECONDS...]
#   Over HTTP/2, nginx stopped half-way through the run (after POSTS
#   answers) and started again DOWN seconds later (default 3 30 90; POSTS
#   default 2000). Prints the wall time, the wall time less the time down,
#   the same run's wall time without a restart, the retry lines and the
#   lines about the host's pace or its outage.
#
# tools/bench_trouble.sh http2 [POSTS]
#   Over HTTP/2 (POSTS default 1000): nginx with keepalive_requests 1, with
#   keepalive_requests 8, with http2_max_concurrent_streams 1 (ten runs in
#   a row), and reloaded every 300 answers with worker_shutdown_timeout
#   100ms in front of a demo site taking 50 ms a page. Prints each run's
#   wall time, the same run's without the setting, their ratio and the
#   retry lines; for the keep-alive limits also the curl program's time for
#   the same pages, 8 at a time (each request of keepalive_requests 1 needs
#   a TLS connection of its own: what the server allows).
#
# A run that fails or gives the wrong number of posts is reported and
# counted; the script goes on. Build first (the tests' build too).
# CLIPCOMB_FROM_ENV=path/to/clipcomb_site_from_env times another build.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time: run tools/install-deps.sh" >&2; exit 1; }
kind=${1:-restart}; shift || true
workdir=$(mktemp -d)
source tools/bench_nginx.sh
watcher_pid=
cleanup() {
  trap '' PIPE
  set +e
  [ -n "$watcher_pid" ] && kill "$watcher_pid" 2>/dev/null
  nginx_stop
  rm -rf "$workdir"
}
trap cleanup EXIT
# A signal (a closed pipe, Ctrl-C) ends the script through its EXIT trap.
trap 'exit 1' INT TERM HUP PIPE
PROTO=h2
failures=0

# Runs clipcomb N while `disturb` runs beside it; sets wall, retries, paces
# and ok (1 when the gallery is whole).
run_with() {
  local n=$1 disturb=$2 status=0
  : >"$workdir/nginx/access.log"
  if [ -n "$disturb" ]; then
    $disturb &
    watcher_pid=$!
  fi
  clipcomb_run "$n" || status=$?
  if [ -n "$watcher_pid" ]; then
    kill "$watcher_pid" 2>/dev/null || true
    wait "$watcher_pid" 2>/dev/null || true
    watcher_pid=
    nginx_ensure_running
  fi
  # (After "Command exited with non-zero status N" when it failed.)
  wall=$(tail -n 1 "$workdir/time")
  retries=$(grep -c 'Retrying ' "$workdir/log" || true)
  paces=$(grep -c -E 'Slowing down|Back to full speed|Waiting for|is back' "$workdir/log" || true)
  ok=1
  run_ok "$n" "$status" 2>"$workdir/why" || { ok=0; failures=$((failures + 1)); }
}

# Waits until nginx has answered $1 requests in this run.
wait_answers() {
  while (($(wc -l <"$workdir/nginx/access.log") < $1)); do sleep 0.01; done
}

restart_after() { wait_answers "$1"; nginx_restart "$2"; }

reload_every() {
  local next=$1
  while :; do
    wait_answers "$next"
    nginx_reload
    next=$((next + $1))
  done
}

case $kind in
  restart)
    n=${1:-2000}; shift || true
    downs=("$@")
    ((${#downs[@]})) || downs=(3 30 90)
    nginx_setup "$n"
    nginx_start
    run_with "$n" ""
    baseline=$wall
    printf '%6s %9s %12s %11s %8s %6s %s\n' down_s wall_s wall-down_s baseline_s retries paces gallery
    for down in "${downs[@]}"; do
      run_with "$n" "restart_after $n $down"
      awk -v d="$down" -v w="$wall" -v b="$baseline" -v r="$retries" -v p="$paces" -v ok="$ok" \
        'BEGIN { printf "%6d %9.2f %12.2f %11.2f %8d %6d %s\n", d, w, w - d, b, r, p, ok ? "whole" : "FAILED" }'
      ((ok)) || sed 's/^/    /' "$workdir/why"
    done
    ;;
  http2)
    n=${1:-1000}
    nginx_setup "$n"
    printf '%-32s %4s %9s %11s %7s %8s %7s %s\n' setting run wall_s baseline_s ratio retries curl_s gallery
    report() {
      awk -v s="$1" -v i="$2" -v w="$wall" -v b="$3" -v r="$retries" -v c="${4:--}" -v ok="$ok" \
        'BEGIN { printf "%-32s %4d %9.2f %11.2f %7.2f %8d %7s %s\n", s, i, w, b, w / b, r, c, ok ? "whole" : "FAILED" }'
      ((ok)) || sed 's/^/    /' "$workdir/why"
    }
    # The curl program fetching the pages of the last run, 8 at a time.
    curl_time() {
      awk -v root="$https_root" '{ printf "url = \"%s%s\"\noutput = \"/dev/null\"\n", root, $4 }' \
        "$workdir/pages" >"$workdir/curl.cfg"
      local start end
      start=$(date +%s.%N)
      curl --silent --no-progress-meter --cacert "$workdir/cert.pem" --http2 --compressed --parallel \
        --parallel-max 8 -K "$workdir/curl.cfg" 2>/dev/null || true
      end=$(date +%s.%N)
      awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
    }
    unset BACKEND_LATENCY_MS SERVER_DIRECTIVES MAIN_DIRECTIVES
    nginx_start
    run_with "$n" ""
    baseline=$wall
    sort -u -k4,4 "$workdir/nginx/access.log" >"$workdir/pages"
    nginx_stop
    for setting in "keepalive_requests 1" "keepalive_requests 8" "http2_max_concurrent_streams 1"; do
      SERVER_DIRECTIVES="$setting;"
      nginx_start
      runs=1
      [[ $setting == http2_max_concurrent_streams* ]] && runs=10
      for i in $(seq "$runs"); do
        run_with "$n" ""
        curl_s=
        [[ $setting == keepalive_requests* ]] && curl_s=$(curl_time)
        report "$setting" "$i" "$baseline" "$curl_s"
      done
      nginx_stop
    done
    unset SERVER_DIRECTIVES
    BACKEND_LATENCY_MS=50
    MAIN_DIRECTIVES="worker_shutdown_timeout 100ms;"
    nginx_start
    run_with "$n" ""
    slow_baseline=$wall
    run_with "$n" "reload_every 300"
    report "reload, worker_shutdown_timeout" 1 "$slow_baseline"
    nginx_stop
    ;;
  *) echo "usage: $0 restart|http2 [POSTS] ..." >&2; exit 2 ;;
esac
((failures == 0)) || { echo "$failures runs failed" >&2; exit 1; }
