#!/usr/bin/env bash
# Hostile load against the real binary on 127.0.0.1, the way an anonymous client on the internet
# could try it:
#   bench/hostile.sh [BUILD_DIR]        (BENCH_SECONDS for each wrk run, default 8)
# BENCH_ATTACKS="1 5" runs only the attacks of these numbers.
# 1. 10,000 connections each holding a maximal unfinished request (a full header of just under
#    the header bound announcing a body of the body bound, all of it sent but its last byte)
#    while wrk loads GET /public: the server's RSS idle, at its peak, and 3 s after they closed;
#    the bystander's latency and errors.
# 2. 100 failed logins (the audit budget of such logins) with maximal names and X-Forwarded-For
#    texts (of "<", which the data file writes as six bytes): how much the data file grows per
#    login.
# 3. Connections up to the cap and 1000 beyond it: how each new client is answered and how long
#    it waits, whether saves go through meanwhile; then 10,000 idle connections held while wrk
#    loads GET /public.
# 4. A server limited to 1024 open files, 1000 connections held against it (half silent, half
#    sending a POST body a byte every 20 s), each one it closes opened again: how many new
#    clients asking GET /public every 250 ms are answered within 1 s.
# 5. 1000 connections of the admin that ask for the dashboard (1.8 MB) and read nothing: RSS
#    idle, after one dashboard, at its peak, with them held and 3 s after they closed; a
#    bystander's GET /public meanwhile.
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
BENCH_PIDS="CLIENT_PID"
bench_begin hostile-run-secret "${1:-build}" bench/hostile_clients bench/idle_clients wrk
SECONDS_EACH=${BENCH_SECONDS:-8}
HEADER_BYTES=16000 # under the 16 KiB header bound
BODY_BYTES=16384   # the body bound
export ADMIN_PASS=hostile-admin-pw

# attack N: whether attack N runs.
attack() { [[ " ${BENCH_ATTACKS:-1 2 3 4 5} " == *" $1 "* ]]; }

mib() { awk -v k="$1" '$1 == k":" {printf "%.1f", $2 / 1024}' "/proc/$SERVER_PID/status"; }

# Waits (at most 600 s) for the client's "held N" line and sets HELD.
wait_held() {
  for _ in $(seq 6000); do
    grep -q '^held' "$1" 2>/dev/null && break
    sleep 0.1
  done
  HELD=$(awk '/^held/ {print $2}' "$1")
}

# Ends the client in the background, then waits 3 s: AFTER_RSS, and PEAK_RSS until then.
end_client_and_settle() {
  kill "$CLIENT_PID" 2>/dev/null || true
  wait "$CLIENT_PID" 2>/dev/null || true
  CLIENT_PID=""
  sleep 3
  AFTER_RSS=$(mib VmRSS)
  PEAK_RSS=$(mib VmHWM)
}

# ---- 1. Unfinished requests ----
if attack 1; then
  start_server fixture
  run_wrk 4 32 "$URL/public"  # the baseline: the same load without hostile clients, in the same run
  ALONE="$RATE req/s, p50 $P50 ms, p99 $P99 ms, errors $ERRORS"
  IDLE_RSS=$(mib VmRSS)
  "$BUILD/bench/hostile_clients" unfinished "$PORT" 10000 $((SECONDS_EACH + 50)) \
    "$HEADER_BYTES" "$BODY_BYTES" >"$TMP/unfinished.out" &
  CLIENT_PID=$!
  wait_held "$TMP/unfinished.out"
  HELD_RSS=$(mib VmRSS)
  run_wrk 4 32 "$URL/public"
  end_client_and_settle
  stop_server
  echo "1. $HELD unfinished requests of $HEADER_BYTES B header + $((BODY_BYTES - 1)) B body held"
  echo "   RSS MiB: idle $IDLE_RSS, with them held $HELD_RSS, peak $PEAK_RSS, 3 s after they closed $AFTER_RSS"
  echo "   bystander GET /public (32 conn.): $RATE req/s, p50 $P50 ms, p99 $P99 ms, errors $ERRORS"
  echo "   the same alone, before: $ALONE"
fi

# ---- 2. Failed logins with maximal attacker text ----
if attack 2; then
  start_server empty
  NAME=$(head -c 5000 /dev/zero | tr '\0' '<' | sed 's/</%3C/g') # 15000 B encoded, under the body bound
  printf 'username=%s&password=falsch' "$NAME" >"$TMP/login.form"
  FORWARDED=$(head -c 15000 /dev/zero | tr '\0' '<')
  BEFORE=$(stat -c %s "$DATA_FILE")
  # 100 at once, the audit budget of such logins, each from an address of its own (its number in
  # front, within the 64 bytes the log keeps), so that the throttle holds none back.
  export FORWARDED URL TMP
  seq 100 | xargs -P 25 -I{} sh -c 'curl -s -o /dev/null -H "X-Forwarded-For: {}$FORWARDED" \
    --data-binary @"$TMP/login.form" -H "Content-Type: application/x-www-form-urlencoded" "$URL/login"'
  AFTER=$(stat -c %s "$DATA_FILE")
  stop_server
  echo "2. 100 failed logins, name 5000 \"<\" (15000 B form-encoded), X-Forwarded-For 15000 \"<\":"
  echo "   data file $BEFORE B -> $AFTER B, $(((AFTER - BEFORE) / 100)) B per login (target ≤ 1024)"
fi

# ---- 3. Beyond the connection cap ----
if attack 3; then
  start_server fixture
  "$BUILD/bench/hostile_clients" beyond "$PORT" 1000 300 user3 pass-3-Geheim >"$TMP/beyond.out" ||
    true
  SAVED=$(grep -o 'cap-[0-9]*' "$DATA_FILE" | sort -u | wc -l)
  echo "3. $(awk '/^held/ {print $2}' "$TMP/beyond.out") connections held (the cap), then 1000 more:"
  echo "   $(grep '^refused' "$TMP/beyond.out"); $(grep '^saves' "$TMP/beyond.out") (on a new connection), $SAVED of 20 in the data file"
  "$BUILD/bench/idle_clients" "$PORT" 10000 $((SECONDS_EACH + 60)) >"$TMP/idle.out" &
  CLIENT_PID=$!
  wait_held "$TMP/idle.out"
  run_wrk 4 32 "$URL/public"
  kill "$CLIENT_PID" 2>/dev/null || true
  wait "$CLIENT_PID" 2>/dev/null || true
  CLIENT_PID=""
  echo "   then $HELD idle connections held: GET /public $RATE req/s, p50 $P50 ms, p99 $P99 ms, errors $ERRORS, RSS $(mib VmRSS) MiB"
  stop_server
fi

# ---- 4. Held connections against a server of 1024 open files, reopened as it closes them ----
if attack 4; then
  OPEN_FILES=1024 start_server fixture
  "$BUILD/bench/hostile_clients" held "$PORT" 1000 $((SECONDS_EACH * 4)) >"$TMP/held.out"
  stop_server
  echo "4. 1000 connections held (half silent, half a body byte every 20 s), each reopened; 1024 open files:"
  echo "   $(grep '^probes' "$TMP/held.out") (target: 90% of probes within 1 s)"
fi

# ---- 5. Slow readers of the dashboard ----
if attack 5; then
  start_server fixture
  IDLE_RSS=$(mib VmRSS)
  # One dashboard read whole first: what the pages keep per version of the list counts as idle.
  curl -s -o /dev/null -c "$TMP/cookies" --data "username=admin&password=pass-0-Geheim" "$URL/login"
  curl -s -o /dev/null -b "$TMP/cookies" "$URL/"
  WARM_RSS=$(mib VmRSS)
  "$BUILD/bench/hostile_clients" slowreaders "$PORT" 1000 $((SECONDS_EACH + 30)) admin pass-0-Geheim \
    >"$TMP/slow.out" &
  CLIENT_PID=$!
  wait_held "$TMP/slow.out"
  sleep 2
  HELD_RSS=$(mib VmRSS)
  SLOWEST=0
  for _ in $(seq 20); do
    T=$(curl -s -o /dev/null -m 5 -w '%{time_total}' "$URL/public" || echo 5)
    SLOWEST=$(awk -v a="$SLOWEST" -v b="$T" 'BEGIN {print (b > a) ? b : a}')
    sleep 0.1
  done
  end_client_and_settle
  stop_server
  echo "5. $HELD slow readers of the dashboard ($(awk '/^dashboard_bytes/ {print $2}' "$TMP/slow.out") B, GET / as admin, nothing read):"
  echo "   RSS MiB: idle $IDLE_RSS, after one dashboard $WARM_RSS, with them held $HELD_RSS, peak $PEAK_RSS, 3 s after they closed $AFTER_RSS"
  echo "   bystander GET /public, slowest of 20: ${SLOWEST} s"
fi

echo "Server log lines: $(wc -l <"$TMP/server.log"); without the start notices:"
grep -v -e 'Server läuft' -e 'Erstbenutzer' "$TMP/server.log" | sort | uniq -c | sed 's/^/   /' | head -20 || true
