#!/usr/bin/env bash
# Compares the library's defined dynamic symbols with the version script.
set -euo pipefail
lib=$1
map=$2
expected=$(sed -e 's#/\*.*\*/##' "$map" | grep -E '^\s*[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' \t;' | sort -u)
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
if [ "$expected" != "$actual" ]; then
  echo "exported names differ from $map:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "exports match: $(echo "$actual" | wc -l) names"
