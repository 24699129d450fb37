#!/usr/bin/env bash
# Rebuilds the pictures, character sheets and sound effects in assets/data from their sources in
# assets/src. The built files are committed, so a normal build never needs this; run it after
# changing a source, then commit the changed files (the assets tests check that they match).
#   tools/build_assets.sh [build folder]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target artc sfxc -j"$(nproc)"
"$build/bin/artc" assets/src/art assets/data
"$build/bin/sfxc" assets/src/sounds/effects.txt assets/data
echo "assets/data rebuilt"
