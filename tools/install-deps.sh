#!/usr/bin/env bash
# install-deps.sh [program|package|demo|tests]: installs the Debian packages
# that one purpose needs and does nothing when they are all present already.
#   program  building clipcomb alone (compiler, CMake and Ninja, libcurl,
#            libdeflate), as the README's Install section does
#   package  that and what `cpack -G DEB` needs (dpkg-dev, whose
#            dpkg-shlibdeps finds the package's Depends, and file)
#   demo     the program and the demo site (tools/demo.sh)
#   tests    everything tools/test.sh builds and runs (the default); the real
#            servers and the browser that the integration tests start are
#            installed too, but a machine that cannot get them still builds
#            and tests: those tests then skip, saying why. debootstrap lets
#            the package test install the .deb into a clean Debian root.
set -euo pipefail
purpose=${1:-tests}
program=(g++ cmake ninja-build pkg-config libcurl4-openssl-dev libdeflate-dev)
package=("${program[@]}" dpkg-dev file)
demo=("${program[@]}" libcpp-httplib-dev)
tests=("${demo[@]}" clang clang-format clang-tidy zlib1g-dev libssl-dev libgtest-dev libgmock-dev
       libbenchmark-dev libclang-rt-14-dev nlohmann-json3-dev dpkg-dev file groff-base)
optional=()
case $purpose in
  program) required=("${program[@]}") ;;
  package) required=("${package[@]}") ;;
  demo) required=("${demo[@]}") ;;
  tests)
    required=("${tests[@]}")
    optional=(nginx squid tinyproxy chromium openssl lintian debootstrap)
    ;;
  *)
    echo "usage: $0 [program|package|demo|tests]" >&2
    exit 2
    ;;
esac

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# The program and the demo need nothing that Debian merely recommends.
light=()
[ "$purpose" = tests ] || light=(--no-install-recommends)
updated=false
apt_install() {
  if ! $updated; then
    "${sudo_cmd[@]}" apt-get update -qq
    updated=true
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${light[@]}" "$@" >&2
}

mapfile -t missing < <(missing_of "${required[@]}")
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  apt_install "${missing[@]}"
fi
if ((${#optional[@]})); then
  mapfile -t missing < <(missing_of "${optional[@]}")
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}" >&2
    apt_install "${missing[@]}" ||
      echo "install-deps: could not install ${missing[*]}; the tests that need them will skip" >&2
  fi
fi
