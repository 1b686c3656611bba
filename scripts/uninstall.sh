#!/usr/bin/env bash
# Removes what `cmake --install` of a build folder installed: every file of
# its install_manifest.txt, then the folders that install created (its
# install_folders.txt) when they are empty. With DESTDIR set it removes them
# below DESTDIR, as the install staged them, and only the folders an install
# with that DESTDIR made.
#   scripts/uninstall.sh [BUILD_FOLDER]      (default: build/ of this tree)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
manifest="$build/install_manifest.txt"
folders="$build/install_folders.txt"
[ -f "$manifest" ] || { echo "uninstall.sh: no $manifest: nothing was installed from $build" >&2; exit 1; }
destdir=${DESTDIR:-}

status=0
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  case "$file" in
    /*) ;;
    *) echo "uninstall.sh: not an absolute path in the manifest: $file" >&2; status=1; continue ;;
  esac
  if [ -e "$destdir$file" ] || [ -L "$destdir$file" ]; then
    rm -f -- "$destdir$file" && echo "Removed: $destdir$file" || status=1
  fi
done < "$manifest"

# The folders an install with this DESTDIR created, deepest first, so that
# a folder's subfolders go before it.
if [ -f "$folders" ]; then
  while IFS= read -r folder; do
    [ -d "$destdir$folder" ] || continue
    if rmdir -- "$destdir$folder" 2> /dev/null; then
      echo "Removed: $destdir$folder/"
    else
      echo "Kept (not empty): $destdir$folder/"
    fi
  done < <(awk -F'\t' -v destdir="$destdir" 'NF == 2 && $1 == destdir && $2 ~ /^\// { print length($2) "\t" $2 }' "$folders" |
           sort -rn | cut -f2-)
fi
exit "$status"
