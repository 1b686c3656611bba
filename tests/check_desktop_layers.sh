#!/usr/bin/env bash
# check_desktop_layers.sh DESKTOP_DIR
# The desktop's core lies below its windows: no file under core/ includes a
# header of windows/. Prints every such include, and fails when there is one.
set -euo pipefail
cd "$1"
bad=0
for header in windows/*.h; do
  name=$(basename "$header")
  while IFS= read -r hit; do
    echo "$hit includes $header, a window"; bad=1
  done < <(grep -rn --include='*.cpp' --include='*.h' "#include \"$name\"" core || true)
done
[ "$bad" = 0 ] && echo "ok"
exit "$bad"
