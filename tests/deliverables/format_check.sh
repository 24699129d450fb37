#!/bin/sh
# Every C++ source of the tree is in the house style of .clang-format: the check fails and names the
# files that clang-format would change.
set -eu
root=$1
format=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$format" ]; then
  echo "clang-format is not installed" >&2
  exit 1
fi
cd "$root"
bad=0
for f in $(find game multiplayer platform tools tests bench assets -name '*.cpp' -o -name '*.h' | sort); do
  if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not in the house style (clang-format -i $f)" >&2
    bad=1
  fi
done
exit $bad
