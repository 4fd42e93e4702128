#!/usr/bin/env bash
# Builds Velmora with sanitizers and runs every test under them: AddressSanitizer and
# UndefinedBehaviorSanitizer by default, ThreadSanitizer with --thread. Extra arguments go to
# ctest (for example -R ClipPlayer or -L unit).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

sanitize=address,undefined
folder=build-asan
if [ "${1:-}" = "--thread" ]; then
  sanitize=thread
  folder=build-tsan
  shift
fi

"$root/scripts/install-deps.sh"

echo "== build ($sanitize)"
cmake -S "$root" -B "$root/$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DVELMORA_BUILD_BENCH=OFF -DVELMORA_SANITIZE="$sanitize" >/dev/null
cmake --build "$root/$folder" -j "$jobs"

echo "== tests ($sanitize)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
"$root/scripts/with-pipewire.sh" \
  ctest --test-dir "$root/$folder" -j "$jobs" --output-on-failure --timeout 300 "$@"
