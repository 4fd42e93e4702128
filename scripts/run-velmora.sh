#!/usr/bin/env bash
# Installs what is missing, builds Velmora and runs it from the build tree's bundle.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)"

app="$root/build/Velmora/bin/velmora"
if [ ! -x "$app" ]; then
  echo "Velmora built its shared core; the tray program is not part of this build yet, so there is nothing to run."
  exit 0
fi
exec "$app" "$@"
