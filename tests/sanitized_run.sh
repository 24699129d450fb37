#!/usr/bin/env bash
# The library's tests again under AddressSanitizer and UndefinedBehaviorSanitizer, built with clang,
# and each libFuzzer target for a bounded time. dev.sh test runs this after the main test suite.
#   tests/sanitized_run.sh [build folder]      (default: build-sanitize)
#   FUZZ_SECONDS=n sets the time of each fuzzer (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-sanitize}"
seconds="${FUZZ_SECONDS:-30}"
dirs="multiplayer;multiplayer_session;multiplayer_transfer;platform_dplay;multiplayer_fuzz_datablock;multiplayer_fuzz_receive;platform_dplay_fuzz"

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOBO_SANITIZE=ON \
  -DVOBO_FUZZ=ON -DVOBO_BENCH=OFF -DVOBO_TEST_DIRS="$dirs" >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300

for fuzzer in fuzz_datablock fuzz_receive fuzz_frames; do
  exe="$build/bin/$fuzzer"
  [ -x "$exe" ] || exe="$(find "$build" -name "$fuzzer" -type f -perm -u+x | head -1)"
  [ -n "$exe" ] && [ -x "$exe" ] || { echo "missing fuzzer $fuzzer" >&2; exit 1; }
  corpus="$build/corpus/$fuzzer"
  mkdir -p "$corpus"
  echo "Fuzzing $fuzzer for ${seconds}s"
  "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "$corpus" 2>&1 | tail -12
done
