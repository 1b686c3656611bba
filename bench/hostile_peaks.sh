#!/usr/bin/env bash
# Peak memory and time of the library against hostile replies: for each row
# a hostile peer (ostrova_hostile_peer) answers one transfer and the client
# process is measured with /usr/bin/time (peak resident memory, wall time).
# The rows of the transfer limits run one transfer of the gate with a kind's
# limits (ostrova_hostile_fetch); a row of another client runs that client
# instead (see row_of below). Each row names what should happen.
#
# Not a test and not run by CI: the endless update download alone moves
# 1 GiB. Usage (after a build in build/):
#   bench/hostile_peaks.sh [FILTER]      only the rows whose name holds FILTER
# Environment: BENCH_BUILD (build folder, default build).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build}
filter=${1:-}
peer=$build/tests/support/hostile/ostrova_hostile_peer
fetch=$build/tests/support/hostile/ostrova_hostile_fetch
for need in /usr/bin/time "$peer" "$fetch"; do
    if [ ! -x "$need" ]; then
        echo "missing: $need (build first; Debian package: time)" >&2
        exit 1
    fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrova-hostile.XXXXXX")
export OSTROVA_TIME_SERVER=127.0.0.1:9
trap 'rm -rf "$work"' EXIT

printf '%-40s %10s %8s  %s\n' "row" "peak MiB" "seconds" "client's report (expected)"

# row NAME EXPECTED PEER_MODE PEER_ARG -- CLIENT... : the client's arguments
# may name the peer's ports as @HTTP@ and @LDAP@.
row() {
    local name=$1 expected=$2 mode=$3 arg=$4
    shift 5
    [ -z "$filter" ] || [[ $name == *"$filter"* ]] || return 0
    local fifo=$work/peer.in
    rm -f "$fifo"
    mkfifo "$fifo"
    # Made before the peer starts, so the wait below never reads a missing file.
    : >"$work/peer.out"
    "$peer" "$mode" ${arg:+"$arg"} <"$fifo" >"$work/peer.out" &
    local peer_pid=$!
    exec 9>"$fifo"
    while [ "$(wc -l <"$work/peer.out")" -lt 2 ]; do sleep 0.05; done
    local http ldap
    http=$(awk '$1 == "http" {print $2}' "$work/peer.out")
    ldap=$(awk '$1 == "ldap" {print $2}' "$work/peer.out")
    local args=()
    local a
    for a in "$@"; do
        a=${a//@HTTP@/$http}
        args+=("${a//@LDAP@/$ldap}")
    done
    local report
    report=$(/usr/bin/time -f 'TIME %M %e' "${args[@]}" 2>"$work/time.err" | tail -1) || true
    local kib seconds
    read -r _ kib seconds < <(grep '^TIME ' "$work/time.err")
    exec 9>&-
    wait "$peer_pid" || true
    printf '%-40s %10s %8s  %s (%s)\n' "$name" "$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')" "$seconds" \
        "$report" "$expected"
}

mb100=$((100 * 1000 * 1000))
gib=$((1024 * 1024 * 1024))

# The transfer limits: replies refused at their kind's cap as they arrive,
# transfers cut at their kind's total.
row "time-stamp reply 100 MB" "refused at 1 MiB" body $mb100 -- "$fetch" timestamp "http://127.0.0.1:@HTTP@/tsa"
row "time-stamp reply 100 MB, no length" "refused at 1 MiB" stream $mb100 -- "$fetch" timestamp "http://127.0.0.1:@HTTP@/tsa"
row "OCSP reply 100 MB" "refused at 1 MiB" body $mb100 -- "$fetch" ocsp "http://127.0.0.1:@HTTP@/ocsp"
row "OCSP reply endless" "refused at 1 MiB" endless "" -- "$fetch" ocsp "http://127.0.0.1:@HTTP@/ocsp"
row "SOAP reply 100 MB" "refused at 2 MiB" body $mb100 -- "$fetch" soap "http://127.0.0.1:@HTTP@/ws"
row "OCSP reply a byte a second" "cut at 30 s" dribble "$(head -c 494 /dev/zero | tr '\0' 'x')" -- \
    "$fetch" ocsp "http://127.0.0.1:@HTTP@/ocsp"
row "update download endless" "refused at 1 GiB" endless "" -- "$fetch" download "http://127.0.0.1:@HTTP@/update"
row "update download 1 GiB" "taken whole" stream $gib -- "$fetch" download "http://127.0.0.1:@HTTP@/update"

# Rows of other clients (CRLs streamed to a file, the desktop's update
# download) go below, in the same form.

# A CRL of 200 MB (7.4 million entries made by bench/big_crl.py, signed by
# openssl), the certificate listed last: streamed to a file, cached and
# judged, then judged again from the cache. Aim: a peak below 64 MiB.
crl_peak=$build/engine/tests/verify/ostrova_crl_peak
crl_rows="CRL 200 MB, downloaded|CRL 200 MB, from the cache"
if [ -x "$crl_peak" ] && { [ -z "$filter" ] || [[ $crl_rows == *"$filter"* ]]; }; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -subj "/CN=Ostrova Bench CA" \
        -days 2 2>/dev/null
    python3 "$top/bench/big_crl.py" "$work/ca.pem" "$work/ca.key" 200000000 7E57000000000001 "$work/big.crl"
    mkdir -p "$work/user/.Ostrova"
    crl_args=("$crl_peak" "$work/ca.pem" "$work/ca.key" "http://127.0.0.1:@HTTP@/crl" 7E57000000000001 "$work/user")
    row "CRL 200 MB, downloaded" "status 1, revoked" file "$work/big.crl" -- "${crl_args[@]}"
    row "CRL 200 MB, from the cache" "status 1, revoked" file "$work/big.crl" -- "${crl_args[@]}" cache
    rm -f "$work/big.crl" "$work/user/.Ostrova/crl.db"
fi

# The desktop's update download (Ostrova::DownloadUpdate): the description
# from the update server's double, the updater from the double (signed, 300
# MB, made here with openssl cms) or from the hostile peer (endless: refused
# at the 1 GiB cap). Aim: a peak below the download's size plus 64 MiB.
update_peak=$build/desktop/tests/ostrova_update_peak
update_server=$build/tests/support/update/ostrova_test_update_server
anchor=$build/update-test-anchor
update_rows="update, desktop: signed 300 MB updater|update, desktop: endless download"
if [ -x "$update_peak" ] && [ -x "$update_server" ] && [ -f "$anchor/signer.pem" ] &&
    { [ -z "$filter" ] || [[ $update_rows == *"$filter"* ]]; }; then
    mkdir -p "$work/served" "$work/home/tmp"
    { printf 'Ostrova-Update-Version: 2.1\n'; head -c 300000000 /dev/urandom; } >"$work/content"
    openssl cms -sign -binary -nodetach -outform DER -in "$work/content" -signer "$anchor/signer.pem" \
        -inkey "$anchor/signer.key" -out "$work/served/OstrovaUpdate.p7m"
    rm -f "$work/content"
    "$update_server" --root "$work/served" >"$work/server.out" 2>&1 &
    server_pid=$!
    while [ ! -s "$work/server.out" ]; do sleep 0.05; done
    base=http://127.0.0.1:$(head -1 "$work/server.out")
    update_args=("$update_peak" "$work/served" "$base/update.xml")
    row "update, desktop: signed 300 MB updater" "kept, 300000000 bytes" body 1 -- \
        "${update_args[@]}" "$base/OstrovaUpdate.p7m" "$work/home"
    row "update, desktop: endless download" "none, refused at 1 GiB" endless "" -- \
        "${update_args[@]}" "http://127.0.0.1:@HTTP@/update" "$work/home"
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    rm -rf "$work/served" "$work/home"
fi
