#!/usr/bin/env bash
# Fails, naming the files, when a C++ source is not laid out as .clang-format
# says. Fix with: clang-format -i <file>
#   scripts/check-format.sh [CLANG_FORMAT]
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${1:-clang-format}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find boot console image sim tests fuzz bench demo boards -name '*.cpp' -o -name '*.h')
fi
bad=()
for f in "${files[@]}"; do
  "$clang_format" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if (( ${#bad[@]} )); then
  echo "not laid out as .clang-format says (clang-format -i fixes it): ${bad[*]}" >&2
  exit 1
fi
echo "${#files[@]} sources laid out as .clang-format says"
