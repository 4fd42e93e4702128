#!/usr/bin/env bash
# The camera daemon's cost while it passes a 1280x720 camera through to a reading client, next
# to a GStreamer peer that reads the same camera and converts it to BGRA:
#
#   bench/daemon-passthrough-bench.sh [BUILD_DIR] [SECONDS] [ROUNDS] [FORMAT]
#
# FORMAT is the test camera's pixel format: "bgrx" (default) or "yuy2", what most webcams send.
# Each round runs the daemon (passthrough state set before it starts) three times while a
# gst-launch-1.0 client reads SECONDS of frames, in BGRA, in the camera's own format (BGRx or
# YUY2) and in I420, then the peer
#   gst-launch-1.0 pipewiresrc target-object=CAMERA ! videoconvert ! video/x-raw,format=BGRA ! fakesink
# for as many frames, each under /usr/bin/time. It prints every round and the medians of the CPU
# seconds (user + system), of the per-round ratios daemon / peer and of the peak resident memory
# of each, side by side.
#
# Runs inside a private PipeWire session (scripts/with-pipewire.sh) unless VELMORA_IN_SESSION=1.
# Needs gst-launch-1.0 with the PipeWire plugin and videoconvert, and a build of the targets
# velmora-cameraext and velmora-testcam.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-perf}" && pwd)
seconds=${2:-30}
rounds=${3:-3}
format=${4:-bgrx}

if [ "${VELMORA_IN_SESSION:-}" != "1" ]; then
  VELMORA_IN_SESSION=1 exec "$root/scripts/with-pipewire.sh" "$0" "$build" "$seconds" "$rounds" "$format"
fi
. "$root/bench/daemon-bench-common.sh"
bench_setup "$root" "$build"

camera=velmora-bench-camera
write_state passthrough
start_testcam "$camera" --format "$format"
frames=$((seconds * 30))

read_frames() {
  gst-launch-1.0 -q pipewiresrc "target-object=$1" "num-buffers=$frames" ! "${@:2}" ! fakesink \
    >"$work/client.log" 2>&1 || { echo "the client of $1 failed" >&2; cat "$work/client.log" >&2; }
}

# Prints "cpu_seconds peak_kib" of one daemon run with a client reading $frames frames of FORMAT.
run_daemon() {
  start_daemon
  read_frames "$node" "video/x-raw,format=$1,width=1280,height=720"
  stop_daemon
}

run_peer() {
  rm -f "$work/peer.time"
  /usr/bin/time -f '%U %S %M' -o "$work/peer.time" gst-launch-1.0 -q pipewiresrc \
    "target-object=$camera" "num-buffers=$frames" ! videoconvert ! video/x-raw,format=BGRA ! \
    fakesink >"$work/peer.log" 2>&1 || { echo "the peer failed" >&2; cat "$work/peer.log" >&2; }
  tail -n 1 "$work/peer.time" | awk '{ printf "%.2f %d\n", $1 + $2, $3 }'
}

# The camera's own family: what a client that takes it as it is gets.
if [ "$format" = yuy2 ]; then own=YUY2; else own=BGRx; fi
printf '%-6s %14s %14s %14s %12s\n' round daemon_bgra_s "daemon_${own}_s" daemon_i420_s peer_s
for ((round = 1; round <= rounds; round++)); do
  read -r dbcpu dbrss < <(run_daemon BGRA)
  read -r docpu dorss < <(run_daemon "$own")
  read -r dicpu dirss < <(run_daemon I420)
  read -r pcpu prss < <(run_peer)
  record daemon-bgra "$dbcpu" "$dbrss"
  record daemon-own "$docpu" "$dorss"
  record daemon-i420 "$dicpu" "$dirss"
  record peer "$pcpu" "$prss"
  printf '%-6s %14s %14s %14s %12s\n' "$round" "$dbcpu" "$docpu" "$dicpu" "$pcpu"
done
ratio_header
ratio_row "daemon, BGRA client / peer" daemon-bgra peer
ratio_row "daemon, $own client / peer" daemon-own peer
ratio_row "daemon, I420 client / peer" daemon-i420 peer
