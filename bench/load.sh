#!/usr/bin/env bash
# Load run against the real binary on 127.0.0.1, with its baselines in the same run:
#   bench/load.sh [BUILD_DIR]        (BENCH_SECONDS per scenario, default 8)
# BENCH_VERSUS="BINARY..." runs each of these binaries too, in the same rounds against the same
# baselines, each round in another order, with a row of its own; BENCH_ONLY (an extended regular
# expression) runs only the scenarios whose name it matches.
# For each scenario: requests/s, latency p50/p99, errors and the server's peak RSS (VmHWM), and
# the ratio to its baseline: nginx serving the same bytes as static files, or the bare disk work
# of the saves a write request makes. The server starts fresh on the fixture for every scenario.
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
BENCH_PIDS="NGINX_PID IDLE_PID WRITERS_PID"
bench_begin load-run-secret "${1:-build}" bench/disk_baseline bench/idle_clients bench/first_answer wrk nginx
SECONDS_EACH=${BENCH_SECONDS:-8}
CORES=$(nproc)
NGINX_PORT=$((PORT + 1))
mkdir -p "$TMP/www" "$TMP/nginx"

# The binaries compared, ours first; their rows are named by the file name of each other one.
SERVERS=("$SERVER")
read -r -a versus <<<"${BENCH_VERSUS:-}"
for binary in "${versus[@]}"; do
  [[ -x $binary ]] || { echo "missing $binary" >&2; exit 1; }
  SERVERS+=("$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")")
done
# server_name INDEX: how the rows of SERVERS[INDEX] are marked.
server_name() { ((${1} == 0)) && echo "" || echo " [$(basename "${SERVERS[$1]}")]"; }
# wanted NAME: whether the scenario NAME runs.
wanted() { [[ $1 =~ ${BENCH_ONLY:-.} ]]; }

ROWS=()
# scenario, our rate, baseline rate, target ratio: appends a table row.
add_row() {
  local ratio="-"
  [[ $3 != "-" ]] && ratio=$(awk -v a="$2" -v b="$3" 'BEGIN {printf "%.2f", a / b}')
  ROWS+=("| $1 | $2 | $3 | $ratio | $4 | $P50 / $P99 | $ERRORS | $PEAK_RSS |")
}

# ---- The bytes nginx serves ----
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

NGINX="http://127.0.0.1:$NGINX_PORT"
# Whatever else the machine does moves its speed from one second to the next, so each row with a
# baseline is measured in ROUNDS rounds, each a run of ours (and of each binary compared) right
# before a run of its baseline, and the row is the round with the median ratio; errors are those of
# all rounds, the peak RSS the highest.
ROUNDS=${ROUNDS:-5}
ROUND_SECONDS=$((SECONDS_EACH / 4 > 2 ? SECONDS_EACH / 4 : 2))
# in_rounds NAME TARGET OURS BASELINE [spread]: OURS is a command that runs one round of the
# server SERVER and sets RATE P50 P99 ERRORS PEAK_RSS; BASELINE one that prints the baseline's rate
# right after it. Every binary of SERVERS runs once a round, each round starting one further on,
# and the baseline runs after the last. "spread" appends p99/p50 to the target column.
in_rounds() {
  wanted "$1" || return 0
  local count=${#SERVERS[@]} round i at rate p50 p99
  local -a runs=() errors=() peaks=() bases=()
  for ((round = 0; round < ROUNDS; ++round)); do
    for ((i = 0; i < count; ++i)); do
      at=$(((round + i) % count))
      SERVER=${SERVERS[$at]} $3
      runs[round * count + at]="$RATE $P50 $P99"
      errors[at]=$((${errors[at]:-0} + ERRORS))
      peaks[at]=$(awk -v a="${peaks[at]:-0}" -v b="$PEAK_RSS" 'BEGIN {print (b > a ? b : a)}')
    done
    bases[round]=$($4)
  done
  for ((i = 0; i < count; ++i)); do
    local lines=()
    for ((round = 0; round < ROUNDS; ++round)); do
      read -r rate p50 p99 <<<"${runs[round * count + i]}"
      lines+=("$(awk -v a="$rate" -v b="${bases[round]}" 'BEGIN {printf "%.4f", a / b}') $rate ${bases[round]} $p50 $p99")
    done
    read -r _ RATE base P50 P99 <<<"$(printf '%s\n' "${lines[@]}" | sort -n | sed -n "$(((ROUNDS + 1) / 2))p")"
    ERRORS=${errors[i]}
    PEAK_RSS=${peaks[i]}
    local target=$2
    [[ ${5:-} == spread ]] && target="$target; p99/p50 $(awk -v a="$P99" -v b="$P50" 'BEGIN {printf "%.1f", a / b}') (≤ 3)"
    add_row "$1$(server_name "$i")" "$RATE" "$base" "$target"
  done
}

# A round of reads, THREADS CONNECTIONS PATH [LUA] in read_args: ours on a fresh server, then
# nginx on the same bytes.
read_args=()
ours_reading() {
  start_server
  SECONDS_EACH=$ROUND_SECONDS run_wrk "${read_args[@]:0:2}" "$URL${read_args[2]}" "${read_args[3]}"
  stop_server
}
nginx_reading() {
  SECONDS_EACH=$ROUND_SECONDS run_wrk "${read_args[@]:0:2}" "$NGINX${read_args[2]}" "${read_args[3]}"
  echo "$RATE"
}
read_row() {  # NAME TARGET THREADS CONNECTIONS PATH [LUA]
  read_args=("$3" "$4" "$5" "${6:-}")
  in_rounds "$1" "$2" ours_reading nginx_reading
}

# ---- Our server ----
read_row "GET /public (48 conn.)" "≥ 1.0" 6 48 /public
if wanted "GET /public?q=treffer"; then
  start_server; run_wrk 6 48 "$URL/public?q=treffer"; stop_server
  add_row "GET /public?q=treffer (10% match)" "$RATE" "-" "-"
fi
read_row "GET / logged in (admin)" "≥ 0.4" 6 48 / cookie.lua

# The bare disk work's rate for saves_per_request saves per request, over ROUND_SECONDS, of a file
# of the mean size of the last round's saves (new reports make the file grow save by save).
saves_per_request=1
disk_rate() {
  local bytes=$((($(stat -c %s "$TMP/fixture.json") + $(stat -c %s "$DATA_FILE")) / 2))
  cat "$TMP/fixture.json" "$TMP/fixture.json" "$TMP/fixture.json" | head -c "$bytes" >"$DATA_FILE"
  "$BUILD/bench/disk_baseline" "$DATA_FILE" "$saves_per_request" "$ROUND_SECONDS" |
    awk '{printf "%.0f", $2}'
}
write_args=()
ours_writing() {
  start_server
  SECONDS_EACH=$ROUND_SECONDS run_wrk "${write_args[@]:0:2}" "$URL${write_args[2]}" "${write_args[3]}"
  stop_server
}
# NAME WRK_THREADS CONNECTIONS PATH LUA SAVES TARGET [spread]: a write scenario against the bare
# disk work of SAVES saves per request.
write_row() {
  write_args=("$2" "$3" "$4" "$5")
  saves_per_request=$6
  in_rounds "$1" "$7" ours_writing disk_rate "${8:-}"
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
# (reasons and new reports, bench/lua/write_mix.lua) on the same server. The writers' reasons make
# the dashboard grow (by up to 0.5 MB, until each of their reports holds the most), so in each
# round the reads alone run before the writers and again on the store they left, and the mean of
# both is the baseline (of the rate and of p99). The row is the round with the median ratio.
MIX_SECONDS=$((SECONDS_EACH / 2 > 2 ? SECONDS_EACH / 2 : 2))
# One round into MIX_ROUND: ratio, rate, baseline, p99 ratio, p50, p99, writes/s; adds its errors
# to MIX_ERRORS and its peak RSS to MIX_RSS.
mix_round() {
  local alone alone_p99 mixed mixed_p50 mixed_p99 writes
  start_server; SECONDS_EACH=$MIX_SECONDS run_wrk 8 200 "$URL/" read_mix.lua; stop_server
  alone=$RATE alone_p99=$P99 MIX_ERRORS=$((MIX_ERRORS + ERRORS))
  start_server
  wrk -t 2 -c 10 -d "${MIX_SECONDS}s" -s "$LUA/write_mix.lua" "$URL/" >"$TMP/writers.out" 2>&1 &
  WRITERS_PID=$!
  SECONDS_EACH=$MIX_SECONDS run_wrk 8 200 "$URL/" read_mix.lua
  wait "$WRITERS_PID"
  WRITERS_PID=""
  stop_server
  mixed=$RATE mixed_p50=$P50 mixed_p99=$P99 MIX_ERRORS=$((MIX_ERRORS + ERRORS))
  MIX_RSS=$(awk -v a="$MIX_RSS" -v b="$PEAK_RSS" 'BEGIN {print (b > a ? b : a)}')
  writes=$(awk '/^Requests\/sec:/ {printf "%.0f", $2}' "$TMP/writers.out")
  MIX_ERRORS=$((MIX_ERRORS + $(awk '/Socket errors/ {gsub(",", ""); e = $4 + $6 + $8 + $10}
    /Non-2xx/ {e += $NF} END {print e + 0}' "$TMP/writers.out")))
  start_server kept; SECONDS_EACH=$MIX_SECONDS run_wrk 8 200 "$URL/" read_mix.lua; stop_server
  MIX_ERRORS=$((MIX_ERRORS + ERRORS))
  MIX_ROUND=$(awk -v a="$alone" -v c="$RATE" -v m="$mixed" -v ap="$alone_p99" -v cp="$P99" \
    -v mp="$mixed_p99" -v p50="$mixed_p50" -v w="$writes" 'BEGIN {
      printf "%.4f %.0f %.0f %.2f %s %s %s", 2 * m / (a + c), m, (a + c) / 2, 2 * mp / (ap + cp), p50, mp, w }')
}
# Every binary of SERVERS runs a round of its own in each round, each round starting one further on.
MIX_NAME="reads (/ and /public, 200 conn.) with 10 writers"
if wanted "$MIX_NAME"; then
  declare -a mix_rounds mix_errors mix_rss
  for ((round = 0; round < ROUNDS; ++round)); do
    for ((i = 0; i < ${#SERVERS[@]}; ++i)); do
      at=$(((round + i) % ${#SERVERS[@]}))
      MIX_ERRORS=0 MIX_RSS=0
      SERVER=${SERVERS[$at]} mix_round
      mix_rounds[at]+="$MIX_ROUND"$'\n'
      mix_errors[at]=$((${mix_errors[at]:-0} + MIX_ERRORS))
      mix_rss[at]=$(awk -v a="${mix_rss[at]:-0}" -v b="$MIX_RSS" 'BEGIN {print (b > a ? b : a)}')
    done
  done
  for ((i = 0; i < ${#SERVERS[@]}; ++i)); do
    read -r _ RATE base p99_ratio P50 P99 writes <<<"$(sed '/^$/d' <<<"${mix_rounds[i]}" | sort -n |
      sed -n "$(((ROUNDS + 1) / 2))p")"
    ERRORS=${mix_errors[i]}
    PEAK_RSS=${mix_rss[i]}
    add_row "$MIX_NAME ($writes writes/s), vs the mean alone$(server_name "$i")" \
      "$RATE" "$base" "≥ 0.85; p99 ×$p99_ratio (≤ 1.5)"
  done
fi

read_row "GET /public (512 conn.)" "RSS ≤ 64 MiB" 8 512 /public

if wanted "idle conn. held"; then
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
fi

START_MS="-"
if wanted "start"; then
  STARTS=()
  for _ in 1 2 3 4 5; do
    cp "$TMP/fixture.json" "$DATA_FILE"
    STARTS+=("$("$BUILD/bench/first_answer" "$PORT" "$SERVER" 2>>"$TMP/server.log" | awk '{print $2}')")
  done
  START_MS=$(printf '%s\n' "${STARTS[@]}" | sort -n | sed -n 3p)
fi

echo "Load run: $CORES cores, ${SECONDS_EACH}s per scenario (rows with a baseline: the median of $ROUNDS" \
  "rounds of ${ROUND_SECONDS}s, reads beside writers ${MIX_SECONDS}s), fixture $(stat -c %s "$TMP/fixture.json") bytes"
echo "| Scenario | Our req/s | Baseline req/s | Ratio | Target | p50 / p99 ms | Errors | Peak RSS MiB |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${ROWS[@]}"
echo "Baselines: nginx on the same bytes (/public $(stat -c %s "$TMP/www/public.html") B," \
  "/ $(stat -c %s "$TMP/www/index.html") B); disk: write+fsync+rename+fsync dir," \
  "after each round of a write scenario, on a file of the mean size of that round's saves."
echo "Start to first answered request (median of 5): ${START_MS} ms (target ≤ 100 ms)"
