#!/usr/bin/env bash
# Load run against the real binary on 127.0.0.1, with its baselines in the same run:
#   bench/load.sh [BUILD_DIR]        (BENCH_SECONDS per scenario, default 8)
# For each scenario: requests/s, latency p50/p99, errors and the server's peak RSS (VmHWM), and
# the ratio to its baseline: nginx serving the same bytes as static files, or the bare disk work
# of the saves a write request makes. The server starts fresh on the fixture for every scenario.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
SECONDS_EACH=${BENCH_SECONDS:-8}
CORES=$(nproc)
PORT=${BENCH_PORT:-$((20000 + RANDOM % 20000))}
NGINX_PORT=$((PORT + 1))
LUA=$(cd "$(dirname "$0")/lua" && pwd)
SERVER="$BUILD/pellomar"
for tool in "$SERVER" "$BUILD/bench/make_fixture" "$BUILD/bench/disk_baseline" \
  "$BUILD/bench/idle_clients" "$BUILD/bench/first_answer"; do
  [[ -x $tool ]] || { echo "missing $tool (build first)" >&2; exit 1; }
done
command -v wrk >/dev/null && command -v nginx >/dev/null && command -v curl >/dev/null ||
  { echo "needs wrk, nginx (nginx-light) and curl" >&2; exit 1; }

TMP=$(mktemp -d)
SERVER_PID=""
NGINX_PID=""
IDLE_PID=""
WRITERS_PID=""
cleanup() {
  for pid in $IDLE_PID $WRITERS_PID $SERVER_PID $NGINX_PID; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT

export APP_SECRET=load-run-secret ADDR="127.0.0.1:$PORT" DATA_FILE="$TMP/data/data.json"
mkdir -p "$TMP/data" "$TMP/www" "$TMP/nginx"
"$BUILD/bench/make_fixture" "$TMP/fixture.json"
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

ROWS=()
# scenario, our rate, baseline rate, target ratio: appends a table row.
add_row() {
  local ratio="-"
  [[ $3 != "-" ]] && ratio=$(awk -v a="$2" -v b="$3" 'BEGIN {printf "%.2f", a / b}')
  ROWS+=("| $1 | $2 | $3 | $ratio | $4 | $P50 / $P99 | $ERRORS | $PEAK_RSS |")
}

# ---- Baselines ----
start_server
COOKIE=$(login_cookie admin pass-0-Geheim)
[[ -n $COOKIE ]] || { echo "login failed" >&2; exit 1; }
export BENCH_COOKIE=$COOKIE BENCH_USER=user3 BENCH_PASS=pass-3-Geheim
curl -s -o "$TMP/www/public.html" "http://127.0.0.1:$PORT/public"
curl -s -o "$TMP/www/index.html" -H "Cookie: $COOKIE" "http://127.0.0.1:$PORT/"
stop_server

cat >"$TMP/nginx/nginx.conf" <<EOF
user root;
worker_processes $CORES;
pid $TMP/nginx/nginx.pid;
error_log $TMP/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 120s;
  keepalive_requests 100000000;
  open_file_cache max=16;
  client_body_temp_path $TMP/nginx/body;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $TMP/www;
    default_type "text/html; charset=utf-8";
    location = /public { try_files /public.html =404; }
    location = / { try_files /index.html =404; }
  }
}
EOF
nginx -p "$TMP/nginx" -c "$TMP/nginx/nginx.conf" -g 'daemon off;' 2>>"$TMP/nginx/error.log" &
NGINX_PID=$!
wait_for "http://127.0.0.1:$NGINX_PORT/public"
cmp -s "$TMP/www/public.html" <(curl -s "http://127.0.0.1:$NGINX_PORT/public") ||
  { echo "nginx serves other bytes" >&2; exit 1; }

declare -A BASE
for s in public:/public index:/ ; do
  run_wrk 6 48 "http://127.0.0.1:$NGINX_PORT${s#*:}"
  BASE[${s%%:*}]=$RATE
done
run_wrk 8 512 "http://127.0.0.1:$NGINX_PORT/public"
BASE[public512]=$RATE
kill "$NGINX_PID"
wait "$NGINX_PID" 2>/dev/null || true
NGINX_PID=""

# The disk's speed drifts with whatever else the machine does, from one second to the next: each
# write scenario is measured in WRITE_ROUNDS rounds, each a run of ours right before a run of its
# baseline, and the row is the round with the median ratio.
WRITE_ROUNDS=${WRITE_ROUNDS:-5}
ROUND_SECONDS=$((SECONDS_EACH / 4 > 2 ? SECONDS_EACH / 4 : 2))
# disk_rate SAVES BYTES: the bare disk work's rate for SAVES saves per request of a file of BYTES,
# over ROUND_SECONDS.
disk_rate() {
  cat "$TMP/fixture.json" "$TMP/fixture.json" "$TMP/fixture.json" | head -c "$2" >"$DATA_FILE"
  "$BUILD/bench/disk_baseline" "$DATA_FILE" "$1" "$ROUND_SECONDS" | awk '{printf "%.0f", $2}'
}

# ---- Our server ----
URL="http://127.0.0.1:$PORT"
start_server; run_wrk 6 48 "$URL/public"; stop_server
add_row "GET /public (48 conn.)" "$RATE" "${BASE[public]}" "≥ 0.6"
start_server; run_wrk 6 48 "$URL/public?q=treffer"; stop_server
add_row "GET /public?q=treffer (10% match)" "$RATE" "-" "-"
start_server; run_wrk 6 48 "$URL/" cookie.lua; stop_server
add_row "GET / logged in (admin)" "$RATE" "${BASE[index]}" "≥ 0.4"
# SCENARIO WRK_THREADS CONNECTIONS PATH LUA SAVES TARGET [EXTRA]: a write scenario in rounds
# against its baseline, the bare disk work of SAVES saves per request; errors are those of all
# rounds, the peak RSS the highest. EXTRA "spread" appends p99/p50 to the target column.
write_row() {
  local rounds=() errors=0 peak=0 round
  for ((round = 0; round < WRITE_ROUNDS; ++round)); do
    start_server
    SECONDS_EACH=$ROUND_SECONDS run_wrk "$2" "$3" "$URL$4" "$5"
    stop_server
    # New reports make the file grow save by save: the baseline writes one of the mean size.
    local base
    base=$(disk_rate "$6" $((($(stat -c %s "$TMP/fixture.json") + $(stat -c %s "$DATA_FILE")) / 2)))
    errors=$((errors + ERRORS))
    peak=$(awk -v a="$peak" -v b="$PEAK_RSS" 'BEGIN {print (b > a ? b : a)}')
    rounds+=("$(awk -v a="$RATE" -v b="$base" 'BEGIN {printf "%.4f", a / b}') $RATE $base $P50 $P99")
  done
  local median
  median=$(printf '%s\n' "${rounds[@]}" | sort -n | sed -n "$(((WRITE_ROUNDS + 1) / 2))p")
  read -r _ RATE base P50 P99 <<<"$median"
  ERRORS=$errors
  PEAK_RSS=$peak
  local target=$7
  [[ ${8:-} == spread ]] && target="$target; p99/p50 $(awk -v a="$P99" -v b="$P50" 'BEGIN {printf "%.1f", a / b}') (≤ 3)"
  add_row "$1" "$RATE" "$base" "$target"
}
# One writer at a time: every request waits for one save (a report's audit entry is written
# with it), so the ratio is the bare save's time over ours (≥ 0.83: latency ≤ 1.2×).
write_row "POST /login, 1 conn." 1 1 /login login.lua 1 "≥ 0.83"
write_row "POST /report, new name, 1 conn." 1 1 /report report.lua 1 "≥ 0.83"
write_row "POST /login (8 conn.)" 2 8 /login login.lua 1 "≥ 0.7"
write_row "POST /report, new name (8 conn.)" 2 8 /report report.lua 2 "≥ 0.7"
# Many writers at once share each save; the baseline is one save per change (a report makes two).
write_row "POST /login (64 conn.)" 4 64 /login login.lua 1 "≥ 2" spread
write_row "POST /report, new name (64 conn.)" 4 64 /report report.lua 2 "≥ 2" spread

# Reads while others write: 200 readers of / and /public in turn, alone and with 10 writers
# (reports, reasons, failed logins) on the same server. The writers' reasons make the dashboard
# grow (by up to 0.5 MB, until each of their reports holds the most), so the reads alone run
# before the writers and again on the store they left, and the mean of both is the baseline.
start_server; run_wrk 8 200 "$URL/" read_mix.lua; stop_server
before_rate=$RATE
before_p99=$P99
add_row "GET / and /public in turn (200 conn.), reads alone" "$RATE" "-" "-"
start_server
wrk -t 2 -c 10 -d "${SECONDS_EACH}s" -s "$LUA/write_mix.lua" "$URL/" >"$TMP/writers.out" 2>&1 &
WRITERS_PID=$!
run_wrk 8 200 "$URL/" read_mix.lua
wait "$WRITERS_PID"
WRITERS_PID=""
stop_server
reader_errors=$ERRORS
run_p99=$P99
mixed_p50=$P50
writes=$(awk '/^Requests\/sec:/ {printf "%.0f", $2}' "$TMP/writers.out")
writer_errors=$(awk '/Socket errors/ {gsub(",", ""); e = $4 + $6 + $8 + $10} /Non-2xx/ {e += $NF} END {print e + 0}' "$TMP/writers.out")
ERRORS=$((reader_errors + writer_errors))
mixed_rate=$RATE
mixed_errors=$ERRORS
mixed_rss=$PEAK_RSS
start_server kept; run_wrk 8 200 "$URL/" read_mix.lua; stop_server
add_row "the same reads alone, on the store the writers left" "$RATE" "-" "-"
BASE[mix]=$(awk -v a="$before_rate" -v b="$RATE" 'BEGIN {printf "%.0f", (a + b) / 2}')
MIX_P99=$(awk -v a="$before_p99" -v b="$P99" 'BEGIN {printf "%.2f", (a + b) / 2}')
P50=$mixed_p50
P99=$run_p99
ERRORS=$mixed_errors
PEAK_RSS=$mixed_rss
add_row "the same reads with 10 writers ($writes writes/s)" "$mixed_rate" "${BASE[mix]}" \
  "≥ 0.85 of the mean alone; p99 ×$(awk -v a="$run_p99" -v b="$MIX_P99" 'BEGIN {printf "%.2f", a / b}') (≤ 1.5)"

start_server; run_wrk 8 512 "$URL/public"; stop_server
add_row "GET /public (512 conn.)" "$RATE" "${BASE[public512]}" "RSS ≤ 64 MiB"

start_server
"$BUILD/bench/idle_clients" "$PORT" 10000 $((SECONDS_EACH + 60)) >"$TMP/idle.out" &
IDLE_PID=$!
for _ in $(seq 600); do [[ -s $TMP/idle.out ]] && break; sleep 0.1; done
HELD=$(awk '{print $2}' "$TMP/idle.out")
run_wrk 4 32 "$URL/public"
kill "$IDLE_PID" 2>/dev/null || true
wait "$IDLE_PID" 2>/dev/null || true
IDLE_PID=""
stop_server
add_row "GET /public, ${HELD:-0} idle conn. held" "$RATE" "-" "p99 < 50 ms"

STARTS=()
for _ in 1 2 3 4 5; do
  cp "$TMP/fixture.json" "$DATA_FILE"
  STARTS+=("$("$BUILD/bench/first_answer" "$PORT" "$SERVER" 2>>"$TMP/server.log" | awk '{print $2}')")
done
START_MS=$(printf '%s\n' "${STARTS[@]}" | sort -n | sed -n 3p)

echo "Load run: $CORES cores, ${SECONDS_EACH}s per scenario (writes: the median of $WRITE_ROUNDS" \
  "rounds of ${ROUND_SECONDS}s), fixture $(stat -c %s "$TMP/fixture.json") bytes"
echo "| Scenario | Our req/s | Baseline req/s | Ratio | Target | p50 / p99 ms | Errors | Peak RSS MiB |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${ROWS[@]}"
echo "Baselines: nginx on the same bytes (/public $(stat -c %s "$TMP/www/public.html") B," \
  "/ $(stat -c %s "$TMP/www/index.html") B); disk: write+fsync+rename+fsync dir," \
  "after each round of a write scenario, on a file of the mean size of that round's saves."
echo "Start to first answered request (median of 5): ${START_MS} ms (target ≤ 100 ms)"
