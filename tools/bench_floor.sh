#!/usr/bin/env bash
# Times clipcomb against "the curl floor" on the demo site, in one go: for
# each post count, a whole clipcomb run, then the curl command line tool
# fetching the same pages in the plain pattern (the home page and listing
# pages one after another, then every post and embed page at once, 64 at a
# time) and parsing nothing. Prints both times and clipcomb's as a multiple
# of the floor's.
# Usage: tools/bench_floor.sh [LATENCY_MS] [COUNTS...]   (build first)
# CLIPCOMB=path/to/clipcomb times another build; several paths, separated by
# spaces, are timed one after another against the same floor (one row each).
set -euo pipefail
cd "$(dirname "$0")/.."
read -r -a clipcombs <<<"${CLIPCOMB:-build/clipcomb}"
latency=${1:-20}; shift || true
counts=("$@")
((${#counts[@]})) || counts=(100 1000)
max=0
for n in "${counts[@]}"; do ((n > max)) && max=$n; done
for tool in curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool: run tools/install-deps.sh" >&2; exit 1; }
done

workdir=$(mktemp -d)
source tools/demo_site.sh
trap 'stop_demo_site; rm -rf "$workdir"' EXIT
start_demo_site build/tools/demo_site /dev/null --posts $((max + 100)) --latency-ms "$latency"
proxy=$demo_site_proxy
root=http://clips.example
# clipcomb asks for gzip only; so does curl here, or the site would answer
# curl with another encoding.
curl_common=(--silent --show-error --fail --proxy "$proxy" --compressed --header 'Accept-Encoding: gzip')

now() { date +%s.%N; }

# A curl config that downloads every address on standard input to /dev/null.
curl_config() { sed 's/.*/url = "&"\noutput = "\/dev\/null"/'; }

# The listing pages clipcomb reads for N posts (one per line) into
# $workdir/listing, and the posts and embed pages it fetches into
# $workdir/posts. Done untimed, with the same stop rules as the crawl.
discover() {
  local n=$1 page=0 stale=0 before links
  : >"$workdir/listing"
  : >"$workdir/links"
  while :; do
    local url=$root
    ((page > 0)) && url=$root/$page
    echo "$url" >>"$workdir/listing"
    links=$(curl "${curl_common[@]}" "$url" | grep -o 'class="Timestream-thumb" href="[^"]*"' |
            sed 's/.*href="//; s/"$//' || true)
    before=$(wc -l <"$workdir/links")
    [ -n "$links" ] && printf '%s\n' "$links" >>"$workdir/links"
    awk '!seen[$0]++' "$workdir/links" >"$workdir/links.new" && mv "$workdir/links.new" "$workdir/links"
    (($(wc -l <"$workdir/links") >= n)) && break
    if ((page > 0)); then
      [ -z "$links" ] && break
      if (($(wc -l <"$workdir/links") == before)); then
        ((++stale == 3)) && break
      else
        stale=0
      fi
    fi
    page=$((page + 1))
  done
  # The demo site's video post /video/ID-words embeds /embed/ID.
  head -n "$n" "$workdir/links" >"$workdir/posts"
  sed -n 's#^\(.*\)/video/\([0-9]*\)-.*#\1/embed/\2#p' "$workdir/posts" >>"$workdir/posts"
}

printf '%8s %10s %12s %10s %8s %14s %s\n' posts pages clipcomb_s floor_s ratio clipcomb_MiB binary
for n in "${counts[@]}"; do
  discover "$n"

  : >"$workdir/times"
  for clipcomb in "${clipcombs[@]}"; do
    /usr/bin/time -f '%e %M' -o "$workdir/time" \
      env HTTP_PROXY="$proxy" "$clipcomb" "$n" >"$workdir/out.html" 2>"$workdir/log"
    cat "$workdir/time" >>"$workdir/times"
    sections=$(grep -o '<hr><section>' "$workdir/out.html" | wc -l)
    [ "$sections" -eq $((n + 1)) ] || { echo "$clipcomb: run of $n gave $((sections - 1)) posts" >&2; exit 1; }
  done

  curl_config <"$workdir/listing" >"$workdir/listing.cfg"
  curl_config <"$workdir/posts" >"$workdir/posts.cfg"
  # curl 7.88 may draw its parallel progress meter even when silent: its
  # standard error is shown only when it fails.
  start=$(now)
  curl "${curl_common[@]}" --config "$workdir/listing.cfg" 2>"$workdir/curl.err" &&
    curl "${curl_common[@]}" --parallel --parallel-max 64 --config "$workdir/posts.cfg" 2>"$workdir/curl.err" ||
    { cat "$workdir/curl.err" >&2; exit 1; }
  end=$(now)

  i=0
  while read -r clipcomb_seconds kib; do
    awk -v n="$n" -v pages="$(wc -l <"$workdir/listing")" -v c="$clipcomb_seconds" -v s="$start" -v e="$end" \
        -v k="$kib" -v b="${clipcombs[i]}" \
        'BEGIN { f = e - s; printf "%8d %10d %12.2f %10.2f %8.2f %14.1f %s\n", n, pages, c, f, c / f, k / 1024, b }'
    i=$((i + 1))
  done <"$workdir/times"
done
