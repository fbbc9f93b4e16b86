#!/usr/bin/env bash
# install_test.sh BUILD_DIR: what a build delivers. `cmake --install` puts
# the program in bin/ and its manual page in share/man/man1/; `cpack -G DEB`
# makes a Debian package holding both that depends on libcurl4. Both
# programs must run.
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

page="$work/prefix/share/man/man1/clipcomb.1"
[ -f "$page" ] || fail "no share/man/man1/clipcomb.1"
warnings=$(groff -man -ww -z -Tascii "$page" 2>&1)
[ -z "$warnings" ] || fail "the manual page has troff warnings: $warnings"
text=$(groff -man -Tascii -P-cbou "$page")
for section in NAME SYNOPSIS DESCRIPTION ARGUMENTS ENVIRONMENT "EXIT STATUS" EXAMPLES; do
  grep -q "^$section\$" <<<"$text" || fail "the manual page has no $section section"
done
for variable in HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy SSL_CERT_FILE \
                SSL_CERT_DIR REQUEST_METHOD; do
  grep -qw "$variable" <<<"$text" || fail "the manual page does not mention $variable"
done
site_root=$(sed -n 's/^CLIPCOMB_SITE_ROOT:STRING=//p' "$build/CMakeCache.txt")
grep -qF "$site_root" <<<"$text" || fail "the manual page does not name the site $site_root"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log") ||
  fail "cpack: $(cat "$work/cpack.log")"
debs=("$work"/package/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
depends=$(dpkg-deb -f "${debs[0]}" Depends)
grep -Eq '(^|, )libcurl4( |,|$)' <<<"$depends" || fail "the package does not depend on libcurl4: $depends"
contents=$(dpkg-deb -c "${debs[0]}")
for file in ./usr/bin/clipcomb ./usr/share/man/man1/clipcomb.1; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
dpkg-deb -x "${debs[0]}" "$work/root"
check_program "$work/root/usr/bin/clipcomb"
echo "installed and packaged: $(basename "${debs[0]}"), Depends: $depends"
