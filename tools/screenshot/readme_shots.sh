#!/usr/bin/env bash
# Takes the README's screenshots (docs/screenshots/) with the screenshot tool, headless.
#   tools/screenshot/readme_shots.sh [build folder]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
cmake --build "$build" --target screenshot -j"$(nproc)" >/dev/null
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p docs/screenshots
# room number and file name, one room of each theme of the world
while read -r room name; do
  [ -z "$room" ] && continue
  "$build/bin/screenshot" "$room" "docs/screenshots/$name.png" --frames 40
done <<'ROOMS'
1 corner-shop
134 noisy-gallery
17 mossy-cave
10 mossy-garden
36 frosty-mine
120 rocket-room
81 desert-isle
105 rickety-workshop
ROOMS
