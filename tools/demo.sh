#!/usr/bin/env bash
# demo.sh: installs what is missing for the demo alone, builds the program and
# the demo site (a Release build in build-demo/, no tests), serves the demo
# site on a free loopback port and runs `clipcomb 12` against it, the site
# standing in for http://clips.example as an HTTP proxy. The gallery goes to
# demo-gallery.html at the repository root; log lines show here.
# Exits with clipcomb's status.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh demo
build=build-demo
tools/build.sh "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCLIPCOMB_BUILD_TESTS=OFF -DCLIPCOMB_BUILD_BENCH=OFF -DCLIPCOMB_BUILD_DEMO=ON

gallery=demo-gallery.html
site_dir=$(mktemp -d)
site_pid=
stop_site() {
  if [ -n "$site_pid" ]; then
    kill "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
    site_pid=
  fi
  rm -rf "$site_dir"
}
trap stop_site EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$build/tools/demo_site" --port-file "$site_dir/port" &
site_pid=$!
for _ in $(seq 100); do  # 10 seconds at most
  [ -s "$site_dir/port" ] && break
  if ! kill -0 "$site_pid" 2>/dev/null; then
    echo "demo.sh: the demo site failed to start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$site_dir/port" ]; then
  echo "demo.sh: the demo site did not start within 10 seconds" >&2
  exit 1
fi
port=$(cat "$site_dir/port")

status=0
HTTP_PROXY="http://127.0.0.1:$port" "$build/clipcomb" 12 > "$gallery" || status=$?
stop_site
echo "demo.sh: clipcomb exited with status $status; the gallery is $PWD/$gallery" \
     "- open $gallery in a browser"
exit "$status"
