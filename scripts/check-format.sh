#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from the house style
# (.clang-format at the top); prints each file and place that differs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 -r -n 50 clang-format --dry-run --Werror
