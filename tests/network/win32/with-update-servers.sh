#!/bin/sh
# Runs a Windows test program of the HTTPS client (the arguments: the Wine runner and the program
# with its arguments) beside update servers on the Linux side, on free ports of 127.0.0.1, made
# afresh for each run:
#   KELMOR_TEST_TRUSTED_PORT  certificate for localhost from the test CA, with a CONNECT proxy on
#                             KELMOR_TEST_PROXY_PORT
#   KELMOR_TEST_OTHER_CA_PORT certificate for localhost from a CA that nobody trusts
#   KELMOR_TEST_WRONG_NAME_PORT certificate from the test CA for another name
# KELMOR_TEST_DIR holds ca.pem (the test CA), root/ (served files), faults.json, requests.log and
# proxy.log. Listing the cases needs no servers.
set -eu
case " $* " in
*" --gtest_list_tests "*) exec "$@" ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
server=$here/../../update_server/server.py
python=/usr/bin/python3
dir=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM
mkdir -p "$dir/root"
echo '{}' >"$dir/faults.json"

# make_ca <name>; make_server <ca> <name> <subjectAltName>
# The CAs sign with RSA: Wine's crypt32 rejects an ECDSA signature whose r or s is shorter than the
# curve's size (about one signature in 128), which would fail one run in that many at random.
make_ca() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 \
        -subj "/CN=$1" -keyout "$dir/$1.key" -out "$dir/$1.pem" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_server() {
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$2" \
        -keyout "$dir/$2.key" -out "$dir/$2.csr" 2>/dev/null
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" \
        >"$dir/$2.ext"
    openssl x509 -req -in "$dir/$2.csr" -CA "$dir/$1.pem" -CAkey "$dir/$1.key" \
        -CAcreateserial -days 2 -extfile "$dir/$2.ext" -out "$dir/$2.pem" 2>/dev/null
}
make_ca test-ca
make_ca other-ca
make_server test-ca trusted "DNS:localhost,IP:127.0.0.1"
make_server other-ca other "DNS:localhost,IP:127.0.0.1"
make_server test-ca wrong-name "DNS:updates.example"
cp "$dir/test-ca.pem" "$dir/ca.pem"

# start <name> <args...>: runs a server in the background; its first line goes to <name>.out.
start() {
    name=$1
    shift
    "$@" >"$dir/$name.out" 2>"$dir/$name.err" &
    pids="$pids $!"
}
start trusted "$python" "$server" --root "$dir/root" --cert "$dir/trusted.pem" \
    --key "$dir/trusted.key" --faults "$dir/faults.json" --request-log "$dir/requests.log" \
    --proxy-port 0 --proxy-log "$dir/proxy.log"
start other "$python" "$server" --root "$dir/root" --cert "$dir/other.pem" --key "$dir/other.key"
start wrong-name "$python" "$server" --root "$dir/root" --cert "$dir/wrong-name.pem" \
    --key "$dir/wrong-name.key"

# port <name> <field>: the port a server printed, waiting up to 20 s for it.
port() {
    for _ in $(seq 200); do
        value=$("$python" - "$dir/$1.out" "$2" <<'PY'
import json, sys
text = open(sys.argv[1]).read()
if text.strip():
    print(json.loads(text.splitlines()[0])[sys.argv[2]])
PY
)
        [ -n "$value" ] && { echo "$value"; return; }
        sleep 0.1
    done
    echo "with-update-servers.sh: $1 did not start:" >&2
    cat "$dir/$1.err" >&2
    exit 1
}
KELMOR_TEST_TRUSTED_PORT=$(port trusted port)
KELMOR_TEST_PROXY_PORT=$(port trusted proxy_port)
KELMOR_TEST_OTHER_CA_PORT=$(port other port)
KELMOR_TEST_WRONG_NAME_PORT=$(port wrong-name port)
KELMOR_TEST_DIR=$dir
export KELMOR_TEST_TRUSTED_PORT KELMOR_TEST_PROXY_PORT KELMOR_TEST_OTHER_CA_PORT \
    KELMOR_TEST_WRONG_NAME_PORT KELMOR_TEST_DIR
status=0
"$@" || status=$?
exit $status
