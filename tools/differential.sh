#!/usr/bin/env bash
# differential.sh [COUNT] [SEED]: parses COUNT random documents (default
# 2000, seed default 21) with our parser and with Chromium's DOMParser in a
# headless Chromium with no network, and compares the trees (see
# tests/real/differential.cc). Builds the tool into build/ first. Exits 1 on
# a difference no known deviation of Chromium explains; the cut-down
# documents are printed and kept in build/differential-findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-2000}
seed=${2:-21}
[ -f build/CMakeCache.txt ] || tools/build.sh build
cmake --build build --target differential >/dev/null
rm -rf build/differential-findings
exec build/tests/real/differential "$count" "$seed" build/differential-findings
