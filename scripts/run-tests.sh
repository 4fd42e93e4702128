#!/usr/bin/env bash
# Installs what is missing, builds Velmora and runs every test: the unit and PipeWire tests, the
# non-Qt code again under AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for
# a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

echo "== build"
# Optimised without full debug information: this build is for running tests, and it keeps CI fast.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1" >/dev/null
cmake --build "$root/build" -j "$jobs"

echo "== tests"
"$root/scripts/with-pipewire.sh" \
  ctest --test-dir "$root/build" -j "$jobs" --output-on-failure --timeout 300

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer (non-Qt code)"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DVELMORA_WITH_QT=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_SANITIZE=address,undefined >/dev/null
cmake --build "$root/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$root/scripts/with-pipewire.sh" \
  ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure --timeout 300

echo "== fuzz targets"
"$root/scripts/run-fuzzers.sh" "${VELMORA_FUZZ_SECONDS:-30}"
