#!/usr/bin/env bash
# The shipped nginx site (packaging/nginx-site.conf) in front of the real binary, in a network and
# mount namespace of its own: Debian's nginx on ports 80 and 443 of pellomar.example.org (an
# address of TEST-NET-1 that exists only in the namespace), a self-signed certificate, the
# server on the site's upstream 127.0.0.1:8080. Checks the redirect, HSTS, the Secure cookie, that
# a client's own X-Forwarded-For is replaced, the limit on /login, and that the HTTP Observatory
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
ip addr add "$address/32" dev lo
# The name resolves to the namespace's own address, for curl and the scanner alike.
{ echo "$address $host"; cat /etc/hosts; } >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$host" \
  -addext "subjectAltName=DNS:$host" -keyout "$work/pellomar.key" -out "$work/pellomar.pem" \
  2>/dev/null
# The site as shipped, with only the certificate's and the key's paths made this test's.
sed -e "s|/etc/ssl/certs/pellomar.pem|$work/pellomar.pem|" \
  -e "s|/etc/ssl/private/pellomar.key|$work/pellomar.key|" \
  "$root/packaging/nginx-site.conf" >"$work/site.conf"
mkdir "$work/nginx"
cat >"$work/nginx.conf" <<CONF
user root;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events {}
http {
  access_log off;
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

out=$(headers -H "X-Forwarded-For: 203.0.113.9" --data-urlencode username=admin \
  --data-urlencode "password=$password" "https://$host/login")
cookie=$(grep "^set-cookie: session=" <<<"$out") || fail "a login sets no cookie: $out"
[[ "$cookie" == *"; Secure"* || "$cookie" == *"; secure"* ]] || fail "the session cookie is not Secure: $cookie"
# The login's audit entry names the address nginx saw, not the one the client wrote.
logins=$(node -e '
  const db = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  console.log(db.audit.filter((e) => e.action === "login").map((e) => e.ip).join(" "));' \
  "$work/data.json")
[[ "$logins" == "$address" ]] || fail "the audit records the login from '$logins', not from $address"

# The scanner's install step would download the HSTS preload list and the list of top-level
# domains; the scan needs only that both exist, and this site is on neither.
[[ -f "$scanner/conf/hsts-preload.json" ]] || echo '{}' >"$scanner/conf/hsts-preload.json"
[[ -f "$scanner/conf/tld-list.json" ]] || echo '["org"]' >"$scanner/conf/tld-list.json"
report=$(NODE_EXTRA_CA_CERTS="$work/pellomar.pem" timeout 60 node "$scanner/src/scan.js" "$host") ||
  fail "the scan failed: $report"
grade=$(node -e 'const r = JSON.parse(process.argv[1]); console.log(r.scan.grade, r.scan.score)' "$report")
[[ "$grade" == "A+ "* ]] || fail "the HTTP Observatory grades the site $grade: $report"
# Last, as it uses up the allowance of this address.
# A burst on /login beyond the site's allowance is refused by nginx.
refused=0
for _ in $(seq 30); do
  code=$(curl "${tls[@]}" -o /dev/null -w '%{http_code}' --data "username=x&password=y" "https://$host/login")
  [[ "$code" == 429 ]] && refused=$((refused + 1))
done
((refused > 0)) || fail "30 logins at once were all let through"

echo "proxy test: redirect, HSTS, Secure cookie, X-Forwarded-For replaced, /login limited; Observatory: $grade"
