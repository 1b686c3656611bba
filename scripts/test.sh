#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test;
# then builds the tests labelled "sanitize" (parsers of hostile input) with
# AddressSanitizer and UBSan in build-asan/ and runs them there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j "$(nproc)"
(cd "$top/build" && ctest --output-on-failure -j "$(nproc)" "$@")

# Only the test programs that carry sanitize-labelled tests are built here.
sanitized_targets=(cert_test rootdb_test card_test net_ldap_test verify_revocation_test verify_hostile_test
                   verify_interop_test m7m_test tsr_reader_test remote_text_test remote_client_test
                   malvoc_text_test ber_test cipher_test stream_reader_test signer_walk_test)
cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DOSTROVA_SANITIZE=ON
cmake --build "$top/build-asan" -j "$(nproc)" --target "${sanitized_targets[@]}"
cd "$top/build-asan"
ctest --output-on-failure -j "$(nproc)" -L sanitize
