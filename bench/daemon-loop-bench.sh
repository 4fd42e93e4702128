#!/usr/bin/env bash
# The camera daemon's cost while it loops a 720p clip to a reading client, next to FFmpeg decoding
# the same clip to BGRA in real time:
#
#   bench/daemon-loop-bench.sh [BUILD_DIR] [SECONDS] [ROUNDS] [PRESET]
#
# PRESET is the x264 preset of the 10 s clip: "ultrafast" (default) as the tray program writes a
# loop variant, "medium" for an ordinary movie. Each round runs the daemon (loop state set before
# it starts) while a gst-launch-1.0 client reads SECONDS of frames, then
#   ffmpeg -stream_loop -1 -re -i CLIP -f rawvideo -pix_fmt bgra -y /dev/null
# for SECONDS, each under /usr/bin/time. It prints every round and the medians of the CPU seconds
# (user + system), the ratio daemon / ffmpeg and the peak resident memory of each. In the same
# rounds it times FFmpeg decoding the clip alone on one thread, in real time, with no conversion
#   ffmpeg -threads 1 -stream_loop -1 -re -i CLIP -f null -
# and prints its median against the peer: the share of the peer's cost that decoding every frame
# takes by itself, below which the daemon cannot go.
#
# Runs inside a private PipeWire session (scripts/with-pipewire.sh) unless VELMORA_IN_SESSION=1.
# Needs ffmpeg with libx264, gst-launch-1.0 with the PipeWire plugin, and a build of the targets
# velmora-cameraext and velmora-testcam.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-perf}" && pwd)
seconds=${2:-30}
rounds=${3:-3}
preset=${4:-ultrafast}

if [ "${VELMORA_IN_SESSION:-}" != "1" ]; then
  VELMORA_IN_SESSION=1 exec "$root/scripts/with-pipewire.sh" "$0" "$build" "$seconds" "$rounds" "$preset"
fi
. "$root/bench/daemon-bench-common.sh"
bench_setup "$root" "$build"

clip_id="B3E4C5D6-0000-4000-8000-00000000BE4C"
clip=$(make_clip "$clip_id" "$preset")
write_state loop "$clip_id"
start_testcam velmora-bench-camera
frames=$((seconds * 30))

# Prints "cpu_seconds peak_kib" of one daemon run with a client reading $frames frames.
run_daemon() {
  start_daemon
  gst-launch-1.0 -q pipewiresrc "target-object=$node" "num-buffers=$frames" ! \
    video/x-raw,format=BGRA,width=1280,height=720 ! fakesink >"$work/client.log" 2>&1 ||
    { echo "the client failed" >&2; cat "$work/client.log" >&2; }
  stop_daemon
}

pair_header ffmpeg
for ((round = 1; round <= rounds; round++)); do
  read -r dcpu drss < <(run_daemon)
  read -r fcpu frss < <(run_timed "$seconds" ffmpeg -nostdin -hide_banner -loglevel error \
    -stream_loop -1 -re -i "$clip" -f rawvideo -pix_fmt bgra -y /dev/null)
  read -r ocpu _ < <(run_timed "$seconds" ffmpeg -nostdin -hide_banner -loglevel error \
    -threads 1 -stream_loop -1 -re -i "$clip" -f null -)
  pair_row "$round" "$dcpu" "$drss" "$fcpu" "$frss"
  echo "$ocpu" >>"$work/decoding"
done
pair_medians
decoding=$(median <"$work/decoding")
fmedian=$(cut -d' ' -f2 "$work/rows" | median)
printf 'decoding alone, one thread: %s s, %s of ffmpeg\n' "$decoding" \
  "$(awk -v a="$decoding" -v b="$fmedian" 'BEGIN { printf "%.3f", a / b }')"
