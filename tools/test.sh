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
  echo "== clang-format (.clang-format), all but tools/format_pending.txt"
  tools/check_format.sh
fi

echo "== plain build"
tools/build.sh build
ctest --test-dir build --output-on-failure -j2

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
tools/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DCLIPCOMB_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j2

echo "== ThreadSanitizer (concurrent code)"
tools/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DCLIPCOMB_SANITIZE=thread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j2 -R 'HttpClient|Concurrency|EndToEnd'

echo "== clang build (warnings are errors there too) and its unit tests"
tools/build.sh build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release
# The quick ones: the plain build above ran the slow parse of 100,000
# nested elements already.
ctest --test-dir build-clang --output-on-failure -j2 -LE 'e2e|integration|browser|package' \
  -E 'HundredThousandNestedDivs'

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
