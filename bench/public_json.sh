#!/usr/bin/env bash
# /public.json beside /public on the fixture, against the real binary on 127.0.0.1:
#   bench/public_json.sh [BUILD_DIR]   (BENCH_SECONDS per wrk run, default 4; ROUNDS, default 3)
# Bytes of both answers, then requests per second and latency at 48 connections, the two in turn
# on a fresh server each, in ROUNDS rounds (the row: the round with the median ratio).
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_begin public-json-run-secret "${1:-build}" wrk
SECONDS_EACH=${BENCH_SECONDS:-4}
ROUNDS=${ROUNDS:-3}

start_server
echo "| Answer | identity B | br B |"
echo "|---|---|---|"
for target in /public /public.json "/public?q=treffer" "/public.json?q=treffer"; do
  echo "| $target | $(curl -s "$URL$target" | wc -c) | $(curl -s -H "Accept-Encoding: br" "$URL$target" | wc -c) |"
done
stop_server

echo
echo "| Query, coding | /public req/s | /public.json req/s | ratio | p50 / p99 ms /public, /public.json |"
echo "|---|---|---|---|---|"
for scenario in "- identity" "- br" "?q=treffer identity" "?q=treffer br"; do
  read -r query coding <<<"$scenario"
  [[ $query == - ]] && query=""
  accept=$coding
  [[ $accept == identity ]] && accept=""
  rounds=()
  for ((round = 0; round < ROUNDS; ++round)); do
    read -r page q50 q99 <<<"$(coded_rate "/public$query" "$accept")"
    read -r json p50 p99 <<<"$(coded_rate "/public.json$query" "$accept")"
    rounds+=("$(awk -v a="$json" -v b="$page" 'BEGIN {printf "%.3f", a / b}') $page $json $q50 $q99 $p50 $p99")
  done
  read -r ratio page json q50 q99 p50 p99 <<<"$(printf '%s\n' "${rounds[@]}" | sort -n | sed -n "$(((ROUNDS + 1) / 2))p")"
  echo "| ${query:-(none)}, $coding | $page | $json | $(printf '%.2f' "$ratio") | $q50 / $q99, $p50 / $p99 |"
done
