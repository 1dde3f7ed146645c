#!/usr/bin/env bash
# /export.csv and /healthz on the fixture (1000 reports), against the real binary on 127.0.0.1:
#   bench/export_health.sh [BUILD_DIR]        (BENCH_SECONDS per wrk run, default 6)
# The export's size and its time for one client (curl, the median of 21), then its rate on 4
# connections; /healthz and /public each under wrk at 48 connections, in turn.
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_begin export-run-secret "${1:-build}" wrk
SECONDS_EACH=${BENCH_SECONDS:-6}

start_server
COOKIE=$(login_cookie admin pass-0-Geheim)
[[ -n $COOKIE ]] || { echo "login failed" >&2; exit 1; }
export BENCH_COOKIE=$COOKIE

bytes=$(curl -s -H "Cookie: $COOKIE" "$URL/export.csv" | wc -c)
median_ms=$(for _ in $(seq 21); do
  curl -s -o /dev/null -w '%{time_total}\n' -H "Cookie: $COOKIE" "$URL/export.csv"
done | sort -n | awk '{t[NR] = $1} END {printf "%.2f", t[11] * 1000}')
echo "/export.csv: $bytes B, one client $median_ms ms (median of 21)"
echo
echo "| Scenario | req/s | p50 ms | p99 ms | errors |"
echo "|---|---|---|---|---|"
run_wrk 2 4 "$URL/export.csv" cookie.lua
echo "| GET /export.csv (admin), 4 conn. | $RATE | $P50 | $P99 | $ERRORS |"
for path in /healthz /public; do
  run_wrk 4 48 "$URL$path"
  echo "| GET $path, 48 conn. | $RATE | $P50 | $P99 | $ERRORS |"
done
stop_server
