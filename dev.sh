#!/usr/bin/env bash
# One entry point for developers and CI:
#   ./dev.sh play [game arguments]   install what is missing, build the game and the library, start the game
#   ./dev.sh test                    install what is missing, build, run every test
#   ./dev.sh bench                   install what is missing, build, run the benchmarks
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake pkg-config clang libclang-rt-14-dev clang-format
  libsdl2-dev libpng-dev zlib1g-dev libogg-dev libvorbis-dev libopenmpt-dev
  libenet-dev libcurl4-openssl-dev libmd-dev nettle-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3
)

install_missing() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# What `build` builds: everything, unless a command names targets.
targets=()
build() {
  cmake -S . -B "${BUILD_DIR:-build}" "$@"
  cmake --build "${BUILD_DIR:-build}" -j"$(nproc)" ${targets[@]+"${targets[@]}"}
}

cmd="${1:-play}"
[ $# -gt 0 ] && shift
case "$cmd" in
  play)
    install_missing
    # Only the game and the library it loads (with what they need), not the tests and benchmarks.
    targets=(--target voboonline Zarvik)
    build
    exec "${BUILD_DIR:-build}/bin/voboonline" "$@"
    ;;
  test)
    install_missing
    build
    # Tests never need a display or a sound card.
    export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
    # The library again under the sanitizers, with its fuzzers (VOBO_QUICK=1 skips this).
    if [ "${VOBO_QUICK:-0}" != 1 ]; then
      tests/sanitized_run.sh
    fi
    ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" --timeout 600
    ;;
  bench)
    install_missing
    build -DVOBO_BENCH=ON
    for b in "${BUILD_DIR:-build}"/bin/bench_*; do [ -x "$b" ] && "$b"; done
    ;;
  *)
    echo "usage: $0 play|test|bench" >&2
    exit 2
    ;;
esac
