#!/usr/bin/env bash
# check_library.sh LIBMALVOC HEADER HALVARD_DIR BUILD_DIR
# The bridge exports exactly the native functions of the header javac
# generated, does not link libjvm, finds libhalvard.so in the build tree
# through its run path, and beside itself once installed.
set -euo pipefail
lib=$1 header=$2 halvard_dir=$3 build=$4
fail() { echo "FAIL: $*"; exit 1; }

exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
declared=$(grep -o 'Java_vellumark_malvoc_Malvoc_[A-Za-z0-9_]*' "$header" | sort -u)
[ -n "$declared" ] || fail "no native functions in $header"
[ "$exported" = "$declared" ] || fail "exports differ from the header: $(diff <(echo "$exported") <(echo "$declared") || true)"

dynamic=$(readelf -d "$lib")
if grep -q 'NEEDED.*libjvm' <<<"$dynamic"; then fail "linked to libjvm"; fi
grep -q "R\(UN\)\?PATH.*$halvard_dir" <<<"$dynamic" || fail "no run path to $halvard_dir: $dynamic"

# Installed: the run path is $ORIGIN, and libhalvard.so resolves beside it.
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# The library and the bridge only: the other deliverables are not needed here.
cmake --install "$build/engine" --prefix "$prefix" >/dev/null
cmake --install "$build/javabridge" --prefix "$prefix" >/dev/null
installed=$(find "$prefix" -name libMalvoc.so)
[ -n "$installed" ] || fail "libMalvoc.so not installed"
readelf -d "$installed" | grep -q 'R\(UN\)\?PATH.*\[\$ORIGIN\]' || fail "installed run path: $(readelf -d "$installed" | grep PATH)"
resolved=$(ldd "$installed" | awk '/libhalvard.so/ {print $3}')
[ "$resolved" = "$(dirname "$installed")/libhalvard.so" ] || fail "installed libhalvard.so resolves to '$resolved'"
echo "ok"
