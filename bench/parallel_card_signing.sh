#!/usr/bin/env bash
# Card signatures under contention: PROCESSES processes at once, each making
# SIGNATURES signatures in a row on one SoftHSM2 token, first through the
# library (ostrova_bigfile_tool sign: one process, one Tolm_SignBigDocument
# each) and then through pkcs11-tool --sign in the same run, so both meet the
# same machine. Prints how many of each succeeded; the library's count is
# meant to be at least pkcs11-tool's. Contention decides the figures: not a
# test, and not run by CI.
#
# Usage (after a build in build/): bench/parallel_card_signing.sh
# Environment: BENCH_BUILD (build folder, default build), BENCH_DIR (where
# the files go, default TMPDIR), BENCH_PROCESSES (default 8),
# BENCH_SIGNATURES (default 10), BENCH_ROUNDS (default 3).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build}
processes=${BENCH_PROCESSES:-8}
signatures=${BENCH_SIGNATURES:-10}
rounds=${BENCH_ROUNDS:-3}
tool=$build/tests/support/bigfile/ostrova_bigfile_tool
for need in openssl softhsm2-util pkcs11-tool "$tool" /usr/lib/softhsm/libsofthsm2.so; do
    if ! command -v "$need" >/dev/null 2>&1 && [ ! -e "$need" ]; then
        echo "missing: $need (build first; Debian packages: openssl softhsm2 opensc)" >&2
        exit 1
    fi
done

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/ostrova-bench-XXXXXX")
trap '[ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
. "$top/bench/card_identity.sh"
make_card_identity "$work"
head -c 4096 /dev/urandom >"$work/document.bin"
openssl dgst -sha256 -binary "$work/document.bin" >"$work/document.sha256"

# library_signer N: SIGNATURES signatures; one line "ok" per success.
library_signer() {
    local n=$1 i
    for ((i = 0; i < signatures; i++)); do
        if "$tool" sign "$work/root" "$slot" 0 01 $pin "$work/document.bin" "$work/lib-$n-$i.p7m" detached 1 2>/dev/null |
            grep -q '^result=0 '; then echo ok; fi
    done
}
# tool_signer N: the same with pkcs11-tool.
tool_signer() {
    local n=$1 i
    for ((i = 0; i < signatures; i++)); do
        if pkcs11-tool --module "$module" --slot "$slot" --login --pin $pin --id 3031 --sign -m SHA256-RSA-PKCS \
            -i "$work/document.bin" -o "$work/tool-$n-$i.sig" >/dev/null 2>&1; then echo ok; fi
    done
}
# run_parallel SIGNER: how many of PROCESSES x SIGNATURES succeeded.
run_parallel() {
    local signer=$1 n
    for ((n = 0; n < processes; n++)); do "$signer" "$n" >"$work/$signer-$n.out" & done
    wait
    cat "$work/$signer"-*.out | grep -c ok || true
    rm -f "$work/$signer"-*.out "$work"/lib-*.p7m "$work"/tool-*.sig
}

total=$((processes * signatures))
echo "parallel card signing: $processes processes x $signatures signatures on one SoftHSM2 token, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '  %-6s %12s %12s\n' round library pkcs11-tool
for ((round = 1; round <= rounds; round++)); do
    library=$(run_parallel library_signer)
    pkcs11tool=$(run_parallel tool_signer)
    printf '  %-6s %8s/%-3s %8s/%-3s\n' "$round" "$library" "$total" "$pkcs11tool" "$total"
done
