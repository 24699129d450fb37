#!/usr/bin/env bash
# ./dev.sh play builds only the game and the library it loads (with what they need); ./dev.sh test
# still builds everything. cmake, ctest and the game are stand-ins here that record how they are called.
#   dev_commands_test.sh <source folder>
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fake" "$work/build/bin"
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$tool" "$work" > "$work/fake/$tool"
  chmod +x "$work/fake/$tool"
done
printf '#!/bin/sh\necho "game $*" >> "%s/calls"\n' "$work" > "$work/build/bin/voboonline"
chmod +x "$work/build/bin/voboonline"

run() {
  : > "$work/calls"
  PATH="$work/fake:$PATH" BUILD_DIR="$work/build" VOBO_QUICK=1 "$source_dir/dev.sh" "$@" > "$work/out" 2>&1 ||
    { cat "$work/out"; echo "dev.sh $* failed"; exit 1; }
}
expect_call() {
  grep -qxF -- "$1" "$work/calls" || { echo "expected the call: $1"; echo "calls:"; cat "$work/calls"; exit 1; }
}

run play --nosound
expect_call "cmake --build $work/build -j$(nproc) --target voboonline Zarvik"
expect_call "game --nosound"

run test
expect_call "cmake --build $work/build -j$(nproc)"
grep -q "^ctest " "$work/calls" || { echo "dev.sh test ran no ctest"; exit 1; }
echo "dev.sh play and test build what they should"
