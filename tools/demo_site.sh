# Sourced by the scripts that run clipcomb against the demo site: starting it
# on a free loopback port, waiting until it listens, and stopping it.
#
#   source tools/demo_site.sh
#   trap stop_demo_site EXIT
#   start_demo_site build/tools/demo_site LOG [OPTIONS...]
#   HTTP_PROXY=$demo_site_proxy build/clipcomb 12
#   stop_demo_site

# The site started last.
demo_site_pid=
demo_site_port=
demo_site_proxy=
# Every site started and not stopped: its process id and its folder.
declare -A demo_site_dirs=()

# start_demo_site PROGRAM LOG [OPTIONS...]: starts PROGRAM (a demo_site
# binary) with OPTIONS, its output going to the file LOG ("-": where the
# script's goes), and waits until it listens (10 s at most), then sets
# demo_site_pid, demo_site_port and demo_site_proxy (its address as an HTTP
# proxy). Fails, saying why, when it does not start.
start_demo_site() {
  local program=$1 log=$2
  shift 2
  local dir
  dir=$(mktemp -d)
  if [ "$log" = - ]; then
    "$program" --port-file "$dir/port" "$@" &
  else
    "$program" --port-file "$dir/port" "$@" >"$log" 2>&1 &
  fi
  demo_site_pid=$!
  demo_site_dirs[$demo_site_pid]=$dir
  local _ see=
  [ "$log" = - ] || see=" (its output: $log)"
  for _ in $(seq 100); do
    [ -s "$dir/port" ] && break
    if ! kill -0 "$demo_site_pid" 2>/dev/null; then
      echo "${0##*/}: the demo site failed to start$see" >&2
      return 1
    fi
    sleep 0.1
  done
  if [ ! -s "$dir/port" ]; then
    echo "${0##*/}: the demo site did not start within 10 seconds$see" >&2
    return 1
  fi
  demo_site_port=$(cat "$dir/port")
  demo_site_proxy=http://127.0.0.1:$demo_site_port
}

# stop_demo_site [PID]: stops the demo site PID, or every one started, with
# SIGTERM (on which it writes its counts, if asked, and exits) and waits for
# it. Does nothing for one stopped already, so it may be called again, and
# from an EXIT trap.
stop_demo_site() {
  local pids=("$@") pid
  ((${#pids[@]})) || pids=("${!demo_site_dirs[@]}")
  for pid in "${pids[@]}"; do
    [ -n "${demo_site_dirs[$pid]:-}" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "${demo_site_dirs[$pid]}"
    unset "demo_site_dirs[$pid]"
  done
}
