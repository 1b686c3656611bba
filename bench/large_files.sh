#!/usr/bin/env bash
# Large-file signing and verification, side by side with OpenSSL's own
# tools on the same generated files in one run: Tolm_SignBigDocument attached
# and detached with a SoftHSM2 key, openssl cms -sign -binary -stream with a
# file key, openssl dgst -sha256 (the hashing limit), a plain copy (cat), and
# verification with content extraction by Tolm_VerifyDocument (of our
# envelope, and of openssl's, whose signer is named by key identifier: a
# form only CMS reads) and by openssl cms -verify. For each: wall time, MB/s,
# peak resident memory (/usr/bin/time) and the speed relative to its limit:
# the hash for what only reads the file (dgst, detached signing), the slower
# of the hash and the copy for what also writes it out (everything else).
# Two rows for information beside the targets: the fixed cost of a signing
# call (the tool signing a 1-byte file: process, SoftHSM2 start, logins,
# signature, stop), and a copy synced to disk (dd conv=fsync), which, unlike
# cat, pays for the disk as a signed envelope does before it is renamed into
# place.
#
# Not a test and not run by CI. Usage (after a build in build/):
#   bench/large_files.sh [SIZE...]        sizes as head -c takes them, default 64M 1G
# The key id on the token is the text "01" (CKA_ID bytes 30 31).
# Environment: BENCH_BUILD (build folder, default build), BENCH_DIR (where
# the files go, default a private folder in TMPDIR; needs about 4x the
# largest size free), BENCH_RUNS (runs of each operation, the fastest
# counts; default 3).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build}
runs=${BENCH_RUNS:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(64M 1G)

tool=$build/tests/support/bigfile/ostrova_bigfile_tool
for need in /usr/bin/time openssl softhsm2-util pkcs11-tool "$tool" /usr/lib/softhsm/libsofthsm2.so; do
    if ! command -v "$need" >/dev/null 2>&1 && [ ! -e "$need" ]; then
        echo "missing: $need (build first; Debian packages: time openssl softhsm2 opensc)" >&2
        exit 1
    fi
done

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/ostrova-bench-XXXXXX")
trap '[ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT

# --- A signing identity: a CA, a signer certificate and its key on a token.
. "$top/bench/card_identity.sh"
make_card_identity "$work"

memAvailableKib() { awk '/^MemAvailable:/ {print $2}' /proc/meminfo; }

# measure COMMAND...: the fastest of $runs runs; sets seconds and peak
# (KiB). The command's output goes to $work/last.out. Before each run the
# file that $fresh names (if any) is removed and the disk is flushed: no run
# pays for freeing an earlier run's output or for writing out what an
# earlier command left in the page cache.
measure() {
    local best="" bestPeak="" i
    for ((i = 0; i < runs; ++i)); do
        [ -z "${fresh:-}" ] || rm -f "$fresh"
        sync
        if ! /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/last.out" 2>&1; then
            echo "failed: $*" >&2
            cat "$work/last.out" >&2
            exit 1
        fi
        read -r s m <"$work/time"
        if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN {exit !(a < b)}'; then
            best=$s
            bestPeak=$m
        fi
    done
    seconds=$best
    peak=$bestPeak
}

rows=()
# row LABEL BYTES SECONDS PEAK LIMIT_SECONDS (empty: no limit)
row() {
    rows+=("$(awk -v l="$1" -v b="$2" -v s="$3" -v p="$4" -v r="$5" 'BEGIN {
        if (s <= 0) s = 0.005;
        printf "%-44s %9.2f %9.0f %10.1f ", l, s, b / 1e6 / s, p / 1024;
        if (r == "") printf "%8s", "-"; else printf "%8.2f", r / s }')")
}

for size in "${sizes[@]}"; do
    input=$work/input.bin
    # Incompressible bytes, fast: AES-CTR of zeros.
    head -c "$size" /dev/zero | openssl enc -aes-128-ctr -nosalt -pass pass:bench -out "$input" 2>/dev/null
    bytes=$(stat -c %s "$input")
    cat "$input" >/dev/null  # in the page cache for everybody alike

    measure openssl dgst -sha256 "$input"
    hashSeconds=$seconds
    row "openssl dgst -sha256 (hashing limit)" "$bytes" "$seconds" "$peak" "$hashSeconds"

    fresh=$work/copy.bin measure sh -c 'cat "$1" >"$2"' sh "$input" "$work/copy.bin"
    copySeconds=$seconds
    rm -f "$work/copy.bin"
    limitSeconds=$(awk -v h="$hashSeconds" -v c="$copySeconds" 'BEGIN {print (h > c ? h : c)}')
    row "cat (plain copy)" "$bytes" "$seconds" "$peak" "$limitSeconds"

    fresh=$work/copy.bin measure dd if="$input" of="$work/copy.bin" bs=1M conv=fsync status=none
    durableSeconds=$seconds
    rm -f "$work/copy.bin"
    row "dd conv=fsync (copy on disk, information)" "$bytes" "$seconds" "$peak" "$limitSeconds"

    printf x >"$work/tiny.bin"
    fresh=$work/tiny.p7m measure "$tool" sign "$work/root" "$slot" 0 01 $pin "$work/tiny.bin" "$work/tiny.p7m" attached 1
    fixedSeconds=$seconds
    rm -f "$work/tiny.bin" "$work/tiny.p7m"
    row "signing a 1-byte file (fixed cost)" 1 "$seconds" "$peak" ""

    fresh=$work/openssl.p7m measure openssl cms -sign -binary -stream -keyid -outform DER -in "$input" -signer "$work/signer.pem" \
        -inkey "$work/signer.key" -out "$work/openssl.p7m"
    opensslSignSeconds=$seconds
    row "openssl cms -sign -binary -stream -keyid" "$bytes" "$seconds" "$peak" "$limitSeconds"

    fresh=$work/attached.p7m measure "$tool" sign "$work/root" "$slot" 0 01 $pin "$input" "$work/attached.p7m" attached 1
    attachedSeconds=$seconds
    attachedPeak=$peak
    row "Tolm_SignBigDocument attached (SoftHSM2)" "$bytes" "$seconds" "$peak" "$limitSeconds"

    fresh=$work/detached.p7m measure "$tool" sign "$work/root" "$slot" 0 01 $pin "$input" "$work/detached.p7m" detached 1
    detachedSeconds=$seconds
    detachedPeak=$peak
    row "Tolm_SignBigDocument detached (SoftHSM2)" "$bytes" "$seconds" "$peak" "$hashSeconds"

    date=$(date +%s)
    fresh=$work/content.bin measure "$tool" verify "$work/attached.p7m" "$work/content.bin" "$date"
    grep -q 'result=1 signature=1' "$work/last.out" || { cat "$work/last.out" >&2; exit 1; }
    cmp -s "$input" "$work/content.bin" || { echo "extracted content differs" >&2; exit 1; }
    rm -f "$work/content.bin"
    verifySeconds=$seconds
    verifyPeak=$peak
    row "Tolm_VerifyDocument (with extraction)" "$bytes" "$seconds" "$peak" "$limitSeconds"

    fresh=$work/content.bin measure "$tool" verify "$work/openssl.p7m" "$work/content.bin" "$date"
    grep -q 'result=1 signature=1' "$work/last.out" || { cat "$work/last.out" >&2; exit 1; }
    cmp -s "$input" "$work/content.bin" || { echo "extracted content differs (CMS-only form)" >&2; exit 1; }
    rm -f "$work/content.bin" "$work/openssl.p7m"
    cmsVerifySeconds=$seconds
    cmsVerifyPeak=$peak
    row "Tolm_VerifyDocument, CMS-only form" "$bytes" "$seconds" "$peak" "$limitSeconds"

    opensslVerifySeconds=""
    if [ "$(memAvailableKib)" -gt $((bytes / 1024 * 7 / 2)) ]; then
        fresh=$work/content.bin measure openssl cms -verify -binary -inform DER -in "$work/attached.p7m" -noverify \
            -out "$work/content.bin"
        opensslVerifySeconds=$seconds
        rm -f "$work/content.bin"
        row "openssl cms -verify (with extraction)" "$bytes" "$seconds" "$peak" "$limitSeconds"
    else
        rows+=("$(printf '%-44s %s' "openssl cms -verify" "skipped: not enough memory for 3x the file")")
    fi
    rm -f "$work/attached.p7m" "$work/detached.p7m" "$input"

    echo
    echo "File of $bytes bytes ($size), fastest of $runs runs; load average $(cut -d" " -f1-3 /proc/loadavg):"
    printf '%-44s %9s %9s %10s %8s\n' "operation" "seconds" "MB/s" "peak MiB" "vs limit"
    printf '%s\n' "${rows[@]}"
    rows=()
    # The targets, like with like.
    awk -v a="$attachedSeconds" -v o="$opensslSignSeconds" -v d="$detachedSeconds" -v h="$hashSeconds" \
        -v v="$verifySeconds" -v c="$copySeconds" -v ov="$opensslVerifySeconds" \
        -v ap="$attachedPeak" -v dp="$detachedPeak" -v vp="$verifyPeak" -v l="$limitSeconds" \
        -v cv="$cmsVerifySeconds" -v cp="$cmsVerifyPeak" -v f="$fixedSeconds" -v dc="$durableSeconds" 'BEGIN {
        printf "targets:\n";
        printf "  attached vs max(dgst -sha256, copy):      %.2f (at least 0.9)\n", l / a;
        rest = a - f; if (rest <= 0) rest = 0.005;
        printf "    the same, fixed cost taken off:         %.2f (information)\n", l / rest;
        dl = h > dc ? h : dc;
        printf "    vs max(dgst -sha256, copy on disk):     %.2f (information)\n", dl / a;
        printf "  attached vs openssl cms -sign -stream:   %.2f (at least 1)\n", o / a;
        printf "  detached vs openssl dgst -sha256:         %.2f (at least 0.9)\n", h / d;
        printf "  verification vs dgst + copy:              %.2f (at least 0.8)\n", (h + c) / v;
        printf "  CMS-only verification vs dgst + copy:     %.2f (at least 0.8)\n", (h + c) / cv;
        if (ov != "") printf "  verification vs openssl cms -verify:      %.2f (at least 4)\n", ov / v;
        printf "  peak MiB sign attached/detached, verify:  %.1f / %.1f / %.1f (below 32)\n",
               ap / 1024, dp / 1024, vp / 1024;
        printf "  peak MiB verify, CMS-only form:           %.1f (below 32)\n", cp / 1024;
    }'
done
