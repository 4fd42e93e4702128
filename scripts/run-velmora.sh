#!/usr/bin/env bash
# Installs what is missing, builds Velmora and runs it from the build tree's bundle.
#
# Until the tray program is part of the build, this runs the camera daemon: on the user's PipeWire
# when one answers, else inside a private session (its own D-Bus, PipeWire and WirePlumber, as the
# tests use). When PipeWire lists no camera, a test camera with a moving pattern stands in for one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)"

app="$root/build/Velmora/bin/velmora"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi

daemon=$(find "$root/build/Velmora/libexec/velmora/SystemExtensions" -name velmora-cameraext -type f -perm -u+x | head -n 1)
if [ -z "$daemon" ]; then
  echo "The camera daemon was not built; nothing to run." >&2
  exit 1
fi

if [ "${VELMORA_IN_SESSION:-}" != "1" ] && ! pw-cli info 0 >/dev/null 2>&1; then
  echo "No PipeWire answers for this user: starting a private session for Velmora."
  VELMORA_IN_SESSION=1 exec "$root/scripts/with-pipewire.sh" "$0" "$@"
fi

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! pw-dump 2>/dev/null | grep -q '"media.role": "Camera"'; then
  echo "No camera found: starting the test camera (velmora-testcam)."
  "$root/build/tools/velmora-testcam" &
  pids+=($!)
  sleep 1
fi

"$daemon" &
pids+=($!)
sleep 1
cat <<'TEXT'

The virtual camera "Velmora" is published (PipeWire node 5E1F0A2B-0001-4000-A000-7B3D9E4F6A02).
Watch it with:
  gst-launch-1.0 pipewiresrc target-object=5E1F0A2B-0001-4000-A000-7B3D9E4F6A02 ! videoconvert ! autovideosink
Applications that read /dev/video* see it when started under pw-v4l2, for example:
  pw-v4l2 your-meeting-app
Press Ctrl-C to stop.
TEXT
wait "${pids[-1]}"
