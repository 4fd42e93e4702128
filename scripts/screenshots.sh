#!/usr/bin/env bash
# Writes PNG pictures of the panel on each route and in its main states, the tray icon, the mode
# chips, the toasts and the component kit, light and dark, each window over a neutral desktop of
# its appearance, into OUTDIR. Not a test: the pictures are for people to look at.
#   scripts/screenshots.sh OUTDIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja
fi
cmake --build "$build" --target velmora-screenshots
# Drawn offscreen on the software scene graph: the same pixels on every machine with the same
# fonts, and no display needed.
mkdir -p "$out"
VELMORA_SCREENSHOTS_DIR=$(cd "$out" && pwd) QT_QPA_PLATFORM=offscreen "$build/tools/screenshots/bin/velmora-screenshots"
