#!/usr/bin/env bash
# The camera daemon's cost while it loops a 720p clip to a reading client, next to FFmpeg decoding
# the same clip to BGRA in real time:
#
#   bench/daemon-loop-bench.sh [BUILD_DIR] [SECONDS] [ROUNDS]
#
# Each round runs the daemon (with the test camera in the graph and the loop state set before it
# starts) while a gst-launch-1.0 client reads SECONDS of frames, then
#   ffmpeg -stream_loop -1 -re -i CLIP -f rawvideo -pix_fmt bgra -y /dev/null
# for SECONDS, each under /usr/bin/time. It prints every round and the medians of the CPU seconds
# (user + system), the ratio daemon / ffmpeg and the peak resident memory of each.
#
# Runs inside a private PipeWire session (scripts/with-pipewire.sh) unless VELMORA_IN_SESSION=1.
# Needs ffmpeg with libx264, gst-launch-1.0 with the PipeWire plugin, and a build of the targets
# velmora-cameraext and velmora-testcam.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-perf}" && pwd)
seconds=${2:-30}
rounds=${3:-3}

if [ "${VELMORA_IN_SESSION:-}" != "1" ]; then
  VELMORA_IN_SESSION=1 exec "$root/scripts/with-pipewire.sh" "$0" "$build" "$seconds" "$rounds"
fi

daemon=$(find "$build/Velmora/libexec/velmora/SystemExtensions" -name velmora-cameraext -type f \
  -perm -u+x | head -n 1)
testcam="$build/tools/velmora-testcam"
[ -x "$daemon" ] || { echo "no velmora-cameraext under $build" >&2; exit 1; }
[ -x "$testcam" ] || { echo "no velmora-testcam under $build" >&2; exit 1; }

work=$(mktemp -d /tmp/velmora-loop-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The daemon's App Group container, as the tray program lays it out.
export XDG_DATA_HOME="$work/data"
container="$XDG_DATA_HOME/group-containers/K8D2MX5RQW.com.qelvarn.velmora"
mkdir -p "$container/clips" "$container/.notify"
chmod 700 "$container"
clip_id="B3E4C5D6-0000-4000-8000-00000000BE4C"
clip="$container/clips/$clip_id.mov"

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30" -t 10 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 -f mov "$clip"
cat >"$container/clips/$clip_id.json" <<JSON
{"id":"$clip_id","createdAt":0,"durationSeconds":10,"width":1280,"height":720,"hasLoopVariant":false}
JSON
printf '{"mode":"loop","activeClipId":"%s","appWantsLiveMonitor":false}' "$clip_id" \
  >"$container/state.json"

"$testcam" --name velmora-bench-camera --size 1280x720 >"$work/testcam.log" 2>&1 &
pids+=($!)
sleep 1

node="5E1F0A2B-0001-4000-A000-7B3D9E4F6A02"
frames=$((seconds * 30))

wait_for_node() {
  local deadline=$((SECONDS + 20))
  until pw-dump 2>/dev/null | grep -q "\"node.name\": \"$node\""; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# Prints "cpu_seconds peak_kib" of one daemon run with a client reading $frames frames.
run_daemon() {
  local out="$work/daemon.time" pidfile="$work/daemon.pid" time_pid client_pid
  rm -f "$out" "$pidfile"
  /usr/bin/time -f '%U %S %M' -o "$out" sh -c 'echo $$ >"$0"; exec "$1"' "$pidfile" "$daemon" \
    >"$work/daemon.log" 2>&1 &
  time_pid=$!
  wait_for_node || { echo "the daemon never published its camera" >&2; cat "$work/daemon.log" >&2; exit 1; }
  gst-launch-1.0 -q pipewiresrc "target-object=$node" "num-buffers=$frames" ! \
    video/x-raw,format=BGRA,width=1280,height=720 ! fakesink >"$work/client.log" 2>&1 &
  client_pid=$!
  wait "$client_pid" || { echo "the client failed" >&2; cat "$work/client.log" >&2; }
  kill -TERM "$(cat "$pidfile")"
  wait "$time_pid" || true
  tail -n 1 "$out" | awk '{ printf "%.2f %d\n", $1 + $2, $3 }'
}

run_ffmpeg() {
  local out="$work/ffmpeg.time"
  rm -f "$out"
  /usr/bin/time -f '%U %S %M' -o "$out" timeout -s INT "$seconds" ffmpeg -nostdin -hide_banner \
    -loglevel error -stream_loop -1 -re -i "$clip" -f rawvideo -pix_fmt bgra -y /dev/null || true
  # time writes a line about a non-zero exit status before its figures.
  tail -n 1 "$out" | awk '{ printf "%.2f %d\n", $1 + $2, $3 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/rows"
printf '%-6s %12s %12s %10s %14s %14s\n' round daemon_cpu_s ffmpeg_cpu_s ratio daemon_rss_mb ffmpeg_rss_mb
for ((round = 1; round <= rounds; round++)); do
  read -r dcpu drss < <(run_daemon)
  read -r fcpu frss < <(run_ffmpeg)
  ratio=$(awk -v a="$dcpu" -v b="$fcpu" 'BEGIN { printf "%.3f", a / b }')
  printf '%-6s %12s %12s %10s %14.1f %14.1f\n' "$round" "$dcpu" "$fcpu" "$ratio" \
    "$(awk -v k="$drss" 'BEGIN { print k / 1024 }')" "$(awk -v k="$frss" 'BEGIN { print k / 1024 }')"
  echo "$dcpu $fcpu $ratio $drss $frss" >>"$work/rows"
done
printf '%-6s %12s %12s %10s %14.1f %14.1f\n' median \
  "$(cut -d' ' -f1 "$work/rows" | median)" "$(cut -d' ' -f2 "$work/rows" | median)" \
  "$(cut -d' ' -f3 "$work/rows" | median)" \
  "$(cut -d' ' -f4 "$work/rows" | median | awk '{ print $1 / 1024 }')" \
  "$(cut -d' ' -f5 "$work/rows" | median | awk '{ print $1 / 1024 }')"
