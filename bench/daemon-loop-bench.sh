#!/usr/bin/env bash
# The camera daemon's cost while it loops a 720p clip to a reading client, next to FFmpeg decoding
# the same clip to BGRA in real time:
#
#   bench/daemon-loop-bench.sh [BUILD_DIR] [SECONDS] [ROUNDS] [PRESET]
#
# PRESET is the x264 preset of the 10 s clip: "ultrafast" (default) as the tray program writes a
# loop variant, "medium" for an ordinary movie. Each round runs the daemon (loop state set before
# it starts) twice while a gst-launch-1.0 client reads SECONDS of frames, once in BGRA and once in
# I420 (what call applications take), then the peers
#   ffmpeg -stream_loop -1 -re -i CLIP -f rawvideo -pix_fmt bgra -y /dev/null
#   ffmpeg -stream_loop -1 -re -i CLIP -f rawvideo -pix_fmt yuv420p -y /dev/null
# for SECONDS, each under /usr/bin/time. It prints every round and the medians of the CPU seconds
# (user + system), of the per-round ratios daemon / peer and of the peak resident memory of each,
# side by side. In the same rounds it times FFmpeg decoding the clip alone on one thread, in real
# time, with no conversion
#   ffmpeg -threads 1 -stream_loop -1 -re -i CLIP -f null -
# and prints its median against the BGRA peer: the share of the peer's cost that decoding every
# frame takes by itself, below which the daemon cannot go.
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

# Prints "cpu_seconds peak_kib" of one daemon run with a client reading $frames frames of FORMAT.
run_daemon() {
  start_daemon
  gst-launch-1.0 -q pipewiresrc "target-object=$node" "num-buffers=$frames" ! \
    "video/x-raw,format=$1,width=1280,height=720" ! fakesink >"$work/client.log" 2>&1 ||
    { echo "the client failed" >&2; cat "$work/client.log" >&2; }
  stop_daemon
}

run_ffmpeg() {
  run_timed "$seconds" ffmpeg -nostdin -hide_banner -loglevel error -stream_loop -1 -re -i "$clip" \
    -f rawvideo -pix_fmt "$1" -y /dev/null
}

printf '%-6s %14s %14s %14s %14s %14s\n' round daemon_bgra_s daemon_i420_s ffmpeg_bgra_s \
  ffmpeg_yuv_s decoding_s
for ((round = 1; round <= rounds; round++)); do
  read -r dbcpu dbrss < <(run_daemon BGRA)
  read -r dicpu dirss < <(run_daemon I420)
  read -r fbcpu fbrss < <(run_ffmpeg bgra)
  read -r fycpu fyrss < <(run_ffmpeg yuv420p)
  read -r ocpu orss < <(run_timed "$seconds" ffmpeg -nostdin -hide_banner -loglevel error \
    -threads 1 -stream_loop -1 -re -i "$clip" -f null -)
  record daemon-bgra "$dbcpu" "$dbrss"
  record daemon-i420 "$dicpu" "$dirss"
  record ffmpeg-bgra "$fbcpu" "$fbrss"
  record ffmpeg-yuv "$fycpu" "$fyrss"
  record decoding "$ocpu" "$orss"
  printf '%-6s %14s %14s %14s %14s %14s\n' "$round" "$dbcpu" "$dicpu" "$fbcpu" "$fycpu" "$ocpu"
done
ratio_header
ratio_row "daemon, BGRA client / ffmpeg bgra" daemon-bgra ffmpeg-bgra
ratio_row "daemon, I420 client / ffmpeg bgra" daemon-i420 ffmpeg-bgra
ratio_row "daemon, I420 client / ffmpeg yuv420p" daemon-i420 ffmpeg-yuv
ratio_row "decoding alone, one thread / ffmpeg bgra" decoding ffmpeg-bgra
