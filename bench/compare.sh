#!/usr/bin/env bash
# qmhost beside nginx on this machine, side by side in one run, over loopback with every file in
# the page cache: browser upload in each engine (the page against the engine's own WebSocket
# ceiling and against its fetch PUT to nginx), protocol upload (against nginx's PUT as it answers,
# and against that PUT followed by an fdatasync of the stored file, since qmhost answers only once
# the file is on disk), folder page of 10,000 entries, download of 1 GiB (and the server's CPU
# time for it), 1,000 files of 64 KiB one by one, requests per second of a 10-entry page, the
# latency of that page on one connection alone and under a mix of big work (four 1 GiB
# downloads, two 1 GiB uploads and a 100,000-entry folder page every two seconds, against the
# same server), qmhost's resident memory during a download and an upload and across a long run
# of 1,000,000 page requests, and a folder as one zip (8 files of 128 MiB against the 1 GiB from
# a plain 16 KiB read-and-send server, 10,000 files of 4 KiB against Debian's zip -0 writing to
# /dev/null). Each row alternates which server goes first and shows the median of RUNS
# measurements and the ratio (above 1: qmhost is faster, or uses less).
#
# Not part of the test suite. Builds and installs nothing; it expects:
#   cmake --build build --target qmhost bench_upload bench_requests bench_reference_server
#   nginx (Debian nginx-light), curl, zip (for the zip rows), Node.js 20 or later, and for the browser rows Debian's
#   chromium, firefox-esr, webkit2gtk-driver and xvfb (script/bootstrap installs them)
# Everything it creates lives in one temporary folder that is removed, with every server and
# browser it started stopped, however the script ends. Needs about 5 GiB free there.
#
# Usage: bench/compare.sh [RUNS]          RUNS: measurements per row, the median is shown (default 3)
# Environment: BUILD_DIR (default build), NGINX (default nginx from PATH), CHROMIUM
#              (default /usr/bin/chromium), FIREFOX (default /usr/bin/firefox-esr), WEBKIT_DRIVER
#              (default /usr/bin/WebKitWebDriver), BENCH_TMP (parent of the temporary folder,
#              default $TMPDIR or /tmp), SKIP_BROWSER=1 to leave out the browser rows,
#              ENGINES (default "chromium firefox webkit") for some of them, ROWS (default all
#              of: browser upload page download zip small rate latency memory longrun) for some
#              rows, VERBOSE=1 to show every measurement beside the median.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
build=${BUILD_DIR:-build}
qmhost=$build/out/qmhost
bench_upload=$build/bench/bench_upload
bench_requests=$build/bench/bench_requests
nginx=${NGINX:-$(command -v nginx || true)}
chromium=${CHROMIUM:-/usr/bin/chromium}
firefox=${FIREFOX:-/usr/bin/firefox-esr}
webkit_driver=${WEBKIT_DRIVER:-/usr/bin/WebKitWebDriver}
engines=${ENGINES:-chromium firefox webkit}
# The browser rows send a smaller file: each engine sends it five ways per run.
readonly browser_mib=256
readonly big_mib=1024 small_count=1000 small_kib=64 listing_count=10000 rate_seconds=5 rate_connections=32
readonly concurrent_downloads=16
# The zip rows: the big file cut into pieces, and many small files.
readonly zip_pieces=8 zip_small_count=10000 zip_small_kib=4
# The page latency rows: how long each one samples, and the mix beside it.
readonly latency_seconds=20 mix_warmup_seconds=2 mix_downloads=4 mix_uploads=2 huge_count=100000 huge_period=2
readonly start_limit=15 transfer_limit=600
# The long run: page requests after a warm-up that fills the activity log's scrollback.
readonly long_requests=1000000 long_warmup_requests=20000

fail() { echo "compare: $*" >&2; exit 1; }
rows_wanted=" ${ROWS:-browser upload page download zip small rate latency memory longrun} "
[ "${SKIP_BROWSER:-}" = 1 ] && rows_wanted=${rows_wanted/ browser / }
wanted() { [[ "$rows_wanted" == *" $1 "* ]]; }

[[ "$runs" =~ ^[1-9][0-9]*$ ]] || fail "RUNS must be a positive number"
# A p99 under the mix varies from run to run by half or more (the disk's writeback, the
# scheduler on two cores), so these rows take at least five runs whatever RUNS says.
readonly latency_runs=$((runs > 5 ? runs : 5))
for program in "$qmhost" "$bench_upload" "$bench_requests"; do
  [ -x "$program" ] || fail "$program is missing; build it: cmake --build $build --target qmhost bench_upload bench_requests"
done
# The zip rows compare with programs of their own; every other row needs nginx.
needs_nginx=false
for name in browser upload page download small rate latency memory; do wanted "$name" && needs_nginx=true; done
if $needs_nginx; then
  [ -n "$nginx" ] && [ -x "$nginx" ] || fail "nginx is not installed (apt-get install -y nginx-light)"
fi
command -v curl >/dev/null || fail "curl is not installed"
if wanted zip; then
  command -v zip >/dev/null || fail "zip is not installed (apt-get install -y zip)"
fi
if wanted browser; then
  command -v node >/dev/null || fail "Node.js is not installed, or set SKIP_BROWSER=1"
  for engine in $engines; do
    case $engine in
      chromium) [ -x "$chromium" ] || fail "no Chromium at $chromium (apt-get install -y chromium), or set ENGINES" ;;
      firefox) [ -x "$firefox" ] || fail "no Firefox at $firefox (apt-get install -y firefox-esr), or set ENGINES" ;;
      webkit)
        [ -x "$webkit_driver" ] || fail "no WebKitWebDriver at $webkit_driver (apt-get install -y webkit2gtk-driver), or set ENGINES"
        command -v xvfb-run >/dev/null || fail "WebKit needs xvfb-run (apt-get install -y xvfb), or set ENGINES"
        ;;
      *) fail "unknown engine $engine in ENGINES" ;;
    esac
  done
fi

work=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/qm-compare-XXXXXX")
pids=()
mix_groups=()
cleanup() {
  local pid
  for pid in "${mix_groups[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    # Bounded: whatever ignores TERM for 5 s is killed.
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A loopback port nobody listens on now. A server that loses the race to another program fails
# to start, and the readiness wait says so.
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

# ---- the files ------------------------------------------------------------------------------

echo "compare: creating the files in $work ..."
data=$work/data
mkdir -p "$data/files" "$data/listing" "$data/huge" "$data/ten" "$work/incoming" "$work/dav" "$work/sources" "$work/nginx/temp"
chmod a+rx "$work"
head -c $((big_mib * 1024 * 1024)) /dev/urandom >"$data/big.bin"
head -c $((small_count * small_kib * 1024)) /dev/urandom | split -b "${small_kib}K" -d -a 4 - "$data/files/file-"
# Names of the kinds people share: text files (preview link), others, some with bytes to escape.
fill_folder() {  # FOLDER COUNT
  (cd "$1" && seq 1 "$2" | awk '{
    kind = $1 % 3
    if (kind == 0) print "notes-" $1 ".txt"; else if (kind == 1) print "Report " $1 " & notes (v2).pdf"; else print "holiday-photo-" $1 ".jpg"
  }' | tr '\n' '\0' | xargs -0 touch)
}
fill_folder "$data/listing" "$listing_count"
fill_folder "$data/huge" "$huge_count"
for i in $(seq 1 10); do head -c 1024 /dev/urandom >"$data/ten/entry-$i.bin"; done
# Uploads need a new name each time; hard links share the page cache of one file.
for i in $(seq 1 "$runs"); do ln "$data/big.bin" "$work/sources/upload-$i.bin"; done
mkdir -p "$work/browser-sources"
head -c $((browser_mib * 1024 * 1024)) "$data/big.bin" >"$data/browser.bin"
for i in $(seq 1 "$runs"); do ln "$data/browser.bin" "$work/browser-sources/upload-$i.bin"; done
echo '<!DOCTYPE html><title>upload</title><body></body>' >"$work/dav/blank.html"
if wanted zip; then
  mkdir -p "$data/zip-big" "$data/zip-small"
  split -n "$zip_pieces" -d "$data/big.bin" "$data/zip-big/piece-"
  head -c $((zip_small_count * zip_small_kib * 1024)) /dev/urandom |
    split -b "${zip_small_kib}K" -d -a 5 - "$data/zip-small/file-"
  cat "$data/zip-big/"* "$data/zip-small/"* >/dev/null
fi
cat "$data/big.bin" "$work/sources/"* "$data/browser.bin" >/dev/null

# ---- the servers ----------------------------------------------------------------------------

nginx_port=$(free_port)
dav_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
$([ "$(id -u)" = 0 ] && echo "user root;")
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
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
    location /listing/ { autoindex on; }
    location /huge/ { autoindex on; }
    location /ten/ { autoindex on; }
  }
  server {
    listen 127.0.0.1:$dav_port;
    root $work/dav;
    client_max_body_size 0;
    location / { dav_methods PUT; }
  }
}
EOF
if $needs_nginx; then
  "$nginx" -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" >"$work/nginx.log" 2>&1 &
  nginx_pid=$!
  pids+=("$nginx_pid")
fi

# qmhost takes commands on its standard input; it stays open until the script ends.
qm_port=$(free_port)
mkfifo "$work/qmhost.in"
"$qmhost" --port "$qm_port" "$data" "$work/incoming" <"$work/qmhost.in" >"$work/qmhost.log" 2>&1 &
qmhost_pid=$!
pids+=("$qmhost_pid")
exec 9>"$work/qmhost.in"

if $needs_nginx; then
  wait_until_serving "http://127.0.0.1:$nginx_port/ten/" nginx "$nginx_pid"
  wait_until_serving "http://127.0.0.1:$dav_port/blank.html" nginx "$nginx_pid"
fi
wait_until_serving "http://127.0.0.1:$qm_port/" qmhost "$qmhost_pid"

qm=http://127.0.0.1:$qm_port
ng=http://127.0.0.1:$nginx_port
# The identifier a folder page links NAME with (a folder or a file).
id_in_page() {  # URL NAME
  curl -s --max-time 60 "$1" | grep -o "id=[0-9A-F-]*\">$2</a>" | head -n 1 | sed 's/^id=\([0-9A-F-]*\)".*/\1/'
}
layout_root=$(id_in_page "$qm/" '\[Root\]')
data_id=$(id_in_page "$qm/?cmd=list&id=$layout_root" data)
incoming_id=$(id_in_page "$qm/?cmd=list&id=$layout_root" incoming)
big_id=$(id_in_page "$qm/?cmd=list&id=$data_id" big.bin)
files_id=$(id_in_page "$qm/?cmd=list&id=$data_id" files)
listing_id=$(id_in_page "$qm/?cmd=list&id=$data_id" listing)
huge_id=$(id_in_page "$qm/?cmd=list&id=$data_id" huge)
ten_id=$(id_in_page "$qm/?cmd=list&id=$data_id" ten)
if wanted zip; then
  zip_big_id=$(id_in_page "$qm/?cmd=list&id=$data_id" zip-big)
  zip_small_id=$(id_in_page "$qm/?cmd=list&id=$data_id" zip-small)
  [ -n "$zip_big_id" ] && [ -n "$zip_small_id" ] || fail "cannot find the zip folders in qmhost's pages"
fi
for id in layout_root data_id incoming_id big_id files_id listing_id huge_id ten_id; do
  [ -n "${!id}" ] || fail "cannot find $id in qmhost's pages"
done

curl -s --max-time 60 "$qm/?cmd=list&id=$files_id" | grep -o 'cmd=download&amp;id=[0-9A-F-]*' | sed 's/.*id=//' |
  sort -u | while read -r id; do printf 'url = "%s/?cmd=download&id=%s"\noutput = "/dev/null"\n' "$qm" "$id"; done \
  >"$work/qmhost-small.curl"
for f in "$data"/files/file-*; do
  printf 'url = "%s/files/%s"\noutput = "/dev/null"\n' "$ng" "$(basename "$f")"
done >"$work/nginx-small.curl"
[ "$(grep -c '^url' "$work/qmhost-small.curl")" -eq "$small_count" ] || fail "qmhost's page lists too few small files"

# ---- measuring ------------------------------------------------------------------------------

# Prints the median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print v[int((NR + 1) / 2)] }'; }

# Runs MEASURE for nginx and qmhost RUNS times each, alternating which goes first, after one
# untimed pass each; sets $nginx_value and $qm_value to the medians.
paired() {  # MEASURE NGINX-ARG QMHOST-ARG
  local measure=$1 nginx_values="" qm_values=""
  "$measure" "$2" >/dev/null
  "$measure" "$3" >/dev/null
  for run in $(seq "$runs"); do
    if [ $((run % 2)) = 1 ]; then
      nginx_values+="$("$measure" "$2")"$'\n'
      qm_values+="$("$measure" "$3")"$'\n'
    else
      qm_values+="$("$measure" "$3")"$'\n'
      nginx_values+="$("$measure" "$2")"$'\n'
    fi
  done
  nginx_value=$(printf '%s' "$nginx_values" | median)
  qm_value=$(printf '%s' "$qm_values" | median)
  if [ -n "${VERBOSE:-}" ]; then
    echo "compare: $measure qmhost:" $qm_values "| other:" $nginx_values >&2
  fi
}

page_ms() {  # URL
  curl -s --fail --max-time 60 -o /dev/null -w '%{time_total}\n' "$1" | awk '{ print $1 * 1000 }' ||
    fail "page $1 failed"
}
download_mbs() {  # URL
  local out
  out=$(curl -s --fail --max-time "$transfer_limit" -o /dev/null -w '%{time_total} %{size_download}\n' "$1") ||
    fail "download of $1 failed"
  [ "${out#* }" -eq $((big_mib * 1024 * 1024)) ] || fail "download of $1 was short: $out"
  echo "$out" | awk '{ print $2 / $1 / 1e6 }'
}
# The CPU time (user and system) the server spends on one download: every nginx process, or
# qmhost, told apart by the URL's port.
cpu_ticks() {  # PID...
  local total=0 pid
  for pid in "$@"; do total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat"))); done
  echo "$total"
}
download_cpu_ms() {  # URL
  local servers before after
  if [[ "$1" == *":$nginx_port/"* ]]; then
    servers=("$nginx_pid" $(pgrep -P "$nginx_pid"))
  else
    servers=("$qmhost_pid")
  fi
  before=$(cpu_ticks "${servers[@]}")
  download_mbs "$1" >/dev/null
  after=$(cpu_ticks "${servers[@]}")
  echo $(((after - before) * 1000 / $(getconf CLK_TCK)))
}
small_files_mbs() {  # CURL-CONFIG
  curl -s --fail --max-time "$transfer_limit" -K "$1" -w '%{time_total} %{size_download}\n' |
    awk -v n="$small_count" -v size=$((small_kib * 1024)) '
      { t += $1; b += $2 } END { if (NR != n || b != n * size) exit 1; print b / t / 1e6 }' ||
    fail "small files from $1 failed"
}
# The file bytes an archive carries per second, so a zip and a plain download compare by time.
zip_payload_mbs() {  # URL PAYLOAD-BYTES
  local out
  out=$(curl -s --fail --max-time "$transfer_limit" -o /dev/null -w '%{time_total} %{size_download}\n' "$1") ||
    fail "zip or download of $1 failed"
  [ "${out#* }" -ge "$2" ] || fail "$1 was short: $out"
  echo "$out" | awk -v payload="$2" '{ print payload / $1 / 1e6 }'
}
zip_big_mbs() { zip_payload_mbs "$1" $((big_mib * 1024 * 1024)); }
zip_small_mbs() {  # URL of qmhost's zip, or the folder for Debian's zip
  case $1 in
    http://*) zip_payload_mbs "$1" $((zip_small_count * zip_small_kib * 1024)) ;;
    *) zip_tool_mbs "$1" ;;
  esac
}
# Debian's zip storing the same folder into /dev/null, timed the same way.
zip_tool_mbs() {  # FOLDER
  local start end
  start=$(date +%s.%N)
  (cd "$(dirname "$1")" && zip -0 -r -q - "$(basename "$1")" >/dev/null) || fail "zip of $1 failed"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v payload=$((zip_small_count * zip_small_kib * 1024)) \
    'BEGIN { print payload / (e - s) / 1e6 }'
}

request_rate() {  # PORT:TARGET
  local out
  out=$("$bench_requests" --port "${1%%:*}" --target "${1#*:}" --connections "$rate_connections" \
    --seconds "$rate_seconds") || fail "requests to $1 failed: $out"
  echo "${out##*rate=}"
}

# One connection asking for PORT:TARGET again and again; sets $latency to "P50 P99" in ms. (Not
# printed: the mix it may run beside must belong to this shell, not to a command substitution.)
page_latency() {  # PORT:TARGET
  local out
  out=$("$bench_requests" --measure latency --port "${1%%:*}" --target "${1#*:}" --connections 1 \
    --seconds "$latency_seconds") || fail "latency of $1 failed: $out"
  latency=$(echo "$out" | sed -n 's/.*p50_ms=\([0-9.]*\) p99_ms=\([0-9.]*\).*/\1 \2/p')
  [ -n "$latency" ] || fail "no latency from $1: $out"
  case $out in *" reconnects=0 "*) ;; *) echo "compare: $1 closed the connection while sampled: $out" >&2 ;; esac
}
ten_page() {  # nginx|qmhost; the PORT:TARGET of that server's 10-entry page
  if [ "$1" = nginx ]; then echo "$nginx_port:/ten/"; else echo "$qm_port:/?cmd=list&id=$ten_id"; fi
}

# The mix beside the page latency: each piece of work starts again when it ends, in a process
# group of its own so that stopping it ends the transfer in flight as well. Each finished piece
# leaves a line in $work/mix-NAME.log, to show how much work each server got through.
repeat_in_group() {  # NAME PERIOD COMMAND...; starts COMMAND at most once per PERIOD seconds
  local log=$work/mix-$1.log period=$2
  shift 2
  setsid bash -c 'log=$1 period=$2; shift 2
    while :; do
      sleep "$period" &
      if "$@"; then echo done >>"$log"; else echo failed >>"$log"; sleep 1; fi
      wait
    done' repeat "$log" "$period" "$@" >/dev/null 2>&1 &
  mix_groups+=("$!")
}
# A PUT as curl sends it, made durable as qmhost makes every upload before it answers (an
# fdatasync of the stored copy: a file removed before the kernel writes it back never reaches
# the disk at all); the copy is then removed so the repeats do not fill the disk.
put_and_remove() {  # SOURCE SECONDS URL STORED
  curl -s --fail --max-time "$2" -T "$1" "$3" && sync -d "$4" && rm -f "$4"
}
export -f put_and_remove
start_mix() {  # nginx|qmhost
  local i kind
  for kind in download upload huge; do : >"$work/mix-$kind.log"; done
  for i in $(seq "$mix_downloads"); do
    if [ "$1" = nginx ]; then
      repeat_in_group download 0 curl -s --fail --max-time "$transfer_limit" -o /dev/null "$ng/big.bin"
    else
      repeat_in_group download 0 curl -s --fail --max-time "$transfer_limit" -o /dev/null "$qm/?cmd=download&id=$big_id"
    fi
  done
  for i in $(seq "$mix_uploads"); do
    if [ "$1" = nginx ]; then
      repeat_in_group upload 0 put_and_remove "$data/big.bin" "$transfer_limit" \
        "http://127.0.0.1:$dav_port/mix-$i.bin" "$work/dav/mix-$i.bin"
    else
      repeat_in_group upload 0 "$bench_upload" --only qmhost --verify no --rounds 1 --source "$data/big.bin" \
        --qmhost-port "$qm_port" --qmhost-dir "$work/incoming"
    fi
  done
  if [ "$1" = nginx ]; then
    repeat_in_group huge "$huge_period" curl -s --fail --max-time 60 -o /dev/null "$ng/huge/"
  else
    repeat_in_group huge "$huge_period" curl -s --fail --max-time 60 -o /dev/null "$qm/?cmd=list&id=$huge_id"
  fi
  sleep "$mix_warmup_seconds"
}
stop_mix() {  # nginx|qmhost; ends every group and says what the mix got through
  local group kind counts=""
  for group in "${mix_groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done
  for group in "${mix_groups[@]}"; do
    for _ in $(seq 50); do kill -0 -- "-$group" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
  done
  mix_groups=()
  for kind in download upload huge; do
    counts+=$(awk -v kind="$kind" '/^done/ { d++ } /^failed/ { f++ } END { printf "%s %d done %d failed; ", kind, d, f }' \
      "$work/mix-$kind.log")
  done
  echo "compare: mix against $1 (pieces finished in the window): $counts"
  if echo "$counts" | grep -qE '(^| )[1-9][0-9]* failed'; then echo "compare: some of the mix against $1 failed" >&2; fi
}
idle_latency() {  # nginx|qmhost
  page_latency "$(ten_page "$1")"
}
mix_latency() {  # nginx|qmhost
  start_mix "$1"
  page_latency "$(ten_page "$1")"
  stop_mix "$1"
}
# Runs MEASURE (which sets $latency) for nginx and qmhost latency_runs times each, alternating which goes
# first; sets $nginx_p50, $nginx_p99, $qm_p50 and $qm_p99 to the medians.
paired_latency() {  # MEASURE
  local nginx_values="" qm_values=""
  for run in $(seq "$latency_runs"); do
    if [ $((run % 2)) = 1 ]; then
      "$1" nginx; nginx_values+="$latency"$'\n'
      "$1" qmhost; qm_values+="$latency"$'\n'
    else
      "$1" qmhost; qm_values+="$latency"$'\n'
      "$1" nginx; nginx_values+="$latency"$'\n'
    fi
  done
  nginx_p50=$(printf '%s' "$nginx_values" | cut -d' ' -f1 | median)
  nginx_p99=$(printf '%s' "$nginx_values" | cut -d' ' -f2 | median)
  qm_p50=$(printf '%s' "$qm_values" | cut -d' ' -f1 | median)
  qm_p99=$(printf '%s' "$qm_values" | cut -d' ' -f2 | median)
}

# Resident memory of a process in KiB.
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# Samples qmhost's resident memory every 50 ms into FILE until killed.
sample_rss() {  # FILE
  while kill -0 "$qmhost_pid" 2>/dev/null; do rss_kib "$qmhost_pid" >>"$1" 2>/dev/null || true; sleep 0.05; done
}
# Peak minus start of the samples in FILE, in MiB.
rss_growth_mib() { awk 'NR == 1 { first = $1 } { if ($1 > peak) peak = $1 } END { printf "%.1f", (peak - first) / 1024 }' "$1"; }
# qmhost's memory growth in MiB while COMMAND runs on its own (a sampler beside timed runs would
# slow them); COMMAND's output goes to $work/NAME-memory.out.
rss_growth_during() {  # NAME COMMAND...
  local name=$1 sampler
  shift
  : >"$work/$name-rss"
  sample_rss "$work/$name-rss" &
  sampler=$!
  "$@" >"$work/$name-memory.out" 2>&1 || { kill "$sampler"; cat "$work/$name-memory.out" >&2; fail "$name for memory failed"; }
  kill "$sampler"
  rss_growth_mib "$work/$name-rss"
}

rows=()
row() {  # WHAT QMHOST NGINX RATIO GOAL
  rows+=("$(printf '%-50s | %-18s | %-18s | %6s | %s' "$@")")
  printf '%-50s | %-18s | %-18s | %6s | %s\n' "$@"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

if $needs_nginx; then
  echo "compare: nginx $("$nginx" -v 2>&1 | sed 's/.*nginx\///') on ports $nginx_port and $dav_port, qmhost on $qm_port; median of $runs"
else
  echo "compare: qmhost on $qm_port; median of $runs"
fi
printf '%-50s | %-18s | %-18s | %6s | %s\n' "work" "qmhost" "nginx" "ratio" "goal"

# Per engine: the folder page against the engine's own ceiling (a bare page streaming the file
# over one WebSocket to a sink that only counts bytes; ratio = ceiling time / page time) and
# against the same browser's fetch PUT to nginx.
if wanted browser; then
  sources=$(ls "$work"/browser-sources/*.bin | tr '\n' ',' | sed 's/,$//')
  for engine in $engines; do
    case $engine in
      chromium) browser=$chromium name=Chromium wrapper=() put_goal="≥ 0.8" ;;
      firefox) browser=$firefox name=Firefox wrapper=() put_goal="" ;;
      webkit) browser=$webkit_driver name=WebKitGTK wrapper=(xvfb-run -a -s "-screen 0 1280x1024x24") put_goal="" ;;
    esac
    "${wrapper[@]}" node --experimental-websocket bench/browser-upload.mjs --engine "$engine" --browser "$browser" \
      --qmhost-page "$qm/?cmd=list&id=$incoming_id" --qmhost-dir "$work/incoming" \
      --put-page "http://127.0.0.1:$dav_port/blank.html" --put-url-prefix "http://127.0.0.1:$dav_port/" \
      --put-dir "$work/dav" --files "$sources" --runs "$runs" >"$work/browser-$engine.out" 2>&1 ||
      { cat "$work/browser-$engine.out" >&2; fail "$engine upload failed"; }
    page_s=$(awk '/^median qmhost/ { print $3 }' "$work/browser-$engine.out")
    ceiling_s=$(awk '/^median ceiling/ { print $3 }' "$work/browser-$engine.out")
    put_s=$(awk '/^median put/ { print $3 }' "$work/browser-$engine.out")
    row "upload ${browser_mib} MiB, $name: page vs WebSocket ceiling" "${page_s} s" "${ceiling_s} s (ceil.)" \
      "$(ratio "$ceiling_s" "$page_s")" "≥ 0.9"
    row "upload ${browser_mib} MiB, $name: page vs fetch PUT" "${page_s} s" "${put_s} s" "$(ratio "$put_s" "$page_s")" "$put_goal"
  done
fi

if wanted upload; then
  "$bench_upload" --source "$data/big.bin" --qmhost-port "$qm_port" --qmhost-dir "$work/incoming" \
    --dav-port "$dav_port" --dav-dir "$work/dav" --rounds "$runs" >"$work/upload.out" 2>&1 ||
    { cat "$work/upload.out" >&2; fail "bench_upload failed"; }
  upload_growth=$(rss_growth_during upload "$bench_upload" --only qmhost --verify no --rounds 1 \
    --source "$data/big.bin" --qmhost-port "$qm_port" --qmhost-dir "$work/incoming")
  qm_rate=$(awk '/^  qmhost WebSocket upload/ { print $(NF - 1) }' "$work/upload.out")
  put_rate=$(awk '/^  nginx WebDAV PUT / && !/fdatasync/ { print $(NF - 1) }' "$work/upload.out")
  durable_rate=$(awk '/^  nginx WebDAV PUT \+ fdatasync/ { print $(NF - 1) }' "$work/upload.out")
  [ -n "$qm_rate" ] && [ -n "$put_rate" ] && [ -n "$durable_rate" ] || fail "bench_upload printed no medians"
  row "upload ${big_mib} MiB, bench_upload vs curl-like PUT" "$qm_rate MB/s" "$put_rate MB/s" "$(ratio "$qm_rate" "$put_rate")" "≥ 0.8"
  row "upload ${big_mib} MiB, bench_upload vs PUT + fdatasync" "$qm_rate MB/s" "$durable_rate MB/s" \
    "$(ratio "$qm_rate" "$durable_rate")" "≥ 0.95"
fi

if wanted page; then
  paired page_ms "$ng/listing/" "$qm/?cmd=list&id=$listing_id"
  row "folder page, ${listing_count} entries" "$qm_value ms" "$nginx_value ms" "$(ratio "$nginx_value" "$qm_value")" "≥ 1.0"
fi

if wanted download; then
  paired download_mbs "$ng/big.bin" "$qm/?cmd=download&id=$big_id"
  row "download ${big_mib} MiB" "$qm_value MB/s" "$nginx_value MB/s" "$(ratio "$qm_value" "$nginx_value")" "≥ 0.95"
  paired download_cpu_ms "$ng/big.bin" "$qm/?cmd=download&id=$big_id"
  row "server CPU per download of ${big_mib} MiB" "$qm_value ms" "$nginx_value ms" "$(ratio "$nginx_value" "$qm_value")" ""
  download_growth=$(rss_growth_during download download_mbs "$qm/?cmd=download&id=$big_id")

  # The same download against the floor of the streamed-body rules: a plain blocking server that
  # reads 16,384 bytes and sends them, piece by piece (its figure stands in the nginx column).
  reference=$build/bench/bench_reference_server
  [ -x "$reference" ] || fail "$reference is missing; build it: cmake --build $build --target bench_reference_server"
  reference_port=$(free_port)
  "$reference" "$reference_port" "$data/big.bin" >"$work/reference.log" 2>&1 &
  reference_pid=$!
  pids+=("$reference_pid")
  wait_until_serving "http://127.0.0.1:$reference_port/" reference "$reference_pid"
  paired download_mbs "http://127.0.0.1:$reference_port/big.bin" "$qm/?cmd=download&id=$big_id"
  row "download ${big_mib} MiB vs 16 KiB read+send" "$qm_value MB/s" "$nginx_value MB/s" "$(ratio "$qm_value" "$nginx_value")" "≥ 0.95"
fi

if wanted zip; then
  # Against the plain read-and-send server's 1 GiB: the zip reads the same bytes and adds their
  # CRC-32 (its figure stands in the nginx column, as in the download row).
  reference=$build/bench/bench_reference_server
  [ -x "$reference" ] || fail "$reference is missing; build it: cmake --build $build --target bench_reference_server"
  if [ -z "${reference_pid:-}" ]; then
    reference_port=$(free_port)
    "$reference" "$reference_port" "$data/big.bin" >"$work/reference.log" 2>&1 &
    reference_pid=$!
    pids+=("$reference_pid")
    wait_until_serving "http://127.0.0.1:$reference_port/" reference "$reference_pid"
  fi
  paired zip_big_mbs "http://127.0.0.1:$reference_port/big.bin" "$qm/?cmd=zip&id=$zip_big_id"
  row "zip of ${zip_pieces} x $((big_mib / zip_pieces)) MiB vs 16 KiB read+send" "$qm_value MB/s" "$nginx_value MB/s" \
    "$(ratio "$qm_value" "$nginx_value")" "≥ 0.9"
  # Against Debian's zip storing the same folder (its figure stands in the nginx column).
  paired zip_small_mbs "$data/zip-small" "$qm/?cmd=zip&id=$zip_small_id"
  row "zip of ${zip_small_count} x ${zip_small_kib} KiB vs zip -0 -r" "$qm_value MB/s" "$nginx_value MB/s" \
    "$(ratio "$qm_value" "$nginx_value")" "≥ 1.0"
fi

if wanted small; then
  paired small_files_mbs "$work/nginx-small.curl" "$work/qmhost-small.curl"
  row "${small_count} files of ${small_kib} KiB one by one" "$qm_value MB/s" "$nginx_value MB/s" "$(ratio "$qm_value" "$nginx_value")" "≥ 0.8"
fi

if wanted rate; then
  paired request_rate "$nginx_port:/ten/" "$qm_port:/?cmd=list&id=$ten_id"
  row "10-entry page, ${rate_connections} connections" "$qm_value req/s" "$nginx_value req/s" "$(ratio "$qm_value" "$nginx_value")" "≥ 1.0"
fi

# One connection asking for the 10-entry page back to back for ${latency_seconds} s: alone, and while
# the same server carries the mix. Cells are p99 (p50); the ratio is of the p99s.
if wanted latency; then
  paired_latency idle_latency
  row "10-entry page p99 (p50), idle" "$qm_p99 ($qm_p50) ms" "$nginx_p99 ($nginx_p50) ms" \
    "$(ratio "$nginx_p99" "$qm_p99")" ""
  paired_latency mix_latency
  row "10-entry page p99 (p50), under mix" "$qm_p99 ($qm_p50) ms" "$nginx_p99 ($nginx_p50) ms" \
    "$(ratio "$nginx_p99" "$qm_p99")" "≥ 1.0"
fi

# Memory: growth of qmhost's resident set while the rows above ran, and what each of several
# downloads held at once costs (clients reading slowly, so every download stays open).
if wanted memory; then
  row "qmhost memory growth, 1 GiB download" "${download_growth:-(not run)} MiB" "" "" "flat"
  row "qmhost memory growth, 1 GiB upload" "${upload_growth:-(not run)} MiB" "" "" "flat"
  before=$(rss_kib "$qmhost_pid")
  slow=()
  for _ in $(seq "$concurrent_downloads"); do
    curl -s --limit-rate 1M --max-time 30 -o /dev/null "$qm/?cmd=download&id=$big_id" &
    slow+=($!)
  done
  pids+=("${slow[@]}")
  sleep 3
  during=$(rss_kib "$qmhost_pid")
  kill "${slow[@]}" 2>/dev/null || true
  wait "${slow[@]}" 2>/dev/null || true
  row "qmhost memory per open download" "$(( (during - before) / concurrent_downloads )) KiB" "" "" "≤ 64 KiB + connection"
fi

# A long run: every page request adds an activity line, and qmhost's text view keeps only a
# scrollback of them, so its resident memory after a million requests is what it was after the
# warm-up (which already fills the scrollback).
if wanted longrun; then
  long_run() {  # REQUESTS
    local out
    out=$("$bench_requests" --port "$qm_port" --target "/?cmd=list&id=$ten_id" --connections "$rate_connections" \
      --requests "$1") || fail "the long run of $1 requests failed: $out"
  }
  long_run "$long_warmup_requests"
  before=$(rss_kib "$qmhost_pid")
  long_run "$long_requests"
  after=$(rss_kib "$qmhost_pid")
  row "qmhost memory growth, ${long_requests} page requests" "$(awk -v a="$after" -v b="$before" \
    'BEGIN { printf "%.1f", (a - b) / 1024 }') MiB" "" "" "flat"
  echo "compare: qmhost resident memory $((before / 1024)) MiB after the warm-up, $((after / 1024)) MiB after the long run"
fi

echo
echo "compare: qmhost $(grep -m1 '^CMAKE_BUILD_TYPE' "$build/CMakeCache.txt" | cut -d= -f2) from $build; ratio above 1 means qmhost is faster"
