#!/usr/bin/env bash
# Download speed of qmhost beside nginx serving the same files over loopback:
#   (a) one 1 GiB file, (b) 1,000 files of 64 KiB fetched one after another on one connection.
# Prints MB/s (10^6 bytes per second) for both servers and the ratio qmhost/nginx: the bytes over
# the summed transfer times, and for the small files also the rate of the median file, which
# load from other programs on the machine disturbs far less.
#
# Builds and installs nothing: it expects a built qmhost (script/bootstrap builds build/out/qmhost)
# and an nginx binary. Everything it creates lives in one temporary folder that is removed, with
# both servers stopped, however the script ends.
#
# Usage: bench/compare-nginx.sh [RUNS]        RUNS: measurements per case, the median is shown (default 3)
# Environment: QMHOST (default build/out/qmhost), NGINX (default nginx from PATH),
#              BENCH_TMP (parent of the temporary folder, default $TMPDIR or /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
qmhost=${QMHOST:-build/out/qmhost}
nginx=${NGINX:-$(command -v nginx || true)}
readonly big_mib=1024 small_count=1000 small_kib=64
# Upper bounds for every step, so a server that hangs ends the script instead of the machine's patience.
readonly start_limit=15 big_limit=600 small_limit=600

fail() { echo "compare-nginx: $*" >&2; exit 1; }

[ -x "$qmhost" ] || fail "no qmhost at $qmhost; build it first (script/bootstrap) or set QMHOST"
[ -n "$nginx" ] && [ -x "$nginx" ] || fail "nginx is not installed; install it with: apt-get install -y nginx-light (or: apt-get install -y nginx)"
command -v curl >/dev/null || fail "curl is not installed; install it with: apt-get install -y curl"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || fail "RUNS must be a positive number"

work=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/qm-compare-nginx-XXXXXX")
nginx_pid= qmhost_pid=
cleanup() {
  local pid
  for pid in $nginx_pid $qmhost_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $nginx_pid $qmhost_pid; do
    # Bounded: a server that ignores TERM for 5 s is killed.
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A loopback port nobody listens on now (the /dev/tcp connect fails).
free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  fail "no free port found"
}

wait_until_serving() {  # URL NAME PID
  for _ in $(seq $((start_limit * 10))); do
    curl -s -o /dev/null --max-time 2 "$1" && return
    kill -0 "$3" 2>/dev/null || fail "$2 ended at start; see $work/$2.log"
    sleep 0.1
  done
  fail "$2 did not answer within ${start_limit}s"
}

echo "Creating a ${big_mib} MiB file and ${small_count} files of ${small_kib} KiB in $work/data ..."
data=$work/data
mkdir -p "$data/files" "$work/nginx/temp" "$work/nginx/uploads"
# nginx started by root serves from unprivileged worker processes: they must reach the files.
chmod a+rx "$work"
chmod a+rwx "$work/nginx/temp" "$work/nginx/uploads"
head -c $((big_mib * 1024 * 1024)) /dev/urandom >"$data/big.bin"
head -c $((small_count * small_kib * 1024)) /dev/urandom | split -b "${small_kib}K" -d -a 4 - "$data/files/file-"

nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $data;
    location /upload/ {
      root $work/nginx/uploads;
      dav_methods PUT;
      create_full_put_path on;
      client_max_body_size 0;
    }
  }
}
EOF
"$nginx" -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" >"$work/nginx.log" 2>&1 &
nginx_pid=$!

# qmhost listens on all interfaces; only its loopback address is used here. Its standard input
# stays open (it takes commands there) until the script ends.
qm_port=$(free_port)
mkfifo "$work/qmhost.in"
"$qmhost" --port "$qm_port" "$data" <"$work/qmhost.in" >"$work/qmhost.log" 2>&1 &
qmhost_pid=$!
exec 9>"$work/qmhost.in"

wait_until_serving "http://127.0.0.1:$nginx_port/files/file-0000" nginx "$nginx_pid"
wait_until_serving "http://127.0.0.1:$qm_port/" qmhost "$qmhost_pid"
grep -q "^http://127.0.0.1:$qm_port/$" "$work/qmhost.log" || fail "qmhost did not print its loopback URL"

# The identifier a folder page links NAME with (a folder or a file).
id_in_page() {  # URL NAME
  curl -s --max-time 30 "$1" | grep -o "id=[0-9A-F-]*\">$2</a>" | head -n 1 | sed 's/^id=\([0-9A-F-]*\)".*/\1/'
}
qm=http://127.0.0.1:$qm_port
layout_root=$(id_in_page "$qm/" '\[Root\]')
data_id=$(id_in_page "$qm/?cmd=list&id=$layout_root" "$(basename "$data")")
big_id=$(id_in_page "$qm/?cmd=list&id=$data_id" big.bin)
files_id=$(id_in_page "$qm/?cmd=list&id=$data_id" files)
[ -n "$big_id" ] && [ -n "$files_id" ] || fail "cannot find the shared files in qmhost's pages"

# One curl config per server for the small files: curl keeps one connection for all of them.
curl -s --max-time 30 "$qm/?cmd=list&id=$files_id" | grep -o 'cmd=download&amp;id=[0-9A-F-]*' | sed 's/.*id=//' |
  sort -u | while read -r id; do
  printf 'url = "%s/?cmd=download&id=%s"\noutput = "/dev/null"\n' "$qm" "$id"
done >"$work/qmhost-small.curl"
for f in "$data"/files/file-*; do
  printf 'url = "http://127.0.0.1:%s/files/%s"\noutput = "/dev/null"\n' "$nginx_port" "$(basename "$f")"
done >"$work/nginx-small.curl"
[ "$(grep -c '^url' "$work/qmhost-small.curl")" -eq "$small_count" ] ||
  fail "qmhost's page lists $(grep -c '^url' "$work/qmhost-small.curl") of the $small_count files"

# Prints "seconds bytes" for one measurement; a short or failed transfer stops the script.
measure_big() {  # URL
  local out
  out=$(curl -s --fail --max-time "$big_limit" -o /dev/null -w '%{time_total} %{size_download}\n' "$1") ||
    fail "download of $1 failed"
  [ "${out#* }" -eq $((big_mib * 1024 * 1024)) ] || fail "download of $1 was short: $out"
  echo "$out"
}
# Adds a third field: the median time of one file in milliseconds.
measure_small() {  # CURL-CONFIG
  local out
  out=$(curl -s --fail --max-time "$small_limit" -K "$1" -w '%{time_total} %{size_download}\n') ||
    fail "small files from $1 failed"
  echo "$out" | sort -g | awk -v n="$small_count" -v size=$((small_kib * 1024)) '
    { t += $1; b += $2; one[NR] = $1 }
    END { if (NR != n || b != n * size) exit 1; printf "%.6f %d %.3f\n", t, b, one[int((NR + 1) / 2)] * 1000 }' ||
    fail "small files from $1 were short"
}

# The median over lines of "seconds bytes [ms-per-file]" of an awk expression of the fields.
median_of() {  # EXPRESSION PRINTF-FORMAT
  local expression=$1
  awk "{ print $expression }" | sort -g | awk -v format="$2" '{ r[NR] = $1 } END { printf format, r[int((NR + 1) / 2)] }'
}

run_case() {  # NAME MEASURE NGINX-ARG QMHOST-ARG
  local name=$1 measure=$2 nginx_out="" qm_out="" nginx_rate qm_rate
  # One untimed pass each, so both read the files from the page cache.
  $measure "$3" >/dev/null
  $measure "$4" >/dev/null
  for _ in $(seq "$runs"); do
    nginx_out+=$($measure "$3")$'\n'
    qm_out+=$($measure "$4")$'\n'
  done
  nginx_rate=$(printf '%s' "$nginx_out" | median_of '$2 / $1 / 1e6' %.1f)
  qm_rate=$(printf '%s' "$qm_out" | median_of '$2 / $1 / 1e6' %.1f)
  printf '%s\n  nginx %8s MB/s   qmhost %8s MB/s   qmhost/nginx %s\n' "$name" "$nginx_rate" "$qm_rate" \
    "$(awk -v q="$qm_rate" -v n="$nginx_rate" 'BEGIN { printf "%.2f", q / n }')"
  if [ "$measure" = measure_small ]; then
    local nginx_ms qm_ms
    nginx_ms=$(printf '%s' "$nginx_out" | median_of '$3' %.3f)
    qm_ms=$(printf '%s' "$qm_out" | median_of '$3' %.3f)
    awk -v n="$nginx_ms" -v q="$qm_ms" -v size=$((small_kib * 1024)) 'BEGIN {
      printf "  one file, median: nginx %s ms (%.1f MB/s)   qmhost %s ms (%.1f MB/s)   qmhost/nginx %.2f\n",
        n, size / n / 1e3, q, size / q / 1e3, n / q }'
  fi
}

echo "nginx $("$nginx" -v 2>&1 | sed 's/.*nginx\///') on 127.0.0.1:$nginx_port, qmhost on 127.0.0.1:$qm_port; median of $runs runs"
run_case "(a) one ${big_mib} MiB file" measure_big \
  "http://127.0.0.1:$nginx_port/big.bin" "$qm/?cmd=download&id=$big_id"
run_case "(b) ${small_count} files of ${small_kib} KiB, one by one" measure_small \
  "$work/nginx-small.curl" "$work/qmhost-small.curl"
