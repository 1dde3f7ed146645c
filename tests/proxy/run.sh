#!/usr/bin/env bash
# The shipped nginx site (packaging/nginx-site.conf) in front of the real binary, in a network and
# mount namespace of its own: Debian's nginx on ports 80 and 443 of pellomar.example.org (an
# address of TEST-NET-1 that exists only in the namespace, beside a few more for clients of their
# own), a self-signed certificate, the server on the site's upstream 127.0.0.1:8080. Checks the
# redirect, HSTS, the Secure cookie, that a client's own X-Forwarded-For is replaced, that the login
# page is never limited while a flood of logins is, that the public list comes from the site's
# cache (counting the requests that reach the server in nginx's log) while the pages behind a
# session never do, that searches missing the cache are limited, and that the HTTP Observatory
# grades the site A+.   Usage: tests/proxy/run.sh [server binary, default build/pellomar]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
binary="$(realpath "${1:-$root/build/pellomar}")"
skip() { echo "proxy test: skipped, $*"; exit 0; }
fail() { echo "proxy test: FAILED: $*" >&2; exit 1; }

if [[ -z "${PELLOMAR_PROXY_NAMESPACE:-}" ]]; then
  [[ "$(id -u)" == 0 ]] || skip "it needs root (a network namespace of its own, ports 80 and 443)"
  for tool in nginx openssl curl unshare ip node; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
  unshare -n -m true 2>/dev/null || skip "this machine allows no network namespace of our own"
  [[ -x "$binary" ]] || fail "no server binary at $binary"
  scanner="$root/node_modules/@mdn/mdn-http-observatory"
  [[ -d "$scanner" ]] || fail "the HTTP Observatory is not installed (npm ci --ignore-scripts)"
  PELLOMAR_PROXY_NAMESPACE=1 exec unshare -n -m --propagation private "$0" "$binary"
fi

address=192.0.2.10
# Clients with addresses of their own, each with its own allowance at the site's limits.
office=192.0.2.20
flooder=192.0.2.30
searcher=192.0.2.40
host=pellomar.example.org
scanner="$root/node_modules/@mdn/mdn-http-observatory"
work=$(mktemp -d)
server=""
cleanup() {
  if [[ -f "$work/nginx.pid" ]]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; fi
  if [[ -n "$server" ]]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
for a in "$address" "$office" "$flooder" "$searcher"; do ip addr add "$a/32" dev lo; done
ulimit -n 16384  # a thousand readers at once, on both ends
# The name resolves to the namespace's own address, for curl and the scanner alike.
{ echo "$address $host"; cat /etc/hosts; } >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$host" \
  -addext "subjectAltName=DNS:$host" -keyout "$work/pellomar.key" -out "$work/pellomar.pem" \
  2>/dev/null
# The site as shipped, with only the certificate's, the key's and the cache's paths made this
# test's.
sed -e "s|/etc/ssl/certs/pellomar.pem|$work/pellomar.pem|" \
  -e "s|/etc/ssl/private/pellomar.key|$work/pellomar.key|" \
  -e "s|/var/cache/nginx-pellomar|$work/nginx/cache|" \
  "$root/packaging/nginx-site.conf" >"$work/site.conf"
grep -q "$work/nginx/cache" "$work/site.conf" || fail "the site keeps its cache elsewhere"
mkdir "$work/nginx"
# Every request, with the upstream it went to: those that reach the server are the lines of the
# hop on port 8081 (a miss of the cache) or of port 443 that name 127.0.0.1:8080.
cat >"$work/nginx.conf" <<CONF
user root;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
worker_rlimit_nofile 16384;
events { worker_connections 4096; }
http {
  log_format upstream '\$server_port \$upstream_addr \$status \$request_uri';
  access_log $work/access.log upstream;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  include $work/site.conf;
}
CONF
nginx -q -t -c "$work/nginx.conf" -p "$work/nginx" || fail "nginx does not take the site"
nginx -c "$work/nginx.conf" -p "$work/nginx" || fail "nginx does not start: $(cat "$work/nginx-error.log")"

password=proxy-test-pw-1
(cd "$work" && exec env ADDR=127.0.0.1:8080 DATA_FILE="$work/data.json" ADMIN_USER=admin \
  ADMIN_PASS="$password" "$binary") >"$work/stdout" 2>"$work/stderr" &
server=$!
for _ in $(seq 100); do
  curl -s -o /dev/null --max-time 1 http://127.0.0.1:8080/public && break
  kill -0 "$server" 2>/dev/null || fail "the server ended: $(cat "$work/stderr")"
  sleep 0.1
done

tls=(--cacert "$work/pellomar.pem" --max-time 5 -sS)
# The header lines of one answer, names in lower case, without the carriage returns.
headers() { curl "${tls[@]}" -o /dev/null -D - "$@" | tr -d '\r' | sed 's/^\([^:]*\):/\L\1:/'; }

out=$(headers "http://$host/login?x=1")
grep -q "^HTTP/1.1 301" <<<"$out" || fail "plain HTTP is not redirected: $out"
grep -qx "location: https://$host/login?x=1" <<<"$out" || fail "the redirect goes elsewhere: $out"

out=$(headers "https://$host/login")
grep -qx "strict-transport-security: max-age=63072000" <<<"$out" || fail "no HSTS: $out"
grep -q "^content-security-policy: default-src 'none'" <<<"$out" || fail "the server's policy is lost: $out"

# Many clients at once (tests/proxy/clients.mjs); prints what came back as JSON.
clients() { NODE_EXTRA_CA_CERTS="$work/pellomar.pem" node "$root/tests/proxy/clients.mjs" "$@"; }
# A field of that JSON, e.g. status.200 (0 when absent).
field() { node -e 'let v = JSON.parse(process.argv[1]); for (const k of process.argv[2].split(".")) v = v?.[k]; console.log(v ?? 0)' "$1" "$2"; }
# Requests of the public list that reached the server since the access log had $1 lines.
server_hits() { tail -n "+$(($1 + 1))" "$work/access.log" | grep -c " 127\.0\.0\.1:8080 [0-9]* /public" || true; }
log_lines() { wc -l <"$work/access.log"; }
login_form=(--data-urlencode username=admin --data-urlencode "password=$password")

# The login page is never limited: showing it, and the redirects to it, count nothing, so the 50
# logins from this address below still have the whole burst.
out=$(clients --from "$office" --connections 1 --requests 30 "https://$host/login")
[[ "$(field "$out" status.200)" == 30 ]] || fail "30 loads of the login page: $out"

out=$(headers -H "X-Forwarded-For: 203.0.113.9" "${login_form[@]}" "https://$host/login")
cookie=$(grep "^set-cookie: session=" <<<"$out") || fail "a login sets no cookie: $out"
[[ "$cookie" == *"; Secure"* || "$cookie" == *"; secure"* ]] || fail "the session cookie is not Secure: $cookie"
session=$(sed 's/^set-cookie: \([^;]*\).*/\1/' <<<"$cookie")
# The login's audit entry names the address nginx saw, not the one the client wrote.
logins=$(node -e '
  const db = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  console.log(db.audit.filter((e) => e.action === "login").map((e) => e.ip).join(" "));' \
  "$work/data.json")
[[ "$logins" == "$address" ]] || fail "the audit records the login from '$logins', not from $address"

# A browser's login form sends its own origin, which the server sees beside the Host nginx passes.
out=$(headers -H "Sec-Fetch-Site: same-origin" -H "Origin: https://$host" "${login_form[@]}" "https://$host/login")
grep -q "^set-cookie: session=" <<<"$out" || fail "a same-origin login through nginx is refused: $out"
# One from another site is refused.
code=$(curl "${tls[@]}" -o /dev/null -w '%{http_code}' -H "Sec-Fetch-Site: cross-site" \
  -H "Origin: https://elsewhere.example" "${login_form[@]}" "https://$host/login")
[[ "$code" == 403 ]] || fail "a cross-site login through nginx gets $code, not 403"

# 50 members behind one address log in at once: all let in.
out=$(clients --from "$office" --connections 50 --method POST \
  --data "username=admin&password=$password" "https://$host/login")
[[ "$(field "$out" status.302)" == 50 ]] || fail "50 logins at once from one address: $out"

# The pages behind a session never come from the cache: right after a member's request, the same
# path without a session is still sent to the login.
for path in / /users /audit /export.csv; do
  code=$(curl "${tls[@]}" -o /dev/null -w '%{http_code}' -H "Cookie: $session" "https://$host$path")
  [[ "$code" == 200 ]] || fail "$path with a session gets $code"
  out=$(headers "https://$host$path")
  grep -q "^HTTP/[0-9.]* 302" <<<"$out" && grep -qx "location: /login" <<<"$out" ||
    fail "$path without a session is not sent to the login right after a member's request: $out"
done

# A burst of a thousand readers reaches the server a few times a second.
mark=$(log_lines)
started=$(date +%s.%N)
out=$(clients --from "$address" --connections 1000 --requests 100 --seconds 8 \
  "https://$host/public" "https://$host/public.json")
seconds=$(awk -v now="$(date +%s.%N)" -v t="$started" 'BEGIN {printf "%.2f", now - t}')
hits=$(server_hits "$mark")
readers="$(field "$out" requests) reads of /public and /public.json by 1000 readers in $(printf %.1f "$seconds") s (p50 $(field "$out" p50) ms, p99 $(field "$out" p99) ms), $hits of them reached the server"
[[ "$(field "$out" status.200)" == "$(field "$out" requests)" ]] || fail "not every reader got 200: $out"
awk -v h="$hits" -v s="$seconds" 'BEGIN {exit !(h <= 4 * (s + 1))}' || fail "$readers"
echo "proxy test: $readers"

# A newly confirmed entry shows within a few seconds: a member reports it, another confirms it.
post() { curl "${tls[@]}" -o /dev/null -w '%{http_code}' -H "Cookie: $1" --data "$3" "https://$host$2"; }
[[ "$(post "$session" /report "name=neu.bestaetigt")" == 302 ]] || fail "the report is not taken"
[[ "$(post "$session" /users/create "username=erika&password=erika-proxy-pw")" == 302 ]] ||
  fail "the second member is not created"
erika=$(headers --data "username=erika&password=erika-proxy-pw" "https://$host/login" |
  sed -n 's/^set-cookie: \(session=[^;]*\).*/\1/p')
[[ -n "$erika" ]] || fail "the second member cannot log in"
id=$(node -e '
  const db = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  console.log(db.reports.find((r) => r.name === "neu.bestaetigt").id);' "$work/data.json")
curl "${tls[@]}" -o /dev/null "https://$host/public.json"  # the kept answer, without the entry
[[ "$(post "$erika" /confirm "id=$id")" == 302 ]] || fail "the confirmation is not taken"
confirmed=$(date +%s.%N)
for _ in $(seq 50); do
  curl "${tls[@]}" "https://$host/public.json" | grep -q '"name":"neu.bestaetigt"' && break
  sleep 0.1
done
shown=$(awk -v now="$(date +%s.%N)" -v t="$confirmed" 'BEGIN {printf "%.2f", now - t}')
awk -v s="$shown" 'BEGIN {exit !(s <= 3)}' || fail "a confirmed entry is not shown after ${shown}s"
curl "${tls[@]}" "https://$host/public" | grep -q ">neu.bestaetigt<" || fail "/public misses the new entry"
echo "proxy test: a newly confirmed entry shown after $(printf %.2f "$shown") s"

# Searches are kept by their query; those the cache misses are limited per address.
mark=$(log_lines)
out=$(clients --from "$searcher" --connections 50 --requests 4 --seconds 4 "https://$host/public?q=neu")
hits=$(server_hits "$mark")
[[ "$(field "$out" status.200)" == 200 ]] || fail "200 searches for one query: $out"
((hits <= 10)) || fail "200 searches for one query reached the server $hits times"
searches="200 searches for one query, $hits reached the server"
mark=$(log_lines)
out=$(clients --from "$searcher" --connections 100 "https://$host/public?q=s{n}")
hits=$(server_hits "$mark")
refused=$(field "$out" status.429)
((refused > 0 && hits <= 55)) || fail "100 different searches at once: $out; $hits reached the server"
[[ "$(field "$out" body.429)" == *"Zu viele Anfragen"* ]] || fail "the limit's page: $out"
searches+="; of 100 different ones at once $hits reached the server, $refused got 429"
echo "proxy test: $searches"

# The scanner's install step would download the HSTS preload list and the list of top-level
# domains; the scan needs only that both exist, and this site is on neither.
[[ -f "$scanner/conf/hsts-preload.json" ]] || echo '{}' >"$scanner/conf/hsts-preload.json"
[[ -f "$scanner/conf/tld-list.json" ]] || echo '["org"]' >"$scanner/conf/tld-list.json"
report=$(NODE_EXTRA_CA_CERTS="$work/pellomar.pem" timeout 60 node "$scanner/src/scan.js" "$host") ||
  fail "the scan failed: $report"
grade=$(node -e 'const r = JSON.parse(process.argv[1]); console.log(r.scan.grade, r.scan.score)' "$report")
[[ "$grade" == "A+ "* ]] || fail "the HTTP Observatory grades the site $grade: $report"

# A flood of logins from one address meets the site's limit, and its German page.
out=$(clients --from "$flooder" --connections 80 --method POST --data "username=x&password=y" \
  "https://$host/login")
refused=$(field "$out" status.429)
((refused > 0)) || fail "80 logins at once were all let through: $out"
[[ "$(field "$out" body.429)" == *"Zu viele Anfragen"* ]] || fail "the limit's page: $out"

echo "proxy test: redirect, HSTS, Secure cookie, X-Forwarded-For replaced, login page free," \
  "50 logins at once let in, $refused of 80 refused; a cross-site login refused; public list cached, member" \
  "pages not; searches limited; Observatory: $grade"
