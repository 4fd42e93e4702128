#!/usr/bin/env bash
# The camera daemon's cost while it passes a 1280x720 camera through to a reading client, next
# to a GStreamer peer that reads the same camera and hands its client the same format:
#
#   bench/daemon-passthrough-bench.sh [BUILD_DIR] [SECONDS] [ROUNDS] [CAMERAS] [CLIENTS]
#
# CAMERAS are the test camera's pixel formats, "bgrx" and "yuy2" (what most webcams send), both by
# default; CLIENTS the formats the client takes, "I420 YUY2 BGRA" by default (space-separated).
# For every camera and client format each round runs the daemon (passthrough state set before it
# starts) while a gst-launch-1.0 client reads SECONDS of frames in that format, then the peer
#   gst-launch-1.0 pipewiresrc target-object=CAMERA ! videoconvert ! video/x-raw,format=FORMAT ! fakesink
# for as many frames (videoconvert passes a camera already in FORMAT through), each under
# /usr/bin/time. Each client format is compared with a peer in that same format: a peer that
# converts to another format would hide what a client in this one costs.
#
# With BASELINE_BUILD set to another build tree (say, the main branch built apart), its daemon
# runs in the same rounds, right before this one, so that both meet the same machine load.
#
# It prints every round (daemon CPU seconds, its thread wake-ups per frame, the peer's CPU
# seconds) and, per camera and client, the medians of the CPU seconds, of the per-round ratios
# daemon / peer and of the peak resident memory of each.
#
# Runs inside a private PipeWire session (scripts/with-pipewire.sh) unless VELMORA_IN_SESSION=1.
# Needs gst-launch-1.0 with the PipeWire plugin and videoconvert, and builds of the targets
# velmora-cameraext and velmora-testcam.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-perf}" && pwd)
seconds=${2:-30}
rounds=${3:-3}
cameras=${4:-bgrx yuy2}
clients=${5:-I420 YUY2 BGRA}

if [ "${VELMORA_IN_SESSION:-}" != "1" ]; then
  VELMORA_IN_SESSION=1 exec "$root/scripts/with-pipewire.sh" "$0" "$build" "$seconds" "$rounds" \
    "$cameras" "$clients"
fi
. "$root/bench/daemon-bench-common.sh"
bench_setup "$root" "$build"

declare -A daemons=([new]="$daemon")
builds=(new)
if [ -n "${BASELINE_BUILD:-}" ]; then
  daemons[old]=$(find "$BASELINE_BUILD/Velmora/libexec/velmora/SystemExtensions" \
    -name velmora-cameraext -type f -perm -u+x | head -n 1)
  [ -x "${daemons[old]}" ] || { echo "no velmora-cameraext under $BASELINE_BUILD" >&2; exit 1; }
  builds=(old new)
fi

write_state passthrough
frames=$((seconds * 30))

read_frames() {
  gst-launch-1.0 -q pipewiresrc "target-object=$1" "num-buffers=$frames" ! "${@:2}" ! fakesink \
    >"$work/client.log" 2>&1 || { echo "the client of $1 failed" >&2; cat "$work/client.log" >&2; }
}

# Prints "cpu_seconds peak_kib wakeups_per_frame" of one run of daemon BUILD with a client
# reading $frames frames of FORMAT.
run_daemon() {
  daemon=${daemons[$1]}
  start_daemon
  read_frames "$node" "video/x-raw,format=$2,width=1280,height=720"
  local woken
  woken=$(wakeups "$daemon_pid")
  # Not in a subshell: it waits for the daemon, this shell's child.
  stop_daemon >"$work/daemon.cost"
  read -r cpu kib <"$work/daemon.cost"
  echo "$cpu $kib $(awk -v n="$woken" -v f="$frames" 'BEGIN { printf "%.1f", n / f }')"
}

# Prints "cpu_seconds peak_kib" of the peer handing FORMAT to its sink.
run_peer() {
  rm -f "$work/peer.time"
  /usr/bin/time -f '%U %S %M' -o "$work/peer.time" gst-launch-1.0 -q pipewiresrc \
    "target-object=$camera" "num-buffers=$frames" ! videoconvert ! "video/x-raw,format=$1" ! \
    fakesink >"$work/peer.log" 2>&1 || { echo "the peer failed" >&2; cat "$work/peer.log" >&2; }
  tail -n 1 "$work/peer.time" | awk '{ printf "%.2f %d\n", $1 + $2, $3 }'
}

for format in $cameras; do
  camera=velmora-bench-camera-$format
  start_testcam "$camera" --format "$format"
  camera_pid=${pids[-1]}
  for client in $clients; do
    echo "== camera $format, client $client"
    header="round"
    for b in "${builds[@]}"; do header+=$(printf ' %12s %8s' "${b}_cpu_s" "${b}_wake"); done
    printf '%s %12s\n' "$header" peer_cpu_s
    for ((round = 1; round <= rounds; round++)); do
      line=$(printf '%-5s' "$round")
      for b in "${builds[@]}"; do
        read -r cpu kib woken < <(run_daemon "$b" "$client")
        record "$b-$format-$client" "$cpu" "$kib"
        line+=$(printf ' %12s %8s' "$cpu" "$woken")
      done
      read -r pcpu prss < <(run_peer "$client")
      record "peer-$format-$client" "$pcpu" "$prss"
      printf '%s %12s\n' "$line" "$pcpu"
    done
  done
  # One camera at a time: the daemon takes the first it finds.
  kill -TERM "$camera_pid"
  wait "$camera_pid" 2>/dev/null || true
done

echo
ratio_header
for format in $cameras; do
  for client in $clients; do
    for b in "${builds[@]}"; do
      ratio_row "$b: $format camera, $client client / peer" "$b-$format-$client" \
        "peer-$format-$client"
    done
  done
done
