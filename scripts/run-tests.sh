#!/usr/bin/env bash
# Installs what is missing, builds Velmora and runs every test: the unit and PipeWire tests, and
# each fuzz target for a bounded time. scripts/run-sanitizers.sh runs the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, or ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

echo "== include rules"
python3 "$root/scripts/check-includes.py" "$root"

echo "== build"
# Optimised without full debug information: this build is for running tests, and it keeps CI fast.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1" >/dev/null
cmake --build "$root/build" -j "$jobs"

echo "== tests"
status=0
"$root/scripts/with-pipewire.sh" \
  ctest --test-dir "$root/build" -j "$jobs" --output-on-failure --timeout 300 || status=$?
if [ "$status" -ne 0 ]; then
  # The failed checks once more, last, where a shortened log still shows them, with the seed and
  # the command that runs a failed shuffled run again in the same order.
  echo "== what the failed tests reported"
  python3 "$root/scripts/failed-tests.py" "$root/build/Testing/Temporary/LastTest.log" || true
  exit "$status"
fi

echo "== fuzz targets"
"$root/scripts/run-fuzzers.sh" "${VELMORA_FUZZ_SECONDS:-30}"
