#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test;
# then builds the tests labelled "sanitize" (parsers of hostile input) with
# AddressSanitizer and UBSan in build-asan/ and runs them there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# The window tests start an Xvfb of their own in each test program: no
# display of the caller's is used.
unset DISPLAY WAYLAND_DISPLAY
# Every process a test starts inherits this mark; after each run none of
# them may be left (a zombie counts as gone).
export OSTROVA_TEST_RUN="test.sh-$$-$(date +%s%N)"
no_process_left() {
  python3 - "$OSTROVA_TEST_RUN" <<'EOF'
import os, sys, time
mark = ("OSTROVA_TEST_RUN=" + sys.argv[1]).encode()
mine = {os.getpid(), os.getppid()}
def left():
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) in mine:
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mark not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X"):
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                found.append(pid + " " + f.read().replace(b"\0", b" ").decode(errors="replace"))
        except OSError:
            pass
    return found
deadline = time.time() + 10  # parent-death signals arrive a moment late
while (found := left()) and time.time() < deadline:
    time.sleep(0.1)
for line in found:
    print("test.sh: process left after the tests:", line, file=sys.stderr)
sys.exit(1 if found else 0)
EOF
}
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j "$(nproc)"
(cd "$top/build" && ctest --output-on-failure -j "$(nproc)" "$@")
no_process_left

# Only the test programs that carry sanitize-labelled tests are built here;
# configuring writes their names (cmake/SanitizedTests.cmake).
cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DOSTROVA_SANITIZE=ON
mapfile -t sanitized_targets < <(grep -v "^$" "$top/build-asan/sanitized_targets.txt")
[ ${#sanitized_targets[@]} -gt 0 ] || { echo "test.sh: no sanitized test programs listed" >&2; exit 1; }
cmake --build "$top/build-asan" -j "$(nproc)" --target "${sanitized_targets[@]}"
cd "$top/build-asan"
ctest --output-on-failure -j "$(nproc)" -L sanitize
no_process_left

# Every tracked C and C++ file in the house style.
"$top/scripts/check-format.sh"
