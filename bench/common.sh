# What the load scripts share; sourced first by bench/load.sh, hostile.sh, coding.sh,
# login_flood.sh, public_json.sh and export_health.sh, which then call bench_begin.

# bench_begin SECRET BUILD_DIR [TOOL...]: what every run sets up first. BUILD, PORT (BENCH_PORT or
# a random one), SERVER, LUA, URL; TMP, removed at exit together with every process whose PID
# stands in SERVER_PID or in a variable that BENCH_PIDS names; the server's settings (APP_SECRET,
# ADDR, DATA_FILE in $TMP/data) and the fixture in $TMP/fixture.json. A TOOL with a "/" is a
# binary under BUILD, any other a command on PATH; the run ends when one is missing.
bench_begin() {
  local secret=$1 tool
  BUILD=$(cd "$2" && pwd)
  shift 2
  PORT=${BENCH_PORT:-$((20000 + RANDOM % 20000))}
  SERVER="$BUILD/pellomar"
  LUA=$(cd "$(dirname "${BASH_SOURCE[0]}")/lua" && pwd)
  URL="http://127.0.0.1:$PORT"
  for tool in pellomar bench/make_fixture curl "$@"; do
    if [[ $tool == */* || $tool == pellomar ]]; then
      [[ -x $BUILD/$tool ]] || { echo "missing $BUILD/$tool (build first)" >&2; exit 1; }
    else
      command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
    fi
  done
  TMP=$(mktemp -d)
  SERVER_PID=""
  for tool in ${BENCH_PIDS:-}; do printf -v "$tool" '%s' ""; done
  trap bench_end EXIT
  export APP_SECRET=$secret ADDR="127.0.0.1:$PORT" DATA_FILE="$TMP/data/data.json"
  mkdir -p "$TMP/data"
  "$BUILD/bench/make_fixture" "$TMP/fixture.json"
}

bench_end() {
  local name
  for name in SERVER_PID ${BENCH_PIDS:-}; do
    [[ -n ${!name:-} ]] && kill "${!name}" 2>/dev/null
  done
  wait 2>/dev/null || true
  rm -rf "$TMP"
}

# Bounded wait until url answers.
wait_for() {
  for _ in $(seq 200); do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.05
  done
  echo "no answer from $1" >&2
  exit 1
}

# start_server [fixture|empty|kept]: a fresh server on the fixture (the default), on no file, or
# on the file the last server left; with OPEN_FILES set, limited to that many open files.
start_server() {
  case ${1:-fixture} in
    fixture) cp "$TMP/fixture.json" "$DATA_FILE" ;;
    empty) rm -f "$DATA_FILE" ;;
  esac
  if [[ -n ${OPEN_FILES:-} ]]; then # soft and hard limit, so the server cannot raise it
    bash -c 'ulimit -n "$1" && exec "$2"' limit "$OPEN_FILES" "$SERVER" 2>>"$TMP/server.log" &
  else
    "$SERVER" 2>>"$TMP/server.log" &
  fi
  SERVER_PID=$!
  wait_for "http://127.0.0.1:$PORT/login"
}

# login_cookie USER PASSWORD [CURL_ARGS...]: the session cookie ("session=...") that logging in
# as USER on the server at PORT sets, "" when it sets none; CURL_ARGS go to curl as they are.
# awk reads to the end, so curl never writes into a closed pipe.
login_cookie() {
  local user=$1 password=$2
  shift 2
  curl -s -D - -o /dev/null "$@" --data "username=$user&password=$password" \
    "http://127.0.0.1:$PORT/login" |
    awk -F'[: ;]+' '!found && tolower($1) == "set-cookie" && $2 ~ /^session=/ {print $2; found = 1}'
}

# Peak RSS of the running server in MiB into PEAK_RSS, then stops it.
stop_server() {
  PEAK_RSS=$(awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$SERVER_PID/status")
  kill "$SERVER_PID"
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
}

to_ms() {  # wrk's "412.00us", "2.34ms", "1.02s"
  awk -v v="$1" 'BEGIN {
    if (v ~ /us$/) printf "%.2f", v / 1000; else if (v ~ /ms$/) printf "%.2f", v + 0;
    else if (v ~ /s$/) printf "%.2f", v * 1000; else printf "-" }'
}

# run_wrk THREADS CONNECTIONS URL [LUA]: sets RATE P50 P99 ERRORS.
run_wrk() {
  local args=(-t "$1" -c "$2" -d "${SECONDS_EACH}s" --latency "$3")
  [[ -n ${4:-} ]] && args+=(-s "$LUA/$4")
  local out
  out=$(wrk "${args[@]}" 2>&1)
  echo "$out" >>"$TMP/wrk.log"
  RATE=$(awk '/^Requests\/sec:/ {printf "%.0f", $2}' <<<"$out")
  P50=$(to_ms "$(awk '$1 == "50%" {print $2}' <<<"$out")")
  P99=$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")
  local socket non2xx
  socket=$(awk '/Socket errors/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  ERRORS=$((${socket:-0} + ${non2xx:-0}))
}

# coded_rate PATH CODING [mixed]: requests per second, p50 and p99 at 48 connections on a fresh
# server, Accept-Encoding CODING; with mixed, the reads of / and /public in turn on 200 connections
# beside 10 writers.
coded_rate() {
  start_server
  if [[ ${3:-} == mixed ]]; then
    wrk -t 2 -c 10 -d "${SECONDS_EACH}s" -s "$LUA/write_mix.lua" "$URL/" >/dev/null 2>&1 &
    BENCH_ACCEPT_ENCODING=$2 run_wrk 8 200 "$URL$1" read_mix.lua
    wait $!
  else
    BENCH_ACCEPT_ENCODING=$2 run_wrk 6 48 "$URL$1" coded.lua
  fi
  stop_server
  [[ $ERRORS == 0 ]] || echo "$1 with \"$2\": $ERRORS errors" >&2
  echo "$RATE $P50 $P99"
}
