#!/usr/bin/env bash
# The main job: builds the suite and shows what it can do.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$top/build" -j "$(nproc)" > /dev/null
echo "Built: $top/build/engine/libhalvard.so"
echo "Record sizes (settings, card, certificate, signer, time mark):"
"$top/build/tests/header_c_check"
echo "Exported functions:"
nm -D --defined-only "$top/build/engine/libhalvard.so" | awk '{print "  " $3}' | sed 's/@.*//'
echo
echo "Engine settings (saved and read back in a private folder):"
python3 "$top/scripts/demo/settings.py" "$top/build/engine/libhalvard.so"
echo
echo "Engine start and stop on a SoftHSM2 token (private folder):"
python3 "$top/scripts/demo/engine_start.py" "$top/build/engine/libhalvard.so"
echo
echo "Trusted-root database (signed with the build's test signer):"
python3 "$top/scripts/demo/rootdb.py" "$top/build/engine/libhalvard.so" "$top/build"
echo
echo "Cards, certificates, PIN and PUK on a SoftHSM2 token (private folder):"
python3 "$top/scripts/demo/cards.py" "$top/build/engine/libhalvard.so" "$top/build"
echo
echo "Envelope verification of envelopes others wrote (at 2018-05-23, no root of ours):"
python3 "$top/scripts/demo/verify.py" "$top/build/engine/libhalvard.so" "$top/tests/data/interop"
echo
echo "Signing with a SoftHSM2 token: parallel and counter signatures, checked by independent readers:"
python3 "$top/scripts/demo/signing.py" "$top/build/engine/libhalvard.so" "$top"
echo
echo "CMS encryption, passphrase ciphers and the BER dump (SoftHSM2 token, private folder):"
python3 "$top/scripts/demo/cms_encrypt.py" "$top/build/engine/libhalvard.so"
echo
echo "Time mark of an envelope at the loopback test authority, joined into an .m7m and split back:"
python3 "$top/scripts/demo/timemark.py" "$top/build/engine/libhalvard.so" "$top/build"
echo
echo "Remote signing through the test service (private folder):"
python3 "$top/scripts/demo/remote.py" "$top/build/engine/libhalvard.so" "$top/build"
echo
echo "Large-file signing and verification beside OpenSSL's tools (bench/large_files.sh, 64 MiB, one run):"
BENCH_RUNS=1 BENCH_BUILD="$top/build" "$top/bench/large_files.sh" 64M
