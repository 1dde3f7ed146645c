#!/usr/bin/env bash
# The coded answers on the fixture, against the real binary on 127.0.0.1:
#   bench/coding.sh [BUILD_DIR]        (BENCH_SECONDS per wrk run, default 6; ROUNDS, default 3)
# Wire size of the admin's dashboard, /audit and /public per coding, with the decoded bytes
# compared to identity; requests per second at 48 connections with and without each coding, in
# ROUNDS rounds taken in turn (the row: the round with the median ratio); and whether an unchanged
# /public answers 304 after a login. Last, the reads of / and /public in turn on 200 connections
# while 10 more write (bench/load.sh's mixed scenario), where most dashboards are made and coded
# afresh, since every write makes a new snapshot.
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_begin coding-run-secret "${1:-build}" wrk gzip brotli
SECONDS_EACH=${BENCH_SECONDS:-6}
ROUNDS=${ROUNDS:-3}

start_server
COOKIE=$(login_cookie admin pass-0-Geheim)
[[ -n $COOKIE ]] || { echo "login failed" >&2; exit 1; }
echo "| Page | identity B | gzip B (ratio) | br B (ratio) | decoded bytes identical |"
echo "|---|---|---|---|---|"
for path in / /audit /public; do
  curl -s -o "$TMP/identity" -H "Cookie: $COOKIE" "$URL$path"
  curl -s -o "$TMP/gzip" -H "Cookie: $COOKIE" -H "Accept-Encoding: gzip" "$URL$path"
  curl -s -o "$TMP/br" -H "Cookie: $COOKIE" -H "Accept-Encoding: br" "$URL$path"
  same=yes
  cmp -s "$TMP/identity" <(gzip -dc "$TMP/gzip") || same=no
  cmp -s "$TMP/identity" <(brotli -dc "$TMP/br") || same=no
  awk -v p="$path" -v i="$(stat -c %s "$TMP/identity")" -v g="$(stat -c %s "$TMP/gzip")" \
    -v b="$(stat -c %s "$TMP/br")" -v s="$same" \
    'BEGIN {printf "| %s | %d | %d (%.1f%%) | %d (%.1f%%) | %s |\n", p, i, g, 100 * g / i, b, 100 * b / i, s}'
done
best=$(brotli -q 11 -c "$TMP/identity" | wc -c)  # the loop's last page: /public
echo "/public in br against brotli's best quality on the same bytes: $(stat -c %s "$TMP/br") B vs $best B, $(awk -v b="$(stat -c %s "$TMP/br")" -v q="$best" 'BEGIN {printf "%.2f", b / q}')× (target ≤ 1.3)"

tag=$(curl -s -D - -o /dev/null -H "Accept-Encoding: gzip" "$URL/public" |
  awk 'tolower($1) == "etag:" {print $2}' | tr -d '\r')
login_cookie admin pass-0-Geheim >/dev/null  # a login changes only the audit log
status=$(curl -s -o /dev/null -w '%{http_code}' -H "Accept-Encoding: gzip" -H "If-None-Match: $tag" "$URL/public")
echo
echo "Unchanged /public with its tag after a login: $status (target 304)"
stop_server

export BENCH_COOKIE=$COOKIE
export BENCH_USER=user3
echo
echo "| Scenario | identity req/s | coded req/s | ratio (median of $ROUNDS rounds) | p50 / p99 ms identity, coded | Target |"
echo "|---|---|---|---|---|---|"
for scenario in "/ gzip 0.7" "/ br 0.7" "/public gzip 0.9" "/public br 0.9" "/ gzip - mixed"; do
  read -r path coding target kind <<<"$scenario"
  rounds=()
  for ((round = 0; round < ROUNDS; ++round)); do
    read -r plain q50 q99 <<<"$(coded_rate "$path" "" "$kind")"
    read -r coded p50 p99 <<<"$(coded_rate "$path" "$coding" "$kind")"
    rounds+=("$(awk -v a="$coded" -v b="$plain" 'BEGIN {printf "%.3f", a / b}') $plain $coded $q50 $q99 $p50 $p99")
  done
  read -r ratio plain coded q50 q99 p50 p99 <<<"$(printf '%s\n' "${rounds[@]}" | sort -n | sed -n "$(((ROUNDS + 1) / 2))p")"
  name="GET $path, $coding, 48 conn."
  [[ $kind == mixed ]] && name="GET / and /public in turn, $coding, 200 conn., 10 writers"
  [[ $target != - ]] && target="≥ $target"
  echo "| $name | $plain | $coded | $(printf '%.2f' "$ratio") | $q50 / $q99, $p50 / $p99 | $target |"
done
