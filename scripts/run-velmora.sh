#!/usr/bin/env bash
# Installs what is missing, builds what the program needs (not the tests, benchmarks or fuzzers),
# installs the program's bundle alone into $HOME/Applications/Velmora (an install root, so it has
# no reason to offer a move) and runs the tray program from there.
#
# The tray program installs and starts the camera daemon: through the user's systemd manager, or,
# where that manager does not answer (containers, CI), as a detached process of its own, so this
# script never starts a second one. Without a systemd manager it runs the program on the user's
# PipeWire when one answers, else inside a private session (its own D-Bus, PipeWire and
# WirePlumber, as the tests use), and prints how to reach that session from another shell; when
# PipeWire lists no camera, a test camera with a moving pattern stands in for one. Without any
# display it says so and runs the daemon alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "${VELMORA_IN_SESSION:-}" != "1" ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  targets=(velmora-cameraext velmora-testcam)
  if grep -q '^VELMORA_WITH_QT:BOOL=ON' "$root/build/CMakeCache.txt"; then
    targets+=(velmora)
  fi
  cmake --build "$root/build" -j "$(nproc)" --target "${targets[@]}"

  # A fresh install of the bundle replaces the installed one whole.
  dest="$HOME/Applications/Velmora"
  mkdir -p "$HOME/Applications"
  rm -rf "$dest.new"
  cmake --install "$root/build" --prefix "$dest.new" --component program --strip >/dev/null
  rm -rf "$dest"
  mv "$dest.new" "$dest"
  echo "Installed Velmora into $dest ($(du -sh "$dest" | cut -f1))."
fi

dest="$HOME/Applications/Velmora"
app="$dest/bin/velmora"
daemon=$(find "$dest/libexec/velmora/SystemExtensions" -name velmora-cameraext -type f -perm -u+x | head -n 1)
testcam="$root/build/tools/velmora-testcam"

have_display=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  have_display=1
fi

systemd_answers=0
if command -v systemctl >/dev/null 2>&1 && systemctl --user show-environment >/dev/null 2>&1; then
  systemd_answers=1
fi

if [ "$have_display" = 1 ] && [ "$systemd_answers" = 1 ]; then
  # The program installs and runs the camera daemon itself.
  exec "$app" "$@"
fi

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

if [ "${VELMORA_IN_SESSION:-}" = "1" ]; then
  cat <<TEXT
Velmora runs in a private session. To reach its camera from another shell, first run:
  export XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR PIPEWIRE_RUNTIME_DIR=$XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
The session ends when this command ends.
TEXT
fi

if ! pw-dump 2>/dev/null | grep -q '"media.role": "Camera"'; then
  echo "No camera found: starting the test camera (velmora-testcam)."
  "$testcam" &
  pids+=($!)
  sleep 1
fi

if [ "$have_display" = 1 ]; then
  # The program starts the camera daemon itself (and stops it when it is uninstalled).
  echo "Starting the tray program; quit it with Ctrl-C."
  "$app" "$@" &
  pids+=($!)
  wait "${pids[-1]}"
  exit
fi

echo "No display: starting the camera daemon here."
"$daemon" &
pids+=($!)
sleep 1

cat <<'TEXT'

No display: the tray program cannot run, so only the camera daemon runs.
The virtual camera "Velmora" is published (PipeWire node 5E1F0A2B-0001-4000-A000-7B3D9E4F6A02).
Watch it with:
  gst-launch-1.0 pipewiresrc target-object=5E1F0A2B-0001-4000-A000-7B3D9E4F6A02 ! videoconvert ! autovideosink
Applications that read /dev/video* see it when started under pw-v4l2, for example:
  pw-v4l2 your-meeting-app
Press Ctrl-C to stop.
TEXT
wait "${pids[-1]}"
