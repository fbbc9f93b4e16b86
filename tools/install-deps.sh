#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; does nothing
# when they are all present already. The real servers and the browser that
# the integration tests start are installed too, but a machine that cannot
# get them still builds and tests: those tests then skip, saying why.
set -euo pipefail
required=(g++ clang cmake ninja-build pkg-config libcurl4-openssl-dev libdeflate-dev
          libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev zlib1g-dev libssl-dev
          libclang-rt-14-dev nlohmann-json3-dev dpkg-dev groff-base)
optional=(nginx squid tinyproxy chromium openssl)

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
updated=false
apt_install() {
  if ! $updated; then
    "${sudo_cmd[@]}" apt-get update -qq
    updated=true
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$@" >&2
}

mapfile -t missing < <(missing_of "${required[@]}")
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  apt_install "${missing[@]}"
fi
mapfile -t missing < <(missing_of "${optional[@]}")
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  apt_install "${missing[@]}" ||
    echo "install-deps: could not install ${missing[*]}; the tests that need them will skip" >&2
fi
