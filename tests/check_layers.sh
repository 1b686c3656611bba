#!/usr/bin/env bash
# check_layers.sh ENGINE_SRC
# The engine's folders form layers, highest first; a file includes only its
# own folder's headers and those of folders below it. Prints every include
# that runs back up, and fails when there is one.
set -euo pipefail
order=(exports m7m timemark verify envelope token remote net db core cert settings crypto common log)
cd "$1"
rank() {
  local i
  for i in "${!order[@]}"; do [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo "unknown"
}
bad=0
for folder in */; do
  folder=${folder%/}
  [ "$(rank "$folder")" != unknown ] || { echo "folder $folder has no layer"; bad=1; continue; }
  while IFS=: read -r file line include; do
    to=${include#\#include \"}
    to=${to%/}
    r=$(rank "$to")
    [ "$r" = unknown ] && continue  # not an engine folder (platform, the public header)
    if [ "$r" -lt "$(rank "$folder")" ]; then echo "$file:$line includes $to/, a higher layer"; bad=1; fi
  done < <(grep -rnoE '#include "[a-z_0-9]+/' "$folder" || true)
done
[ "$bad" = 0 ] && echo "ok"
exit "$bad"
