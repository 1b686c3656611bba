#!/usr/bin/env bash
# The pictures of docs/: the installed Vellumark on a signed envelope, on a
# display of its own (Xvfb, 1280x1024), driven with xdotool. It captures
#   document-window.png  the document window, the first signer selected and
#                        its verification lines filled
#   validity-report.png  the report of a check at today's date ("Valida al")
#   options-dialog.png   the options dialog ("Strumenti", "Opzioni")
# into OUTDIR, then stops the program and the display by their ids. Run by
# scripts/demo.sh with the demo's installation in the environment
# (OSTROVA_REGISTRY_FILE, HOME, the card's SOFTHSM2_CONF).
#   screenshots.sh VELLUMARK ENVELOPE OUTDIR
set -euo pipefail
vellumark=$1 envelope=$2 out=$3
mkdir -p "$out"
scratch=$(mktemp -d /tmp/ostrova-screens-XXXXXX)
pids=()
stop() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  rm -rf "$scratch"
}
trap stop EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3> "$scratch/display" > "$scratch/xvfb.log" 2>&1 < /dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "Xvfb did not start:"; cat "$scratch/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n 1 "$scratch/display")"

# One run of the program on the envelope. Its temporary files and hand-over
# socket live in a private folder of each run's own, so a program ended by
# its id leaves nothing behind and the next run starts as the first.
program=""
start_program() {
  local private
  private=$(mktemp -d "$scratch/private-XXXXXX")
  NO_AT_BRIDGE=1 LANG=C.UTF-8 TMPDIR="$private" XDG_RUNTIME_DIR="$private" \
    "$vellumark" "$envelope" > "$scratch/vellumark.log" 2>&1 < /dev/null &
  program=$!
  pids+=("$program")
}
# A modal dialog that takes no key to close ends with its program.
stop_program() {
  kill "$program" 2> /dev/null || true
  wait "$program" 2> /dev/null || true
}
fail() { echo "$1"; cat "$scratch/vellumark.log"; exit 1; }
# The one visible window of the program named as given (an extended regular
# expression), waited for at most 60 s.
window_named() {
  timeout 60 xdotool search --all --sync --onlyvisible --pid "$program" --name "$1" | head -n 1
}
visible() { xdotool search --onlyvisible --pid "$program" --name '.*' 2> /dev/null | sort; }
# A visible window of the program that is not in the list given (visible's
# output before), waited for at most 60 s.
new_window() {
  local id
  for _ in $(seq 600); do
    id=$(visible | comm -13 <(echo "$1") - | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# The first capture after a change can be unpainted: capture until two in a
# row are the same.
capture() {
  local window=$1 file=$2 attempt
  import -window "$window" -strip -define png:exclude-chunks=date,time "$scratch/shot-0.png"
  for attempt in $(seq 1 30); do
    sleep 0.5
    import -window "$window" -strip -define png:exclude-chunks=date,time "$scratch/shot-$attempt.png"
    if cmp -s "$scratch/shot-$((attempt - 1)).png" "$scratch/shot-$attempt.png"; then break; fi
  done
  cp "$scratch/shot-$attempt.png" "$out/$file"
  echo "   $out/$file"
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
keys() { xdotool windowfocus --sync "$1" key --delay 100 "${@:2}"; }
gone() {
  for _ in $(seq 100); do
    visible | grep -qx "$1" || return 0
    sleep 0.1
  done
  return 1
}

# The main window, the document loaded, moved and sized to the screen (bare
# Xvfb has no window manager to maximise it).
main_window() {
  local main
  main=$(window_named '^Vellumark$') || fail "the main window did not appear within 60 s:"
  xdotool windowmove "$main" 0 0 windowsize "$main" 1280 1024
  sleep 1
  echo "$main"
}

start_program
main=$(main_window)
# The first signer, below "Firmatari" in the tree.
click "$main" 139 296
capture "$main" document-window.png

# "Valida al", the last tool of the document window: the date prompt opens
# on now, its OK button after the date and the three time fields.
before=$(visible)
click "$main" 1055 144
prompt=$(window_named "^Verifica validita' al$") || fail "the date prompt did not appear:"
keys "$prompt" Tab Tab Tab Tab space
gone "$prompt" || fail "the date prompt did not close:"
report=$(new_window "$before") || fail "the report did not appear:"
capture "$report" validity-report.png
stop_program

# "Strumenti", then "Opzioni".
start_program
main=$(main_window)
keys "$main" alt+s o
options=$(window_named '^Opzioni e Parametri$') || fail "the options dialog did not appear:"
capture "$options" options-dialog.png
stop_program
