#!/usr/bin/env bash
# How steadily a recording moves with its camera, measured on the real program under Xvfb with
# trayer as the tray and the test camera as the user's camera (1280×720 YUY2, the format a webcam
# sends; VELMORA_BENCH_CAMERA_FORMAT=bgra|bgrx|yuy2 picks another), against a GStreamer recording
# of the same camera made just before:
#
#   bench/tray-recording-bench.sh [BUILD_DIR] [RECORD_SECONDS] [RUNS]
#
# Each of RUNS rounds (default 5) records RECORD_SECONDS (default 6) of the camera with
# `gst-launch-1.0 pipewiresrc ! videoconvert ! x264enc speed-preset=superfast ! qtmux` (4:2:0, as
# the program's movie) while the panel is closed (GStreamer's pipewiresrc gets no frame while the
# program reads the camera too), then as long through the record screen (the record hot key
# Control-Alt-R opens it, Return starts, the hot key stops). Both movies are then read frame by
# frame at 30 a second (ffmpeg, which shows a gap in a movie's frame times as a player does, by
# holding the frame before) for the test camera's bar, which moves 14 columns every camera frame:
# a step of 0 columns between two frames of a movie is a repeated frame, a step of n camera frames
# skips n - 1. For each round it prints the repeated and the skipped frames per 100 frame steps
# of both movies side by side, and how many camera frames the first step of the program's movie
# spans (1: its first frame is the camera's frame before its second); then the medians over the
# rounds. VELMORA_BENCH_KEEP=DIR keeps the movies of every round there.
#
# Runs inside a private PipeWire session (scripts/with-pipewire.sh) unless VELMORA_IN_SESSION=1,
# and under xvfb-run unless VELMORA_IN_XVFB=1. Needs xvfb-run, trayer, xdotool, ffmpeg, python3,
# gst-launch-1.0 (with the pipewire, x264 and isomp4 plugins) and a build of `velmora`,
# `velmora-cameraext` and `velmora-testcam`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
record=${2:-6}
runs=${3:-5}

# shellcheck source=bench/tray-bench-common.sh
. "$root/bench/tray-bench-common.sh"
tray_bench_enter "$0" "$build" "$record" "$runs"
[ -x "$build/tools/velmora-testcam" ] || { echo "no velmora-testcam under $build" >&2; exit 1; }
tray_bench_setup "$build"
clips="$container/clips"
camera_node=velmora-test-camera
"$build/tools/velmora-testcam" --name "$camera_node" --size 1280x720 \
  --format "${VELMORA_BENCH_CAMERA_FORMAT:-yuy2}" >"$work/testcam.log" 2>&1 &
pids+=($!)
sleep 1

# steps MOVIE: prints "REPEATED SKIPPED FIRST" for the movie: repeated and skipped frames per 100
# frame steps, and the camera frames its first step spans.
steps() {
  ffmpeg -v error -i "$1" -vf "format=gray,crop=1280:1:0:600" -r 30 -f rawvideo - | python3 -c '
import sys
data = sys.stdin.buffer.read()
width, step = 1280, 14

def bar(row):
    bright = [v > 180 for v in row]
    starts = [x for x in range(width) if bright[x] and not bright[x - 1]]
    return starts[0] if len(starts) == 1 else None

bars = [bar(data[i:i + width]) for i in range(0, len(data) - width + 1, width)]
frames = [round(((b - a) % width) / step) for a, b in zip(bars, bars[1:])
          if a is not None and b is not None]
if not frames:
    print("none none none")
    sys.exit()
repeated = sum(1 for f in frames if f == 0)
skipped = sum(f - 1 for f in frames if f > 1)
print("%.1f %.1f %d" % (100.0 * repeated / len(frames), 100.0 * skipped / len(frames), frames[0]))
'
}

log="$work/velmora.log"
tray_bench_start "$log"
sleep 3

# record_round N: one recording by the program and one by GStreamer, side by side.
record_round() {
  local n=$1 before movie gst="$work/gstreamer-$1.mov"
  before=$(ls "$clips" 2>/dev/null | grep -c '\.json$' || true)
  # GStreamer first, while the panel is closed and nothing else reads the camera.
  gst-launch-1.0 -q -e pipewiresrc "target-object=$camera_node" \
    "num-buffers=$((record * 30))" ! videoconvert ! video/x-raw,format=I420 ! \
    x264enc speed-preset=superfast ! qtmux ! filesink "location=$gst" >"$work/gstreamer-$n.log" 2>&1 ||
    true
  xdotool key ctrl+alt+r
  sleep 2
  xdotool key Return
  sleep "$record"
  xdotool key ctrl+alt+r
  for _ in $(seq 1200); do
    [ "$(ls "$clips" 2>/dev/null | grep -c '\.json$' || true)" -gt "$before" ] && break
    sleep 0.05
  done
  # The clip's record is saved once its movie is complete, under the same id.
  movie=$(ls -t "$clips"/*.json 2>/dev/null | head -1 || true)
  movie=${movie%.json}.mov
  [ -f "$movie" ] || { echo "round $n: the program saved no movie" >&2; return; }
  # The loop render of this clip ends, and the panel closes, before the next round starts.
  for _ in $(seq 1200); do
    grep -l '"hasLoopVariant" *: *true' "$clips"/*.json 2>/dev/null | wc -l |
      grep -qx "$((before + 1))" && break
    sleep 0.05
  done
  xdotool key Escape
  sleep 1
  [ -z "${VELMORA_BENCH_KEEP:-}" ] || cp "$movie" "$VELMORA_BENCH_KEEP/velmora-$n.mov"
  [ -z "${VELMORA_BENCH_KEEP:-}" ] || cp "$gst" "$work/gstreamer-$n.log" "$VELMORA_BENCH_KEEP/" 2>/dev/null || true
  local ours theirs
  ours=$(steps "$movie" || echo none none none)
  theirs=$(steps "$gst" || echo none none none)
  echo "$ours $theirs" >>"$work/rounds"
  read -r repeated skipped first <<<"$ours"
  read -r grepeated gskipped _ <<<"$theirs"
  printf 'round %d: per 100 frames, program %s repeated %s skipped (first step %s camera frames); GStreamer %s repeated %s skipped\n' \
    "$n" "$repeated" "$skipped" "$first" "$grepeated" "$gskipped"
}

echo "== $runs rounds of $record s recordings, GStreamer's and then the program's ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
for n in $(seq "$runs"); do
  record_round "$n"
done
[ -f "$work/rounds" ] || exit 1
column_median() {
  local values
  values=$(awk -v c="$1" '$c != "none" { print $c }' "$work/rounds")
  if [ -n "$values" ]; then median <<<"$values"; else echo none; fi
}
echo "median per 100 frames: program $(column_median 1) repeated, $(column_median 2) skipped," \
  "first step $(column_median 3) camera frames; GStreamer $(column_median 4) repeated," \
  "$(column_median 5) skipped"
