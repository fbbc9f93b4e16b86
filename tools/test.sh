#!/usr/bin/env bash
# Installs what is missing, checks the sources' format (clang-format;
# CLIPCOMB_FORMAT_CHECK=0 skips it), builds, and runs every test: once
# plainly (the tests against real servers and the browser included), once
# under AddressSanitizer + UndefinedBehaviorSanitizer, the concurrent code
# once more under ThreadSanitizer, and the unit tests of a clang build, whose
# compile commands clang-tidy then checks src/ with; then
# every fuzz target for a short while (CLIPCOMB_FUZZ_SECONDS each, default
# 20; 0 skips them); last the Windows program, cross-built and tested under
# Wine against the plain build's demo site (CLIPCOMB_WINDOWS=0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

if [ "${CLIPCOMB_FORMAT_CHECK:-1}" != 0 ]; then
  echo "== clang-format (.clang-format)"
  tools/check_format.sh
fi

# Each build is a preset of CMakePresets.json, which says what it builds
# and which of its tests run here, with which sanitizer options.
preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
  ctest --preset "$1" -j2
}

echo "== plain build"
preset plain

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
preset asan

echo "== ThreadSanitizer (concurrent code)"
preset tsan

echo "== clang build (warnings are errors there too) and its unit tests"
# The quick ones: the plain build above ran the slow parse of 100,000
# nested elements already.
preset clang

echo "== clang-tidy (.clang-tidy) over src/, every warning an error"
tools/check_tidy.sh build-clang

fuzz_seconds=${CLIPCOMB_FUZZ_SECONDS:-20}
if ((fuzz_seconds > 0)); then
  echo "== libFuzzer targets, ${fuzz_seconds} s each"
  tools/fuzz.sh "$fuzz_seconds"
fi

if [ "${CLIPCOMB_WINDOWS:-1}" != 0 ]; then
  echo "== Windows: cross-built with MinGW-w64, tested under Wine"
  tools/build-windows.sh build-windows
  tools/test-windows.sh build-windows build
fi
