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

# phase NAME COMMAND...: runs the command and keeps its wall time and the CPU
# time of its processes; the list is printed at the end, also when a phase
# fails, so a contributor and the CI log see where the time went.
phase_lines=()
phase_name=""
phase_times=$(mktemp)
# cpu_now: sets cpu to the user+sys seconds of the waited-for children so
# far. times runs in this shell, not in $(...), whose subshell has children
# of its own.
cpu_now() {
  times > "$phase_times"
  cpu=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] }; printf "%d", t }' "$phase_times")
}
phase() {
  phase_name=$1
  shift
  phase_start=$SECONDS
  cpu_now
  phase_cpu=$cpu
  "$@"
  phase_done ok
}
phase_done() {
  local wall=$((SECONDS - phase_start))
  cpu_now
  phase_lines+=("$(printf '  %-20s %3d:%02d wall %6d s CPU  %s' "$phase_name" $((wall / 60)) $((wall % 60)) $((cpu - phase_cpu)) "$1")")
  phase_name=""
}
print_phases() {
  [ -z "$phase_name" ] || phase_done failed
  echo "test.sh: time of each phase:"
  for line in "${phase_lines[@]}"; do echo "$line"; done
  printf '  %-20s %3d:%02d wall\n' total $((SECONDS / 60)) $((SECONDS % 60))
  rm -f "$phase_times"
}
trap print_phases EXIT

phase packages "$top/scripts/install-deps.sh"
# Every tracked C and C++ file in the house style; seconds, so it goes first.
phase format "$top/scripts/check-format.sh"
# Both builds go through Ninja (a tree configured before keeps its
# generator), as unity builds and linked by gold. A unity build compiles the
# sources of a target eight to a unit, which reads the precompiled and the
# shared headers once per unit instead of once per source; other builds
# (the demo, a release) compile each source alone, so each still compiles by
# itself. gold links a test program in a fifth of the default linker's time.
configure() {
  local dir=$1
  shift
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S "$top" -B "$dir" "${generator[@]}" -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=gold \
    -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=gold "$@"
}
# TestRun: -O1 with line tables only, cheaper to build (CMakeLists.txt).
phase configure configure "$top/build" -DCMAKE_BUILD_TYPE=TestRun
phase build cmake --build "$top/build" -j "$(nproc)"
run_tests() { (cd "$1" && shift && ctest --output-on-failure -j "$(nproc)" "$@") && no_process_left; }
phase tests run_tests "$top/build" "$@"

# Only the test programs that carry sanitize-labelled tests are built here;
# configuring writes their names (cmake/SanitizedTests.cmake).
phase "sanitized configure" configure "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DOSTROVA_SANITIZE=ON
mapfile -t sanitized_targets < <(grep -v "^$" "$top/build-asan/sanitized_targets.txt")
[ ${#sanitized_targets[@]} -gt 0 ] || { echo "test.sh: no sanitized test programs listed" >&2; exit 1; }
phase "sanitized build" cmake --build "$top/build-asan" -j "$(nproc)" --target "${sanitized_targets[@]}"
phase "sanitized tests" run_tests "$top/build-asan" -L sanitize
