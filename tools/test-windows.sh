#!/usr/bin/env bash
# test-windows.sh [WINDOWS_DIR] [LINUX_DIR]: runs the Windows build
# (default build-windows/, made by tools/build-windows.sh) under Wine:
#  - every unit test program (the tests that need the fake site, a Linux
#    program, are not built for Windows);
#  - clipcomb.exe against the Linux demo site (LINUX_DIR/tools/demo_site,
#    default build/) through HTTP_PROXY: its galleries at 12 and 200 posts
#    must equal the Linux program's byte for byte (also with SSL_CERT_DIR
#    set, which plain http does not need), and its failures (usage, a bad
#    argument, a refused proxy, a closed pipe) must give the Linux program's
#    lines and exit status;
#  - both programs against nginx over HTTPS (when nginx and openssl are
#    installed): the same gallery, an untrusted certificate refused, and
#    SSL_CERT_DIR refused alone and ignored beside SSL_CERT_FILE.
# The Wine prefix lives in build-windows-wine/ (CLIPCOMB_WINE_PREFIX moves it)
# and is made once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win=$(realpath "${1:-build-windows}")
linux=$(realpath "${2:-build}")
export WINEPREFIX=${CLIPCOMB_WINE_PREFIX:-$root/build-windows-wine}
export WINEDEBUG=-all
# No Mono or Gecko: their installers would ask on a display we lack.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine hands the whole environment to Windows programs: each run below sets
# what it needs of these.
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy \
  SSL_CERT_FILE SSL_CERT_DIR REQUEST_METHOD

work=$(mktemp -d)
source tools/demo_site.sh
nginx_pid=
cleanup() {
  stop_demo_site
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  fi
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Wine's server and the helper processes the first Windows program starts
# live on after it and keep the standard streams they inherit: started here
# with those streams closed, they hold no caller's pipe open.
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
[ -f "$WINEPREFIX/system.reg" ] || echo "making the Wine prefix $WINEPREFIX" >&2
wine wineboot </dev/null >/dev/null 2>&1

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== unit tests under Wine"
total=0
while IFS= read -r exe; do
  name=$(basename "$exe" .exe)
  log=$work/$name.log
  if wine "$exe" --gtest_brief=1 >"$log" 2>&1 </dev/null; then
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tr -d '\r')
    echo "$name: ${passed:-?} passed"
    total=$((total + ${passed:-0}))
  else
    tr -d '\r' <"$log" | grep -v '^\[       OK \]' >&2 || true
    fail "$name"
  fi
done < <(find "$win" -name '*_tests.exe' | sort)
echo "unit tests passed under Wine: $total"

echo "== the zip"
# clipcomb.exe, the licences and README.txt for Windows users, with
# Windows' line ends and every placeholder filled in.
zip_check() {
  local zip
  zip=$(find "$win" -maxdepth 1 -name 'clipcomb-*-win64.zip' | head -1)
  if [ -z "$zip" ]; then
    fail "zip: none in $win"
    return
  fi
  local verdict
  verdict=$(python3 - "$zip" 2>&1 <<'PY'
import re, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
files = {name.rsplit('/', 1)[-1]: name for name in archive.namelist() if not name.endswith('/')}
wanted = ['LICENSE', 'README.txt', 'THIRD-PARTY-LICENSES.txt', 'clipcomb.exe']
if sorted(files) != wanted:
    sys.exit('holds %s, not %s' % (sorted(files), wanted))
text = archive.read(files['README.txt']).decode('utf-8')
if re.search('(?<!\r)\n', text) or not text.endswith('\r\n'):
    sys.exit('README.txt has a line that does not end in CR LF')
if re.search('@[A-Z_]+@', text):
    sys.exit('README.txt has a placeholder left: ' + re.search('@[A-Z_]+@', text).group())
for needed in ['clipcomb.exe 30 > gallery.html', 'cmd /c', '$env:', 'HTTPS_PROXY', 'NO_PROXY',
               'SSL_CERT_FILE', 'SSL_CERT_DIR', 'Ctrl-C', 'Exit status', '%ERRORLEVEL%', '$LASTEXITCODE']:
    if needed not in text:
        sys.exit('README.txt does not mention ' + needed)
print('%s: %s, README.txt %d lines' % (sys.argv[1].rsplit('/', 1)[-1], ', '.join(sorted(files)), text.count('\r\n')))
PY
  ) || {
    fail "zip: $verdict"
    return
  }
  echo "$verdict"
}
zip_check

echo "== clipcomb.exe against the demo site"
start_demo_site "$linux/tools/demo_site" "$work/demo.log"
proxy=$demo_site_proxy

# run NAME PROGRAM ARGS...: standard output, error (without time stamps,
# the program's own path or connection times) and exit status into
# $work/NAME.{out,err,status}.
run() {
  local name=$1 program=$2
  shift 2
  local status=0
  "$program" "$@" >"$work/$name.out" 2>"$work/$name.raw" </dev/null || status=$?
  echo "$status" >"$work/$name.status"
  sed -E 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ##; s#Usage +[^ ]+ #Usage PROGRAM #; s#after [0-9]+ ms#after N ms#' \
    "$work/$name.raw" >"$work/$name.err"
}
linux_clipcomb() { "$linux/clipcomb" "$@"; }
windows_clipcomb() { wine "$win/clipcomb.exe" "$@"; }

# same NAME ENV... -- ARGS...: both programs, same environment and arguments;
# standard output, the log lines that mention no time or connection order,
# and the exit status must agree.
same() {
  local name=$1
  shift
  local env=()
  while [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  run "$name.linux" env "${env[@]}" "$linux/clipcomb" "$@"
  run "$name.windows" env "${env[@]}" wine "$win/clipcomb.exe" "$@"
  local part
  for part in out status; do
    cmp -s "$work/$name.linux.$part" "$work/$name.windows.$part" || fail "$name: standard $part differs"
  done
  # Downloads finish in any order: compare the lines as sets.
  if ! diff <(sort "$work/$name.linux.err") <(sort "$work/$name.windows.err") >"$work/$name.diff"; then
    fail "$name: log lines differ"
    head -20 "$work/$name.diff" >&2
  fi
  echo "$name: exit $(cat "$work/$name.windows.status"), $(wc -c <"$work/$name.windows.out") bytes out"
}

same gallery-12 HTTP_PROXY="$proxy" -- 12
same gallery-200 HTTP_PROXY="$proxy" -- 200
same usage HTTP_PROXY="$proxy" --
same bad-argument HTTP_PROXY="$proxy" -- 12x
same version -- --version
# --help points Windows users to the README.txt beside the program, not to
# a manual page they do not have.
run help.windows wine "$win/clipcomb.exe" --help
if [ "$(cat "$work/help.windows.status")" != 0 ] ||
  [ "$(tail -1 "$work/help.windows.out")" != "and SSL_CERT_DIR name the certificates to trust. See README.txt beside clipcomb.exe." ]; then
  fail "help: exit $(cat "$work/help.windows.status"), $(tail -1 "$work/help.windows.out")"
fi
echo "help: exit $(cat "$work/help.windows.status"), $(tail -1 "$work/help.windows.out" | sed 's/.*\. //')"
# A port nothing listens on: the demo site's, once it is stopped, would do,
# but a second listener-free port is simpler: port 1 on loopback.
same refused-proxy HTTP_PROXY=http://127.0.0.1:1 -- 3

for name in gallery-12 gallery-200; do
  [ -s "$work/$name.windows.out" ] || fail "$name: empty gallery"
  [ "$(cat "$work/$name.windows.status")" = 0 ] || fail "$name: exit status $(cat "$work/$name.windows.status")"
done
if grep -q $'\r' "$work/gallery-12.windows.out" "$work/gallery-12.windows.err"; then
  fail "gallery-12: a carriage return in the Windows program's output"
fi

# A reader that has gone when the gallery is written: one fatal line, exit 1,
# on both systems (the system's text for the error differs).
closed_pipe() {
  local name=$1
  shift
  local status
  set +o pipefail
  HTTP_PROXY=$proxy "$@" 12 2>"$work/$name.err" | true
  status=${PIPESTATUS[0]}
  set -o pipefail
  if [ "$status" != 1 ] || ! grep -q 'cannot write the gallery to standard output: .' "$work/$name.err" ||
    grep -q '^.*END$' "$work/$name.err"; then
    fail "$name: exit $status, $(tail -1 "$work/$name.err")"
  fi
  echo "$name: exit $status, $(tail -1 "$work/$name.err" | cut -c21- | tr -d '\r')"
}
closed_pipe closed-pipe.linux linux_clipcomb
closed_pipe closed-pipe.windows windows_clipcomb

# Ctrl-C, which Wine makes of SIGINT for a console program: one last line,
# nothing on standard output, and the exit status of an interrupted console
# program (STATUS_CONTROL_C_EXIT, whose low byte, 58, a Unix parent sees).
# A demo site that answers after 2 s keeps the run going meanwhile.
interrupt_check() {
  start_demo_site "$linux/tools/demo_site" /dev/null --latency-ms 2000
  local slow_site=$demo_site_pid
  HTTP_PROXY=$demo_site_proxy wine "$win/clipcomb.exe" 12 \
    >"$work/interrupt.out" 2>"$work/interrupt.raw" </dev/null &
  local pid=$! status=0
  for _ in $(seq 300); do
    grep -q ' START clipcomb' "$work/interrupt.raw" && break
    sleep 0.1
  done
  kill -INT "$pid"
  wait "$pid" || status=$?
  stop_demo_site "$slow_site"
  local last
  last=$(tail -1 "$work/interrupt.raw" | cut -c21-)
  if [ "$status" != 58 ] || [ -s "$work/interrupt.out" ] || [ "$last" != "Interrupted: nothing was written" ]; then
    fail "interrupt: exit $status, $(wc -c <"$work/interrupt.out") bytes out, $(tail -1 "$work/interrupt.raw")"
  fi
  echo "interrupt: exit $status, $last"
}
interrupt_check

# Schannel reads no certificate directory, but a site reached over plain
# http needs none: SSL_CERT_DIR changes nothing there (the https checks
# below see it refused where TLS needs it).
same cert-dir-plain-http HTTP_PROXY="$proxy" SSL_CERT_DIR=/etc/ssl/certs -- 3

# HTTPS: nginx serves the demo site's pages over TLS with a certificate
# from a test authority made here. Both programs take the site's address
# from CLIPCOMB_TEST_SITE_ROOT (the port is only known now) and trust the
# authority through SSL_CERT_FILE, as users do. Under Wine that is also the
# only way to test trust: without a CA file Wine's Schannel accepts a
# certificate from an unknown authority, where Windows checks its store.
https_check() {
  local tls=$work/tls
  mkdir -p "$tls/nginx"
  # RSA keys: Wine's crypt32 now and then refuses a sound ECDSA signature
  # (CERT_TRUST_IS_NOT_SIGNATURE_VALID, about one run in eight here).
  local authority
  for authority in ca other-ca; do
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tls/$authority.key" \
      -out "$tls/$authority.pem" -days 2 -subj "/CN=clipcomb $authority" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  done
  openssl req -newkey rsa:2048 -nodes -keyout "$tls/site.key" -out "$tls/site.csr" \
    -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null
  openssl x509 -req -in "$tls/site.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -set_serial 2 -days 2 \
    -copy_extensions copy -out "$tls/site.pem" 2>/dev/null
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # A name, not 127.0.0.1: libcurl 7.88's Schannel code checks the
  # certificate's DNS names only when it verifies against SSL_CERT_FILE.
  local site=https://localhost:$port
  "$linux/tools/demo_site" --root "$site" --dump "$tls/pages" >/dev/null 2>&1
  cat >"$tls/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
pid $tls/nginx/nginx.pid;
error_log $tls/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $tls/nginx/body;
  proxy_temp_path $tls/nginx/proxy;
  fastcgi_temp_path $tls/nginx/fastcgi;
  uwsgi_temp_path $tls/nginx/uwsgi;
  scgi_temp_path $tls/nginx/scgi;
  types { }
  default_type text/html;
  charset utf-8;
  gzip on;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $tls/site.pem;
    ssl_certificate_key $tls/site.key;
    root $tls/pages;
    location / { try_files \$uri \$uri/index.html =404; }
  }
}
CONF
  nginx -p "$tls/nginx" -e "$tls/nginx/error.log" -c "$tls/nginx/nginx.conf" >/dev/null 2>&1 &
  nginx_pid=$!
  local up=false
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      up=true
      break
    fi
    sleep 0.1
  done
  if ! $up; then
    fail "https: nginx did not start: $(cat "$tls/nginx/error.log")"
    return
  fi
  run https.linux env CLIPCOMB_TEST_SITE_ROOT="$site" SSL_CERT_FILE="$tls/ca.pem" \
    "$linux/tests/real/clipcomb_site_from_env" 12
  run https.windows env CLIPCOMB_TEST_SITE_ROOT="$site" SSL_CERT_FILE="$tls/ca.pem" \
    wine "$win/clipcomb_site_from_env.exe" 12
  if [ "$(cat "$work/https.windows.status")" != 0 ] || [ ! -s "$work/https.windows.out" ] ||
    ! cmp -s "$work/https.linux.out" "$work/https.windows.out"; then
    fail "https: exit $(cat "$work/https.windows.status"), $(tail -1 "$work/https.windows.err")"
  fi
  echo "https: exit $(cat "$work/https.windows.status"), $(wc -c <"$work/https.windows.out") bytes out"
  # A certificate from another authority than the one trusted: one fatal
  # line naming the home page (the TLS library's words differ), exit 1.
  run https-untrusted.windows env CLIPCOMB_TEST_SITE_ROOT="$site" SSL_CERT_FILE="$tls/other-ca.pem" \
    wine "$win/clipcomb_site_from_env.exe" 3
  if [ "$(cat "$work/https-untrusted.windows.status")" != 1 ] || [ -s "$work/https-untrusted.windows.out" ] ||
    ! grep -q "^Get $site: " "$work/https-untrusted.windows.err"; then
    fail "https-untrusted: exit $(cat "$work/https-untrusted.windows.status"), $(tail -1 "$work/https-untrusted.windows.err")"
  fi
  echo "https-untrusted: exit $(cat "$work/https-untrusted.windows.status"), $(tail -1 "$work/https-untrusted.windows.err")"
  # SSL_CERT_DIR where TLS needs it: one fatal line naming the home page, not
  # a silent fall-back to the Windows store. With SSL_CERT_FILE set too it
  # is ignored, and the log says so.
  run https-cert-dir.windows env CLIPCOMB_TEST_SITE_ROOT="$site" SSL_CERT_DIR="$tls" \
    wine "$win/clipcomb_site_from_env.exe" 3
  if [ "$(cat "$work/https-cert-dir.windows.status")" != 1 ] || [ -s "$work/https-cert-dir.windows.out" ] ||
    [ "$(tail -1 "$work/https-cert-dir.windows.err")" != \
      "Get $site: SSL_CERT_DIR is not supported on this system: name a file of PEM certificates in SSL_CERT_FILE instead" ]; then
    fail "https-cert-dir: exit $(cat "$work/https-cert-dir.windows.status"), $(tail -1 "$work/https-cert-dir.windows.err")"
  fi
  echo "https-cert-dir: exit $(cat "$work/https-cert-dir.windows.status"), $(tail -1 "$work/https-cert-dir.windows.err")"
  run https-both.windows env CLIPCOMB_TEST_SITE_ROOT="$site" SSL_CERT_FILE="$tls/ca.pem" SSL_CERT_DIR="$tls" \
    wine "$win/clipcomb_site_from_env.exe" 12
  if [ "$(cat "$work/https-both.windows.status")" != 0 ] || ! cmp -s "$work/https.linux.out" "$work/https-both.windows.out" ||
    ! grep -qx "SSL_CERT_DIR is not supported on this system and is ignored: SSL_CERT_FILE names the certificates to trust" \
      "$work/https-both.windows.err"; then
    fail "https-both: exit $(cat "$work/https-both.windows.status"), $(head -3 "$work/https-both.windows.err")"
  fi
  echo "https-both: exit $(cat "$work/https-both.windows.status"), $(sed -n 2p "$work/https-both.windows.err")"
}
if command -v nginx >/dev/null && command -v openssl >/dev/null && command -v python3 >/dev/null; then
  https_check
else
  echo "https: skipped, nginx, openssl or python3 is missing"
fi

if ((failures)); then
  echo "test-windows: $failures failed" >&2
  exit 1
fi
echo "test-windows: all passed"
