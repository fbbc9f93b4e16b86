#!/usr/bin/env bash
# coverage.sh: builds with GCC's coverage (gcov, read by lcov) into
# build-coverage/, runs the unit and end-to-end tests (not the slow tests
# against real servers and the browser: labels integration, browser,
# package; one at a time, so that no two write a counter file at once), prints line and branch coverage per source folder, and lists
# the branches of src/html, src/http, src/fetch.cc and src/crawl.cc that no
# test reaches (file:line, and how many of the line's branches are never
# taken). The full report is in build-coverage/coverage.info.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v lcov >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get install -y --no-install-recommends lcov >/dev/null
fi
dir=build-coverage
tools/build.sh "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=--coverage \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage
find "$dir" -name '*.gcda' -delete
ctest --test-dir "$dir" -j1 -LE 'integration|browser|package' -E 'HundredThousandNestedDivs' \
  --output-on-failure >"$dir/ctest.log" || { tail -30 "$dir/ctest.log"; exit 1; }
info="$dir/coverage.info"
# The branches GCC adds for exceptions thrown by the library (allocation
# failures, mostly) are left out: no test makes them, and no one could.
lcov --quiet --capture --directory "$dir" --rc lcov_branch_coverage=1 --rc geninfo_no_exception_branch=1 \
  --output-file "$info.all" 2>/dev/null
# Our sources alone, tests and tools left out.
lcov --quiet --rc lcov_branch_coverage=1 --extract "$info.all" "$PWD/src/*" --output-file "$info.src"
lcov --quiet --rc lcov_branch_coverage=1 --remove "$info.src" '*_test.cc' '*/html_testing.h' \
  '*/tree_dump.h' '*_testing.h' '*_fixture.h' --output-file "$info"

# Per folder: lines hit/found and branches hit/found, from the tracefile's
# LH/LF/BRH/BRF records.
awk -v root="$PWD/" '
  /^SF:/ { file = substr($0, 4); sub(root, "", file); folder = file; sub(/\/[^\/]*$/, "", folder) }
  /^LF:/ { lf[folder] += substr($0, 4) } /^LH:/ { lh[folder] += substr($0, 4) }
  /^BRF:/ { bf[folder] += substr($0, 5) } /^BRH:/ { bh[folder] += substr($0, 5) }
  END {
    printf "%-14s %18s %20s\n", "folder", "lines", "branches"
    for (f in lf) printf "%-14s %6d/%-6d %4.1f%% %7d/%-7d %4.1f%%\n", f, lh[f], lf[f], lf[f] ? 100 * lh[f] / lf[f] : 0,
                        bh[f], bf[f], bf[f] ? 100 * bh[f] / bf[f] : 0
  }' "$info" | sort

echo
echo "Branches never taken (file:line, never taken of the line's branches):"
awk -v root="$PWD/" '
  /^SF:/ { file = substr($0, 4); sub(root, "", file)
           keep = file ~ /^src\/html\// || file ~ /^src\/http\// || file == "src/fetch.cc" || file == "src/crawl.cc" }
  keep && /^BRDA:/ { split(substr($0, 6), f, ","); all[file ":" f[1]]++; if (f[4] == "-" || f[4] == "0") missed[file ":" f[1]]++ }
  END { for (k in missed) print k, missed[k] "/" all[k] }' "$info" | sort -t: -k1,1 -k2,2n
