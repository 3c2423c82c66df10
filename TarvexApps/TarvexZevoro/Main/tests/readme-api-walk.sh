#!/bin/bash
# Runs the README's `curl` walk through the local API, line for line as written, against a
# TefStation of its own (simulated, without screens, in a temporary home, on a free port), then
# checks what it printed: two sales with two NSUs, the first confirmed and cancelled, the second
# reversed. The program is ended by its process id.
#
# Usage: readme-api-walk.sh <TefStation> <README.md>
set -u

program=$1
readme=$2
root=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- walk output:" >&2
    cat "$root/walk.out" >&2 2>/dev/null
    echo "--- program's standard error (last lines):" >&2
    tail -n 40 "$root/station.err" >&2 2>/dev/null
    exit 1
}

# The walk: the first fenced block after the local API's heading.
awk '/^## The local HTTPS API with `curl`/ { section = 1 }
     section && /^```/ { if (inside) exit; inside = 1; next }
     inside { print }' "$readme" >"$root/walk.sh"
grep -q 'v1/charge/authorization' "$root/walk.sh" || fail "no curl walk found in $readme"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$root/home" "$root/tmp" "$root/config" "$root/runtime"
chmod 700 "$root/runtime"
env -u GPRS_API_GATEWAY_URL -u GPRS_API_TMS_URL -u TARVEX_TLS_PROBE_HOST \
    TARVEX_SIMULATED=1 TARVEX_HOME="$root/home" TMPDIR="$root/tmp" HOME="$root" \
    XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/runtime" QT_QPA_PLATFORM=offscreen \
    "$program" --no-gui --http-port "$port" 2>"$root/station.err" &
pid=$!

certificate="$root/home/AppData/localapi-certificate.pem"
for _ in $(seq 600); do
    if [ -s "$certificate" ] && curl -s --cacert "$certificate" -H Authorization:Bearer-pdv-1 \
        "https://127.0.0.1:$port/v1/status" | grep -q '"success":true'; then
        break
    fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended before it served"
    sleep 0.1
done

# As a reader runs it: from the source folder, the home and port of the running program given.
(cd "$(dirname "$readme")" && TARVEX_HOME="$root/home" API_PORT=$port timeout 300 bash "$root/walk.sh") \
    >"$root/walk.out" 2>&1 || fail "the walk ended with an error"

first=$(sed -n 's/^first sale: NSU \([0-9]\{9\}\)$/\1/p' "$root/walk.out")
second=$(sed -n 's/^second sale: NSU \([0-9]\{9\}\)$/\1/p' "$root/walk.out")
[ -n "$first" ] || fail "the first sale got no NSU"
[ -n "$second" ] || fail "the second sale got no NSU"
[ "$first" != "$second" ] || fail "both sales got NSU $first"
grep -q '"confirmed":true' "$root/walk.out" || fail "the first sale was not confirmed"
[ "$(grep -c '"canceled":true' "$root/walk.out")" -ge 2 ] || fail "the cancellation and the reversal did not both go through"
grep -q 'merchantChargeId":"pdv-2"' "$root/walk.out" || fail "the list does not show the second sale"
cat "$root/walk.out"
echo "README walk: sales $first and $second, confirmed, cancelled and reversed"
