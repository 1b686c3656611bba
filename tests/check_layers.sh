#!/usr/bin/env bash
# check_layers.sh ENGINE_SRC
# The engine's folders form layers, highest first; a file includes only its
# own folder's headers and those of folders below it. Prints every include
# that runs back up, and fails when there is one. One grep and one awk over
# the whole tree: no process per include.
set -euo pipefail
order=(exports m7m timemark verify envelope token remote net db core cert settings crypto common log)
cd "$1"
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done
bad=0
folders=()
for folder in */; do
  folder=${folder%/}
  if [ -n "${rank[$folder]+known}" ]; then folders+=("$folder"); else echo "folder $folder has no layer"; bad=1; fi
done
if [ ${#folders[@]} -gt 0 ]; then
  # grep prints file:line:#include "to/ for every include of the form
  # "folder/..."; includes of no engine folder (platform, the public
  # header) have no rank and pass.
  { grep -rnoE '#include "[a-z_0-9]+/' "${folders[@]}" || true; } | awk -F: -v order="${order[*]}" '
    BEGIN { n = split(order, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i }
    {
      from = $1; sub(/\/.*/, "", from)
      to = $3; sub(/^#include "/, "", to); sub(/\/$/, "", to)
      if ((to in rank) && rank[to] < rank[from]) { print $1 ":" $2 " includes " to "/, a higher layer"; bad = 1 }
    }
    END { exit bad }' || bad=1
fi
[ "$bad" = 0 ] && echo "ok"
exit "$bad"
