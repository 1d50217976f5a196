#!/usr/bin/env bash
# Upload throughput over loopback, side by side in one run: a file (1 GiB unless told) uploaded
# to qmhost through its WebSocket protocol with the uploader script's pacing, and the same file
# sent as an HTTP PUT to nginx's WebDAV module. Prints MB/s for each side and their ratio.
#
# Usage: bench/upload-compare.sh [BUILD_DIR [SIZE_MIB [ROUNDS]]]
# Needs nginx (Debian nginx-light) and qmhost and bench_upload built in BUILD_DIR (default build):
#   cmake --build build --target qmhost bench_upload
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
size_mib=${2:-1024}
rounds=${3:-3}
qmhost=$build_dir/out/qmhost
bench=$build_dir/bench/bench_upload

for program in "$qmhost" "$bench"; do
  if [ ! -x "$program" ]; then
    echo "upload-compare: $program is missing; build it with: cmake --build $build_dir --target qmhost bench_upload" >&2
    exit 1
  fi
done
if ! command -v nginx >/dev/null; then
  echo "upload-compare: nginx is needed (apt-get install nginx-light)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-upload-compare-XXXXXX")
server_pids=()
cleanup() {
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A loopback port nothing answers on right now. A server that loses the race to another
# program fails to start, and the readiness wait below says so.
free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  echo "upload-compare: no free port found" >&2
  return 1
}

# wait_until DESCRIPTION SECONDS COMMAND...: polls COMMAND until it succeeds or time runs out.
wait_until() {
  local what=$1 deadline=$((SECONDS + $2))
  shift 2
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "upload-compare: $what did not happen in time" >&2
      return 1
    fi
    sleep 0.1
  done
}

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
qmhost_ready() { grep -q 'Open one of these addresses' "$work/qmhost.log"; }

# Set TMPDIR to choose the file system the uploads land on (a tmpfs leaves the disk out).
echo "upload-compare: writing a ${size_mib} MiB source file in $work ($(stat -f -c %T "$work"))"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/source.bin"

mkdir -p "$work/qmhost-share" "$work/dav-root" "$work/nginx"
qmhost_port=$(free_port)
"$qmhost" --port "$qmhost_port" "$work/qmhost-share" </dev/null >"$work/qmhost.log" 2>&1 &
server_pids+=($!)
wait_until "qmhost start (log: $work/qmhost.log)" 60 qmhost_ready || { cat "$work/qmhost.log" >&2; exit 1; }

dav_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$dav_port;
    root $work/dav-root;
    client_max_body_size 0;
    location / {
      dav_methods PUT;
    }
  }
}
EOF
# As root, nginx's worker would run as nobody and could not write into the work folder.
if [ "$(id -u)" = 0 ]; then sed -i "1i user root;" "$work/nginx/nginx.conf"; fi
nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
server_pids+=($!)
wait_until "nginx start on port $dav_port" 30 port_answers "$dav_port" || { cat "$work/nginx/error.log" >&2; exit 1; }

echo "upload-compare: qmhost from $build_dir ($(grep -m1 '^CMAKE_BUILD_TYPE' "$build_dir/CMakeCache.txt" | cut -d= -f2)) on port $qmhost_port, $(nginx -v 2>&1 | sed 's/^nginx version: //') on port $dav_port"
"$bench" --source "$work/source.bin" --qmhost-port "$qmhost_port" --dav-port "$dav_port" \
  --qmhost-dir "$work/qmhost-share" --dav-dir "$work/dav-root" --rounds "$rounds"
