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
source tools/demo_site.sh
trap stop_demo_site EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_demo_site "$build/tools/demo_site" -

status=0
HTTP_PROXY="$demo_site_proxy" "$build/clipcomb" 12 > "$gallery" || status=$?
stop_demo_site
echo "demo.sh: clipcomb exited with status $status; the gallery is $PWD/$gallery" \
     "- open $gallery in a browser"
exit "$status"
