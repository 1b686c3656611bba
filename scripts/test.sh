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

# Only the test programs that carry sanitize-labelled tests are built here;
# configuring writes their names (cmake/SanitizedTests.cmake).
cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DOSTROVA_SANITIZE=ON
mapfile -t sanitized_targets < <(grep -v "^$" "$top/build-asan/sanitized_targets.txt")
[ ${#sanitized_targets[@]} -gt 0 ] || { echo "test.sh: no sanitized test programs listed" >&2; exit 1; }
cmake --build "$top/build-asan" -j "$(nproc)" --target "${sanitized_targets[@]}"
cd "$top/build-asan"
ctest --output-on-failure -j "$(nproc)" -L sanitize
