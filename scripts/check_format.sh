#!/usr/bin/env bash
# Holds every C and C++ source of the tree to .clang-format: prints what
# clang-format would change and exits 1 when it would change anything, 0
# when the tree is clean. Sources are those git tracks (every *.c, *.cc and
# *.h outside build directories when the tree is no git checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.cc' '*.h' '*.c')
else
  mapfile -t sources < <(find . -path ./build -prune -o -type f \
    \( -name '*.cc' -o -name '*.h' -o -name '*.c' \) -print | sort)
fi
if ! clang-format --dry-run -Werror "${sources[@]}"; then
  echo "FAILS: the sources above are not as clang-format lays them out;" \
    "clang-format -i FILE mends one" >&2
  exit 1
fi
echo "format: ${#sources[@]} sources as clang-format lays them out"
