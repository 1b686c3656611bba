#!/usr/bin/env bash
# Every relative link of README.md and docs/*.md ([text](target) and
# ![picture](target)) names a file or folder that exists, taken from the
# folder of the page that holds it. Web addresses and in-page anchors are
# not looked at. Prints each broken link; exit 1 when there is one.
#   check_links.sh SOURCE_TREE
set -euo pipefail
top=$1
broken=0
checked=0
for page in "$top/README.md" "$top"/docs/*.md; do
  [ -f "$page" ] || { echo "missing page: $page"; broken=1; continue; }
  folder=$(dirname "$page")
  # Links outside code blocks; inline code is dropped first.
  while IFS= read -r target; do
    target=${target%%#*}
    target=${target%% *}
    case "$target" in
      "" | http://* | https://* | mailto:*) continue ;;
    esac
    checked=$((checked + 1))
    if [ ! -e "$folder/$target" ]; then
      echo "${page#"$top"/}: broken link $target"
      broken=1
    fi
  done < <(awk '/^```/ { code = !code; next } !code' "$page" | sed 's/`[^`]*`//g' |
           grep -o '\]([^)]*)' | sed 's/^](//; s/)$//')
done
[ "$checked" -gt 0 ] || { echo "no link found: the pattern no longer matches the pages"; exit 1; }
exit "$broken"
