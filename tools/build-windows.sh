#!/usr/bin/env bash
# build-windows.sh [DIR]: cross-builds the Windows console program
# DIR/clipcomb.exe (default build-windows/) and its unit tests with
# MinGW-w64, then packs DIR/clipcomb-VERSION-win64.zip.
#
# Installs what is missing first: the MinGW-w64 compiler and zlib, Wine (to
# run the tests), and dpkg-dev for `apt-get source`. Debian has no MinGW
# build of libcurl, libdeflate or GoogleTest, so they are built here from
# Debian's own sources and installed static into build-windows-deps/
# (CLIPCOMB_WINDOWS_DEPS moves it); each is reused as long as its recipe
# stamp there matches.
#
# libcurl: Debian's curl source package, TLS by Schannel (Windows' own, which
# trusts the Windows certificate store), zlib for compressed answers. No
# HTTP/2: nghttp2 would build, but libcurl turns ALPN off under Wine, where
# our tests run, so an HTTP/2 build could not be tested here.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-build-windows}
deps=${CLIPCOMB_WINDOWS_DEPS:-$root/build-windows-deps}
triplet=x86_64-w64-mingw32
jobs=$(nproc)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

install_packages() {
  local packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev googletest
                  cmake ninja-build pkg-config)
  local missing
  mapfile -t missing < <(missing_of "${packages[@]}")
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}" >&2
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
  fi
}

# apt-get source needs a deb-src entry; Debian's images come without one.
# When none exists, one of our own mirrors the first deb entry.
ensure_deb_src() {
  local lists
  mapfile -t lists < <(find /etc/apt/sources.list /etc/apt/sources.list.d -maxdepth 1 \
                         \( -name '*.list' -o -name '*.sources' \) 2>/dev/null)
  if ((${#lists[@]})) && grep -qsE '^[[:space:]]*(deb-src|Types:.*deb-src)' "${lists[@]}"; then
    return
  fi
  local suite uri
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  uri=$(grep -hsE '^[[:space:]]*URIs:' /etc/apt/sources.list.d/*.sources | head -1 | awk '{print $2}')
  if [ -z "$uri" ]; then
    uri=$(grep -hsE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | head -1 | awk '{print $2}')
  fi
  echo "adding a deb-src entry for $uri $suite" >&2
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "${uri:-http://deb.debian.org/debian}" "$suite" |
    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/clipcomb-deb-src.sources >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq
}

build_libcurl() {
  local src=$deps/src
  rm -rf "$src" && mkdir -p "$src"
  (cd "$src" && apt-get source -qq curl >/dev/null 2>&1) || {
    echo "build-windows: apt-get source curl failed" >&2
    exit 1
  }
  local tree
  tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'curl-*' | head -1)
  # The unpacked tree carries Debian's GnuTLS and NSS flavour patches;
  # Debian's OpenSSL flavour takes them out again, and so do we.
  local patch
  for patch in 99_nss.patch 90_gnutls.patch; do
    if [ -f "$tree/debian/patches/$patch" ]; then
      patch -R -p1 -s -d "$tree" <"$tree/debian/patches/$patch"
    fi
  done
  cmake -S "$tree" -B "$src/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DUSE_NGHTTP2=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_ZLIB=ON -DZLIB_LIBRARY=/usr/$triplet/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triplet/include \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none >"$src/configure.log" 2>&1 || {
    tail -30 "$src/configure.log" >&2
    exit 1
  }
  cmake --build "$src/build" -j "$jobs" >"$src/build.log" 2>&1 || {
    tail -30 "$src/build.log" >&2
    exit 1
  }
  cmake --install "$src/build" >/dev/null
  install -D -m 644 "$tree/COPYING" "$deps/share/licenses/curl/COPYING"
  # The installed libcurl.pc is made for a shared library: its flags lack
  # CURL_STATICLIB, and its libraries name the compiler's own (which clash
  # with static winpthreads) and a full path to libz.a that CMake would put
  # before our objects. What a static program needs, in link order:
  local version
  version=$(sed -n 's/^Version: *//p' "$deps/lib/pkgconfig/libcurl.pc")
  cat >"$deps/lib/pkgconfig/libcurl.pc" <<EOF
prefix=$deps
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libcurl
Description: Library to transfer files with ftp, http, etc. (static, Schannel, zlib)
Version: $version
Libs: -L\${libdir} -lcurl -lws2_32 -lz -ladvapi32 -lcrypt32 -lbcrypt
Cflags: -I\${includedir} -DCURL_STATICLIB
EOF
}

build_libdeflate() {
  local src=$deps/src
  rm -rf "$src" && mkdir -p "$src"
  (cd "$src" && apt-get source -qq libdeflate >/dev/null 2>&1) || {
    echo "build-windows: apt-get source libdeflate failed" >&2
    exit 1
  }
  local tree
  tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'libdeflate-*' | head -1)
  # Its Makefile knows MinGW and names the static library libdeflatestatic.lib.
  make -C "$tree" -j "$jobs" CC=$triplet-gcc-posix AR=$triplet-ar libdeflatestatic.lib \
    >"$deps/libdeflate.log" 2>&1 || {
    tail -30 "$deps/libdeflate.log" >&2
    exit 1
  }
  install -D -m 644 "$tree/libdeflatestatic.lib" "$deps/lib/libdeflate.a"
  install -D -m 644 "$tree/libdeflate.h" "$deps/include/libdeflate.h"
  install -D -m 644 "$tree/COPYING" "$deps/share/licenses/libdeflate/COPYING"
  local version
  version=$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$tree/libdeflate.h")
  mkdir -p "$deps/lib/pkgconfig"
  cat >"$deps/lib/pkgconfig/libdeflate.pc" <<EOF
prefix=$deps
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libdeflate
Description: Fast implementation of DEFLATE, zlib, and gzip (static)
Version: $version
Libs: -L\${libdir} -ldeflate
Cflags: -I\${includedir}
EOF
  rm -rf "$src"
}

build_googletest() {
  cmake -S /usr/src/googletest -B "$deps/src/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" >"$deps/src/googletest.log" 2>&1 || {
    tail -30 "$deps/src/googletest.log" >&2
    exit 1
  }
  cmake --build "$deps/src/googletest" -j "$jobs" >>"$deps/src/googletest.log" 2>&1
  cmake --install "$deps/src/googletest" >/dev/null
}

install_packages
# Everything that changes what a dependency puts into $deps; a different
# recipe builds that one again. libcurl and GoogleTest share one stamp,
# kept from before libdeflate had its own.
compiler=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
recipe="curl-schannel-zlib-static-1 gtest-static-1 $compiler"
if [ "$(cat "$deps/recipe" 2>/dev/null)" != "$recipe" ]; then
  echo "== building libcurl and GoogleTest for Windows into $deps" >&2
  ensure_deb_src
  rm -rf "$deps" && mkdir -p "$deps"
  build_libcurl
  build_googletest
  rm -rf "$deps/src"
  echo "$recipe" >"$deps/recipe"
fi
recipe="libdeflate-static-1 $compiler"
if [ "$(cat "$deps/libdeflate.recipe" 2>/dev/null)" != "$recipe" ]; then
  echo "== building libdeflate for Windows into $deps" >&2
  ensure_deb_src
  build_libdeflate
  echo "$recipe" >"$deps/libdeflate.recipe"
fi

# The program and its unit tests; the benchmarks and the demo site are Linux
# programs, so CLIPCOMB_BUILD_BENCH and CLIPCOMB_BUILD_DEMO stay off.
cmake -S . -B "$out" -G Ninja -DCLIPCOMB_WERROR=ON -DCLIPCOMB_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCLIPCOMB_WINDOWS_DEPS="$deps" >/dev/null
cmake --build "$out"
(cd "$out" && cpack -G ZIP >/dev/null)
ls "$out"/clipcomb-*-win64.zip
