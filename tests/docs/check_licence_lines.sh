#!/bin/sh
# SPDX-License-Identifier: MIT
# Every tracked source file says its licence in its first lines (after a shebang), so that a
# file copied out of the tree still carries it.
#   check_licence_lines.sh SOURCE_DIR
# Source files: C and C++ (.c .cpp .h), CMake (CMakeLists.txt, .cmake), shell (.sh, a first
# line "#!"), manual pages (.1 to .9), templates (.in), and the bash completions. "Tracked" is
# git's word: outside a git checkout (a copy of the tree) the check is skipped (exit 77).
set -u
cd "$1" || exit 1
top=$(git rev-parse --show-toplevel 2>/dev/null) || top=
if [ "$top" != "$(pwd -P)" ]; then
  echo "not a git checkout: the licence lines are checked in one"
  exit 77
fi
git ls-files | {
  missing=0
  checked=0
  while IFS= read -r file; do
    [ -f "$file" ] || continue  # deleted in the work tree, not yet committed
    case "$file" in
      *.c | *.cpp | *.h | *.cmake | */CMakeLists.txt | CMakeLists.txt | *.sh | *.[1-9] | *.in | completions/*) ;;
      *) head -c 2 "$file" | grep -q '^#!' || continue ;;
    esac
    checked=$((checked + 1))
    if ! head -n 2 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
      echo "$file: no 'SPDX-License-Identifier: MIT' line at its head"
      missing=1
    fi
  done
  [ "$checked" -gt 0 ] || { echo "no source file found in $1"; exit 1; }
  exit "$missing"
}
