#!/usr/bin/env bash
# install_test.sh BUILD_DIR: what a build delivers. `cmake --install` puts
# the program in bin/, its manual page gzipped in share/man/man1/ and the
# copyright file and changelog in share/doc/clipcomb/; `cpack -G DEB` makes a
# Debian package holding them that depends on the libraries the program
# links (libcurl4, libdeflate0, libstdc++6, libc6) and that lintian finds no
# error in. Both programs must run. Where debootstrap is installed and we
# are root, the package is also installed with apt into a clean Debian root
# (minbase, from the mirror this system's apt uses; about a minute, most of
# it debootstrap) and run there against the demo site: a Depends that lacks
# a library shows there and nowhere else.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The installed program is the real one: without an argument it prints its
# usage line and exits 1.
check_program() {
  local status=0
  "$1" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "$1 without an argument exited $status"
  grep -q 'Usage .* \[number of posts to fetch\]$' "$work/err" || fail "$1 printed no usage line"
  [ ! -s "$work/out" ] || fail "$1 wrote to standard output"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/clipcomb" ] || fail "no bin/clipcomb"
check_program "$work/prefix/bin/clipcomb"

for file in share/doc/clipcomb/copyright share/doc/clipcomb/changelog.gz; do
  [ -f "$work/prefix/$file" ] || fail "no $file"
done
[ -f "$work/prefix/share/man/man1/clipcomb.1.gz" ] || fail "no share/man/man1/clipcomb.1.gz"
page="$work/clipcomb.1"
zcat "$work/prefix/share/man/man1/clipcomb.1.gz" >"$page"
warnings=$(groff -man -ww -z -Tascii "$page" 2>&1)
[ -z "$warnings" ] || fail "the manual page has troff warnings: $warnings"
text=$(groff -man -Tascii -P-cbou "$page")
for section in NAME SYNOPSIS DESCRIPTION ARGUMENTS OPTIONS ENVIRONMENT "LOG LINES" SIGNALS "EXIT STATUS" EXAMPLES \
               "SEE ALSO"; do
  grep -q "^$section\$" <<<"$text" || fail "the manual page has no $section section"
done
for variable in HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy SSL_CERT_FILE \
                SSL_CERT_DIR REQUEST_METHOD; do
  grep -qw "$variable" <<<"$text" || fail "the manual page does not mention $variable"
done
site_root=$(sed -n 's/^CLIPCOMB_SITE_ROOT:STRING=//p' "$build/CMakeCache.txt")
grep -qF "$site_root" <<<"$text" || fail "the manual page does not name the site $site_root"
# The proxy example must name the variable the site's scheme reads.
proxy_variable=HTTP_PROXY
[[ $site_root != https:* ]] || proxy_variable=HTTPS_PROXY
grep -q "^ *$proxy_variable=http://proxy.example:3128 clipcomb 30" <<<"$text" ||
  fail "the manual page's proxy example does not use $proxy_variable"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log") ||
  fail "cpack: $(cat "$work/cpack.log")"
debs=("$work"/package/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
depends=$(dpkg-deb -f "${debs[0]}" Depends)
for library in libcurl4 libdeflate0 libstdc++6 libc6; do
  grep -Eq "(^|, )${library//+/\\+}( |,|\$)" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
contents=$(dpkg-deb -c "${debs[0]}")
for file in ./usr/bin/clipcomb ./usr/share/man/man1/clipcomb.1.gz ./usr/share/doc/clipcomb/copyright \
            ./usr/share/doc/clipcomb/changelog.gz; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
if command -v lintian >/dev/null; then
  # Errors only: warnings are advice.
  errors=$(lintian --fail-on error "${debs[0]}" 2>&1 | grep '^E:' || true)
  [ -z "$errors" ] || fail "lintian: $errors"
else
  echo "lintian is not installed (tools/install-deps.sh installs it): the package is not linted"
fi
dpkg-deb -x "${debs[0]}" "$work/extracted"
check_program "$work/extracted/usr/bin/clipcomb"
echo "installed and packaged: $(basename "${debs[0]}"), Depends: $depends"

# A clean root: Debian's minimal system and nothing else, as a user's new
# machine. apt installs the package with what its Depends names, and the
# program must then make a gallery of the demo site.
if ! command -v debootstrap >/dev/null; then
  echo "debootstrap is not installed (tools/install-deps.sh installs it): the package is not installed into a clean root"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the package is not installed into a clean root (debootstrap and chroot need root)"
  exit 0
fi
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(grep -hsE '^[[:space:]]*URIs:' /etc/apt/sources.list.d/*.sources | head -1 | awk '{print $2}')
[ -n "$mirror" ] || mirror=$(grep -hsE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | head -1 | awk '{print $2}')
mirror=${mirror:-http://deb.debian.org/debian}
clean=$work/clean-root
started=$SECONDS
# Downloaded packages are kept in the build folder for the next run.
mkdir -p "$build/debootstrap-cache"
debootstrap --variant=minbase --cache-dir="$build/debootstrap-cache" "${suite:-bookworm}" "$clean" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || fail "debootstrap ${suite:-bookworm} $mirror: $(tail -5 "$work/debootstrap.log")"
cp "${debs[0]}" "$clean/tmp/"
deb_name=$(basename "${debs[0]}")
if ! chroot "$clean" /bin/sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./tmp/$deb_name" \
  </dev/null >"$work/apt.log" 2>&1; then
  fail "apt-get install ./$deb_name in a clean root: $(tail -5 "$work/apt.log")"
fi
status=0
chroot "$clean" /usr/bin/clipcomb >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] && grep -q 'Usage .* \[number of posts to fetch\]$' "$work/err" ||
  fail "clipcomb in the clean root, without an argument, exited $status: $(cat "$work/err")"
if [ -x "$build/tools/demo_site" ]; then
  source "$(dirname "$0")/../tools/demo_site.sh"
  trap 'stop_demo_site; rm -rf "$work"' EXIT
  start_demo_site "$build/tools/demo_site" "$work/demo_site.log" || fail "the demo site did not start"
  status=0
  chroot "$clean" /usr/bin/env -i HTTP_PROXY="$demo_site_proxy" /usr/bin/clipcomb 12 \
    >"$work/gallery.html" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] && grep -q ' END$' "$work/err" && grep -q '<html' "$work/gallery.html" ||
    fail "clipcomb 12 in the clean root exited $status: $(tail -3 "$work/err")"
fi
echo "installed with apt into a clean ${suite:-bookworm} root ($((SECONDS - started)) s):" \
  "$(grep -c '^Setting up' "$work/apt.log" || true) packages set up"
