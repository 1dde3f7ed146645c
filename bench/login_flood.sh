#!/usr/bin/env bash
# Login floods against the real binary on 127.0.0.1, each on a fresh server with the fixture:
#   bench/login_flood.sh [BUILD_DIR]        (BENCH_SECONDS for each flood, default 30)
# 1. One address, 4 connections, wrong passwords for a member: how many were checked.
# 1b. One address, 64 connections, the right password for a member: how many were refused.
# 2. Rotating addresses, 3 tries each, against one member, and the same with every attempt
#    sending her own address; meanwhile, from 5 s on and once a second, she logs in from her
#    known client, and an unknown client tries her right password.
# 3. Failed logins under unknown names from rotating addresses on 8 connections, after the member
#    made a report: her entries in the data file and on /audit afterwards, the entries added, and
#    how often the data file was replaced.
# 4. Logouts without a session from rotating addresses on 8 connections, after the member made a
#    report and while she reports a new name once a second: her entries afterwards, the entries
#    added, how often the data file was replaced, and how fast her reports were answered.
# 5. Wrong old passwords at /me with her session from rotating addresses on 8 connections: how
#    many were checked, and the entries added.
# 6. The limiter's memory under a million distinct addresses.
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_begin login-flood-secret "${1:-build}" bench/login_flood bench/throttle_memory
SECONDS_EACH=${BENCH_SECONDS:-30}
MEMBER=user3
MEMBER_PW=pass-3-Geheim


start_server fixture
echo "1. one address, 4 connections, wrong passwords for $MEMBER, ${SECONDS_EACH} s:"
echo "   $("$BUILD/bench/login_flood" one-address "$PORT" "$SECONDS_EACH" "$MEMBER")"
stop_server

start_server fixture
echo "1b. one address, 64 connections, the right password for $MEMBER, ${SECONDS_EACH} s:"
echo "   $("$BUILD/bench/login_flood" office "$PORT" "$SECONDS_EACH" "$MEMBER" "$MEMBER_PW")"
stop_server

for mode in rotate member; do
  start_server fixture
  echo "2. ($mode) 3 tries per address$([[ $mode == member ]] && echo ", all with her own address as X-Forwarded-For"), 4 connections, ${SECONDS_EACH} s:"
  "$BUILD/bench/login_flood" rotating "$PORT" "$SECONDS_EACH" "$MEMBER" "$MEMBER_PW" "$mode" |
    sed 's/^/   /'
  stop_server
done

# Where in the audit log (1 = newest) the member's report stands: only audit entries have details.
mark_position() { grep '"details":' "$DATA_FILE" | grep -n 'flood-merkmal' | cut -d: -f1 | head -1; }
# A fresh server, the member logged in from her address, and her report as the mark to follow.
begin_marked() {
  start_server fixture
  COOKIE=$(login_cookie "$MEMBER" "$MEMBER_PW" -H "X-Forwarded-For: 192.0.2.50")
  curl -s -o /dev/null -H "Cookie: $COOKIE" --data "name=flood-merkmal" "$URL/report"
  MARK_BEFORE=$(mark_position)
}
# Where the mark went: the line's start, which each flood ends with what else it shows.
mark_moved() {
  local after
  after=$(mark_position)
  printf "   her report's entry: position %s before, %s after (%s entries added" \
    "$MARK_BEFORE" "${after:-gone}" "$((${after:-0} - MARK_BEFORE))"
}

begin_marked
echo "3. unknown names, an address each, 8 connections, ${SECONDS_EACH} s:"
"$BUILD/bench/login_flood" unknown "$PORT" "$SECONDS_EACH" 8 "$DATA_FILE" | sed 's/^/   /'
echo "$(mark_moved)); on /audit: $(curl -s -H "Cookie: $COOKIE" "$URL/audit" | grep -c 'flood-merkmal' || true)"
stop_server

begin_marked
echo "4. logouts without a session, an address each, 8 connections, ${SECONDS_EACH} s:"
"$BUILD/bench/login_flood" logout "$PORT" "$SECONDS_EACH" 8 "$DATA_FILE" "$COOKIE" | sed 's/^/   /'
HER_REPORTS=$(grep -c '"details": "ID [0-9]* · flood-report-' "$DATA_FILE" || true)
echo "$(mark_moved), $HER_REPORTS of them her reports meanwhile); on /audit: $(curl -s -H "Cookie: $COOKIE" "$URL/audit" | grep -c 'flood-merkmal' || true)"
stop_server

begin_marked
echo "5. wrong old passwords at /me with her session, an address each, 8 connections, ${SECONDS_EACH} s:"
"$BUILD/bench/login_flood" me "$PORT" "$SECONDS_EACH" 8 "$COOKIE" | sed 's/^/   /'
echo "$(mark_moved)); her session afterwards: GET / $(curl -s -o /dev/null -w '%{http_code}' -H "Cookie: $COOKIE" "$URL/")"
stop_server

echo "6. the limiter's memory:"
echo "   $("$BUILD/bench/throttle_memory" 1000000)"
