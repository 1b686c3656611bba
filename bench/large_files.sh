#!/usr/bin/env bash
# Large-file operations against the machine's limits on the same generated
# file: attached signing (Tolm_SignBigDocument with a SoftHSM2 key),
# verification with content extraction (Tolm_VerifyDocument), re-signing
# (Tolm_ReSignDocument) and counter-signing (Tolm_CounterSignDocument) of an
# attached envelope, each as a ratio to the slower of the hash
# (openssl dgst -sha256) and a plain copy (cat), which every one of them
# reads and writes as much as. The timed operations run in rounds, their
# order rotated from one round to the next, so that a neighbour's load on a
# shared machine falls on all of them alike; before every run the caches of
# its input and of the outputs are dropped (posix_fadvise DONTNEED, no root
# needed) and the disk flushed, so that every run reads from the disk and
# none pays for an earlier run's output. Reported: the best and the median
# of the rounds, and the highest peak resident memory (/usr/bin/time).
# Rows for information, measured once per size after the rounds, each the
# best of BENCH_RUNS: a copy synced to disk (dd conv=fsync, which pays for the
# disk as a signed envelope does before it is renamed into place), the fixed
# cost of a signing call (a 1-byte file: process, SoftHSM2 start, logins,
# signature, stop), openssl cms -sign -stream, detached signing (vs the hash
# alone), verification of openssl's envelope (signer named by key
# identifier, a form only CMS reads) and openssl cms -verify.
#
# Not a test and not run by CI. Usage (after a Release build):
#   bench/large_files.sh [--4g] [SIZE...]   sizes as head -c takes them, default 1G;
#                                           --4g adds 4G when the disk has room for it
# Environment: BENCH_BUILD (build folder, default build), BENCH_DIR (where
# the files go, default a private folder in TMPDIR; needs about 3x the
# largest size free), BENCH_RUNS (rounds, default 3), BENCH_INFO=0 (skip the
# rows for information).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build}
runs=${BENCH_RUNS:-3}
sizes=()
with4g=""
for arg in "$@"; do
    if [ "$arg" = --4g ]; then with4g=1; else sizes+=("$arg"); fi
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1G)

tool=$build/tests/support/bigfile/ostrova_bigfile_tool
for need in /usr/bin/time openssl python3 softhsm2-util pkcs11-tool "$tool" /usr/lib/softhsm/libsofthsm2.so; do
    if ! command -v "$need" >/dev/null 2>&1 && [ ! -e "$need" ]; then
        echo "missing: $need (build first; Debian packages: time openssl python3 softhsm2 opensc)" >&2
        exit 1
    fi
done

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/ostrova-bench-XXXXXX")
trap '[ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT

if [ -n "$with4g" ]; then
    freeKib=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
    if [ "$freeKib" -gt $((3 * 4 * 1024 * 1024 + 2 * 1024 * 1024)) ]; then
        sizes+=(4G)
    else
        echo "4G skipped: $((freeKib / 1024 / 1024)) GiB free, 14 needed" >&2
    fi
fi

# --- A signing identity: a CA, a signer certificate and its key on a token.
. "$top/bench/card_identity.sh"
make_card_identity "$work"

memAvailableKib() { awk '/^MemAvailable:/ {print $2}' /proc/meminfo; }

# dropCache FILE...: the page cache of each existing file let go.
dropCache() {
    python3 -c '
import os, sys
for name in sys.argv[1:]:
    try:
        fd = os.open(name, os.O_RDONLY)
    except FileNotFoundError:
        continue
    try:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)
' "$@"
}

# once OUTPUT COMMAND...: one run of COMMAND writing OUTPUT, every file's
# cache dropped before it; sets seconds and peak (KiB). The command's output
# goes to $work/last.out. OUTPUT is removed after the run (the disk holds
# one output at a time) unless KEEP is set.
once() {
    local output=$1
    shift
    rm -f "$output"
    sync
    dropCache "$work"/*.bin "$work"/*.p7m
    if ! /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/last.out" 2>&1; then
        echo "failed: $*" >&2
        cat "$work/last.out" >&2
        exit 1
    fi
    read -r seconds peak <"$work/time"
    if [ -n "${KEEP:-}" ]; then dropCache "$output"; else rm -f "$output"; fi
}

# best OUTPUT COMMAND...: the fastest of $runs runs of once.
best() {
    local i s="" p=""
    for ((i = 0; i < runs; ++i)); do
        once "$@"
        if [ -z "$s" ] || awk -v a="$seconds" -v b="$s" 'BEGIN {exit !(a < b)}'; then
            s=$seconds
            p=$peak
        fi
    done
    seconds=$s
    peak=$p
}

# The timed operations: NAME -> one run.
op_hash() { once "$work/none.out" openssl dgst -sha256 "$input"; }
op_copy() { once "$work/copy.bin" sh -c 'cat "$1" >"$2"' sh "$input" "$work/copy.bin"; }
op_attached() { once "$work/attached.p7m" "$tool" sign "$work/root" "$slot" 0 01 $pin "$input" "$work/attached.p7m" attached 1; }
op_verify() {
    once "$work/content.bin" "$tool" verify "$work/ref.p7m" "$work/content.bin" "$date"
    grep -q 'result=1 signature=1' "$work/last.out" || { cat "$work/last.out" >&2; exit 1; }
}
op_resign() { once "$work/resigned.p7m" "$tool" resign "$work/root" "$slot" 0 01 $pin "$work/ref.p7m" "$work/resigned.p7m" 1; }
op_countersign() { once "$work/counter.p7m" "$tool" countersign "$work/root" "$slot" 0 01 $pin "$work/ref.p7m" "$work/counter.p7m" 0 1; }
ops=(hash copy attached verify resign countersign)
declare -A label=(
    [hash]="openssl dgst -sha256 (hashing limit)"
    [copy]="cat (plain copy)"
    [attached]="Tolm_SignBigDocument attached"
    [verify]="Tolm_VerifyDocument (with extraction)"
    [resign]="Tolm_ReSignDocument"
    [countersign]="Tolm_CounterSignDocument"
)

# stat LIST: "best median" of the numbers in LIST.
stats() { printf '%s\n' $1 | sort -g | awk '{v[NR] = $1} END {print v[1], v[int((NR + 1) / 2)]}'; }

for size in "${sizes[@]}"; do
    input=$work/input.bin
    # Incompressible bytes, fast: AES-CTR of zeros.
    head -c "$size" /dev/zero | openssl enc -aes-128-ctr -nosalt -pass pass:bench -out "$input" 2>/dev/null
    bytes=$(stat -c %s "$input")
    date=$(date +%s)
    # The envelope that verification, re-signing and counter-signing read.
    KEEP=1 once "$work/ref.p7m" "$tool" sign "$work/root" "$slot" 0 01 $pin "$input" "$work/ref.p7m" attached 1
    KEEP=1 once "$work/content.bin" "$tool" verify "$work/ref.p7m" "$work/content.bin" "$date"
    cmp -s "$input" "$work/content.bin" || { echo "extracted content differs" >&2; exit 1; }
    rm -f "$work/content.bin"

    declare -A times=() peaks=()
    for ((round = 0; round < runs; ++round)); do
        for ((k = 0; k < ${#ops[@]}; ++k)); do
            name=${ops[$(((k + round) % ${#ops[@]}))]}
            "op_$name"
            times[$name]="${times[$name]:-} $seconds"
            [ "${peaks[$name]:-0}" -ge "$peak" ] || peaks[$name]=$peak
        done
    done
    read -r hashBest hashMedian <<<"$(stats "${times[hash]}")"
    read -r copyBest copyMedian <<<"$(stats "${times[copy]}")"
    limitBest=$(awk -v h="$hashBest" -v c="$copyBest" 'BEGIN {print (h > c ? h : c)}')
    limitMedian=$(awk -v h="$hashMedian" -v c="$copyMedian" 'BEGIN {print (h > c ? h : c)}')

    echo
    echo "File of $bytes bytes ($size), $runs rounds, order rotated, caches dropped; $(nproc) cores;" \
        "load average $(cut -d" " -f1-3 /proc/loadavg):"
    printf '%-40s %8s %8s %8s %9s %10s %10s\n' "operation" "best s" "median s" "MB/s" "peak MiB" \
        "ratio best" "ratio med"
    for name in "${ops[@]}"; do
        read -r b m <<<"$(stats "${times[$name]}")"
        awk -v l="${label[$name]}" -v by="$bytes" -v b="$b" -v m="$m" -v p="${peaks[$name]}" \
            -v lb="$limitBest" -v lm="$limitMedian" 'BEGIN {
            if (b <= 0) b = 0.005; if (m <= 0) m = 0.005;
            printf "%-40s %8.2f %8.2f %8.0f %9.1f %10.2f %10.2f\n", l, b, m, by / 1e6 / b, p / 1024, lb / b, lm / m }'
    done
    echo "ratio: max(hash, copy) / operation, best with best, median with median; target at least 0.9," \
        "peak below 32 MiB"

    if [ "${BENCH_INFO:-1}" != 0 ]; then
        echo "for information (best of $runs):"
        info() {
            awk -v l="$1" -v by="$2" -v s="$seconds" -v p="$peak" -v r="$3" 'BEGIN {
                if (s <= 0) s = 0.005;
                printf "%-40s %8.2f %8s %8.0f %9.1f %10s\n", l, s, "", by / 1e6 / s, p / 1024,
                       (r == "" ? "-" : sprintf("%.2f", r / s)) }'
        }
        best "$work/copy.bin" dd if="$input" of="$work/copy.bin" bs=1M conv=fsync status=none
        info "dd conv=fsync (copy on disk)" "$bytes" "$limitBest"
        printf x >"$work/tiny.bin"
        best "$work/tiny.p7m" "$tool" sign "$work/root" "$slot" 0 01 $pin "$work/tiny.bin" "$work/tiny.p7m" attached 1
        info "signing a 1-byte file (fixed cost)" 1 ""
        KEEP=1 best "$work/openssl.p7m" openssl cms -sign -binary -stream -keyid -outform DER -in "$input" \
            -signer "$work/signer.pem" -inkey "$work/signer.key" -out "$work/openssl.p7m"
        info "openssl cms -sign -binary -stream -keyid" "$bytes" "$limitBest"
        best "$work/detached.p7m" "$tool" sign "$work/root" "$slot" 0 01 $pin "$input" "$work/detached.p7m" detached 1
        info "Tolm_SignBigDocument detached (vs hash)" "$bytes" "$hashBest"
        best "$work/content.bin" "$tool" verify "$work/openssl.p7m" "$work/content.bin" "$date"
        grep -q 'result=1 signature=1' "$work/last.out" || { cat "$work/last.out" >&2; exit 1; }
        info "Tolm_VerifyDocument, CMS-only form" "$bytes" "$limitBest"
        if [ "$(memAvailableKib)" -gt $((bytes / 1024 * 7 / 2)) ]; then
            best "$work/content.bin" openssl cms -verify -binary -inform DER -in "$work/ref.p7m" -noverify \
                -out "$work/content.bin"
            info "openssl cms -verify (with extraction)" "$bytes" "$limitBest"
        else
            echo "openssl cms -verify: skipped, not enough memory for 3x the file"
        fi
    fi
    rm -f "$work"/*.bin "$work"/*.p7m
    unset times peaks
done
