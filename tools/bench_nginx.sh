# nginx for the benchmarks that time whole runs against a real server
# (tools/bench_rate.sh, tools/bench_trouble.sh): sourced, not run. It serves
# the demo site's pages as static files, over HTTP/1.1 on one port and
# HTTP/2 over TLS on another, or passes every request to a demo site of its
# own with a latency (the slow backend), with the directives a benchmark
# asks for; its access log has the status of every answer.
# Needs: the caller's `workdir` (a fresh temporary directory) and a build in
# build/. CLIPCOMB_FROM_ENV=path times another build's clipcomb_site_from_env.

clipcomb_from_env=${CLIPCOMB_FROM_ENV:-build/tests/real/clipcomb_site_from_env}
nginx_pid=
source tools/demo_site.sh

# A loopback port nothing listens on now, below the ephemeral ports that
# connections take (another program may take it first: nginx then fails to
# start and says so).
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

# Waits up to 10 s for something to listen on 127.0.0.1:$1.
wait_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# Sets up the certificate, the ports and the site's pages for POSTS posts
# at both addresses: http_root (HTTP/1.1) and https_root (HTTP/2).
nginx_setup() {
  local posts=$1
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || { echo "needs nginx: run tools/install-deps.sh" >&2; exit 1; }
  [ -x "$clipcomb_from_env" ] || { echo "needs $clipcomb_from_env: build the tests" >&2; exit 1; }
  chmod 755 "$workdir"  # nginx's workers run as another user
  mkdir -p "$workdir/nginx/temp"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$workdir/key.pem" \
    -out "$workdir/cert.pem" -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost \
    2>/dev/null
  http_port=$(free_port)
  https_port=$(free_port)
  http_root=http://127.0.0.1:$http_port
  https_root=https://localhost:$https_port
  build/tools/demo_site --posts "$posts" --root "$http_root" --dump "$workdir/http" >/dev/null 2>&1
  build/tools/demo_site --posts "$posts" --root "$https_root" --dump "$workdir/https" >/dev/null 2>&1
  site_posts=$posts
}

# Starts nginx with HTTP_DIRECTIVES (inside http {}), SERVER_DIRECTIVES
# (inside each server {}) and MAIN_DIRECTIVES (top level), serving files,
# or with BACKEND_LATENCY_MS set, passing requests to a demo site that
# waits that long before every answer.
nginx_start() {
  local location_http='try_files $uri $uri/index.html =404;' location_https
  location_https=$location_http
  if [ -n "${BACKEND_LATENCY_MS:-}" ]; then
    # A backend per site: its pages' links name that site's address.
    local proto
    for proto in h1 h2; do
      start_demo_site build/tools/demo_site "$workdir/backend-$proto.log" --posts "$site_posts" \
        --latency-ms "$BACKEND_LATENCY_MS" --root "$(root_of "$proto")" || exit 1
      if [ "$proto" = h1 ]; then location_http="proxy_pass http://127.0.0.1:$demo_site_port;"
      else location_https="proxy_pass http://127.0.0.1:$demo_site_port;"; fi
    done
  fi
  cat >"$workdir/nginx/nginx.conf" <<EOF
daemon off;
master_process on;
worker_processes 1;
pid $workdir/nginx/nginx.pid;
error_log $workdir/nginx/error.log warn;
${MAIN_DIRECTIVES:-}
events { worker_connections 4096; }
http {
  log_format bench '\$server_protocol \$status \$msec \$request_uri';
  access_log $workdir/nginx/access.log bench;
  client_body_temp_path $workdir/nginx/temp/body;
  proxy_temp_path $workdir/nginx/temp/proxy;
  fastcgi_temp_path $workdir/nginx/temp/fastcgi;
  uwsgi_temp_path $workdir/nginx/temp/uwsgi;
  scgi_temp_path $workdir/nginx/temp/scgi;
  types { }
  default_type text/html;
  charset utf-8;
  gzip on;
  gzip_proxied any;
  keepalive_timeout 75s;
  ${HTTP_DIRECTIVES:-}
  server {
    listen 127.0.0.1:$http_port;
    root $workdir/http;
    ${SERVER_DIRECTIVES:-}
    location / { $location_http }
  }
  server {
    listen 127.0.0.1:$https_port ssl http2;
    ssl_certificate $workdir/cert.pem;
    ssl_certificate_key $workdir/key.pem;
    root $workdir/https;
    ${SERVER_DIRECTIVES:-}
    location / { $location_https }
  }
}
EOF
  : >"$workdir/nginx/access.log"
  nginx -p "$workdir/nginx" -e "$workdir/nginx/error.log" -c "$workdir/nginx/nginx.conf" \
    >"$workdir/nginx/output.log" 2>&1 &
  nginx_pid=$!
  wait_port "$http_port" && wait_port "$https_port" ||
    { echo "nginx did not start:" >&2; tail -n 5 "$workdir/nginx/error.log" >&2; exit 1; }
}

# The running nginx's process id: the one this shell started, or one that a
# restart in another shell started (its pid file says).
running_nginx() {
  local pid
  pid=$(cat "$workdir/nginx/nginx.pid" 2>/dev/null || true)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && { echo "$pid"; return; }
  [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null && echo "$nginx_pid"
  return 0
}

# Stops nginx (SIGTERM: a fast shutdown) and waits until it is gone.
kill_nginx() {
  local pid
  pid=$(running_nginx)
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do sleep 0.02; done
}

nginx_stop() {
  kill_nginx
  nginx_pid=
  stop_demo_site
}

# Stops nginx (a fast shutdown that drops every connection), keeps its
# ports closed for $1 seconds, and starts it again as it was.
nginx_restart() {
  kill_nginx
  sleep "$1"
  nginx -p "$workdir/nginx" -e "$workdir/nginx/error.log" -c "$workdir/nginx/nginx.conf" \
    >>"$workdir/nginx/output.log" 2>&1 &
  nginx_pid=$!
}

# Starts nginx again as it was when it is not running (a restart that a
# run's end cut short).
nginx_ensure_running() {
  [ -n "$(running_nginx)" ] && return 0
  nginx -p "$workdir/nginx" -e "$workdir/nginx/error.log" -c "$workdir/nginx/nginx.conf" \
    >>"$workdir/nginx/output.log" 2>&1 &
  nginx_pid=$!
  wait_port "$http_port" && wait_port "$https_port"
}

nginx_reload() { kill -HUP "$(running_nginx)"; }

# The site's address for protocol h1 or h2.
root_of() { [ "$1" = h2 ] && echo "$https_root" || echo "$http_root"; }

# Runs clipcomb N against the site over protocol PROTO (h1 or h2), gallery
# in $workdir/out.html, log in $workdir/log, "wall_s" in $workdir/time;
# returns its exit status. Checks nothing.
clipcomb_run() {
  local n=$1 status=0
  : >"$workdir/nginx/access.log"
  /usr/bin/time -f '%e' -o "$workdir/time" \
    env -u HTTP_PROXY -u HTTPS_PROXY -u http_proxy -u https_proxy -u ALL_PROXY -u all_proxy \
    CLIPCOMB_TEST_SITE_ROOT="$(root_of "$PROTO")" SSL_CERT_FILE="$workdir/cert.pem" \
    "$clipcomb_from_env" "$n" >"$workdir/out.html" 2>"$workdir/log" || status=$?
  return $status
}

# Whether the last run succeeded with N posts in its gallery; says why not.
run_ok() {
  local n=$1 status=$2 sections
  if ((status != 0)); then
    echo "run failed ($status):" >&2
    tail -n 3 "$workdir/log" >&2
    return 1
  fi
  sections=$(grep -o '<hr><section>' "$workdir/out.html" | wc -l)
  ((sections == n + 1)) || { echo "the gallery has $((sections - 1)) posts" >&2; return 1; }
}

# "requests refused" of the last run, from nginx's access log (a refusal is
# a 429 or 503).
answer_counts() {
  awk '{ n++ } $2 == 429 || $2 == 503 { r++ } END { printf "%d %d\n", n, r }' "$workdir/nginx/access.log"
}
