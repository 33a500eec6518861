#!/usr/bin/env bash
# Fails when a C++ source of the tree differs from the house format (.clang-format at the top);
# lists the files. `scripts/check-format.sh --fix` rewrites them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||')
fi
if [ "${1:-}" = "--fix" ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
if ! report=$(clang-format --style=file --dry-run --Werror "${files[@]}" 2>&1); then
  printf 'not in the house format (scripts/check-format.sh --fix rewrites them):\n' >&2
  printf '%s\n' "$report" | grep -o '^[^:]*\.\(cpp\|h\):' | sort -u | sed 's/:$//; s/^/  /' >&2
  exit 1
fi
echo "format: ${#files[@]} files in the house format"
