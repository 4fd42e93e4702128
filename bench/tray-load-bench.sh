#!/usr/bin/env bash
# The tray program's load on the machine, measured on the real program under Xvfb with trayer as
# the tray and the test camera as the user's camera (1280×720 YUY2, the format a webcam sends; 
# VELMORA_BENCH_CAMERA_FORMAT=bgra|bgrx|yuy2 picks another), set up as a user has it: the first
# start goes through the first run by clicks and installs the camera daemon, so home shows both
# previews, the camera and what viewers see:
#
#   bench/tray-load-bench.sh [BUILD_DIR] [IDLE_SECONDS] [RECORD_SECONDS]
#
# - idle: with the panel closed and nothing asking for a camera, the main thread's wake-ups
#   (voluntary and involuntary context switches of the program's first thread) per second, every
#   thread's wake-ups, and the program's CPU time as a share of one core, over IDLE_SECONDS;
# - the panel: click on the icon to the panel's first frame, for the first click of the run and
#   the median of the later ones; resident memory (VmRSS), wake-ups and CPU with the panel open
#   on home;
# - recordings: two recordings of RECORD_SECONDS (the record hot key Control-Alt-R opens the record
#   screen, Return starts, the hot key stops); for each, the time from the stop to the clip's
#   record being saved (the movie finished; home lists it as processing) and to the clip being
#   listed (its record saved with its loop variant), the peak resident memory from the stop until
#   then (VmHWM, reset at the stop) and the resident memory 10 s after it was listed; and, for the
#   first, the program's CPU while it records against a GStreamer pipeline that records the same
#   camera for as long (pipewiresrc ! videoconvert ! x264enc speed-preset=superfast ! fakesink),
#   as the ratio of the two;
# - the library: 100 clips, the panel opened on the library route (Control-Alt-M opens the menu,
#   the route is stored as the screen to return to is not: it is reached by the panel's library
#   button when VELMORA_LIBRARY_CLICK="X Y" names its place, else skipped; "X Y,X Y" clicks
#   several places in turn); resident memory and CPU over IDLE_SECONDS with nothing hovered. On
#   this bench's screen, 1280×800, home's library button is at VELMORA_LIBRARY_CLICK="1232 432";
#   VELMORA_BENCH_SHOT=FILE.png keeps a picture of the screen to check that the click found it.
#
# Runs inside a private PipeWire session (scripts/with-pipewire.sh) unless VELMORA_IN_SESSION=1,
# and under xvfb-run unless VELMORA_IN_XVFB=1. Needs xvfb-run, trayer, xdotool, ffmpeg,
# gst-launch-1.0 (with the pipewire and x264 plugins) and a build of `velmora`,
# `velmora-cameraext` and `velmora-testcam`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
idle=${2:-10}
record=${3:-10}

# shellcheck source=bench/tray-bench-common.sh
. "$root/bench/tray-bench-common.sh"
tray_bench_enter "$0" "$build" "$idle" "$record"
[ -x "$build/tools/velmora-testcam" ] || { echo "no velmora-testcam under $build" >&2; exit 1; }
tray_bench_setup "$build"
clips="$container/clips"
camera_node=velmora-test-camera
"$build/tools/velmora-testcam" --name "$camera_node" --size 1280x720 \
  --format "${VELMORA_BENCH_CAMERA_FORMAT:-yuy2}" >"$work/testcam.log" 2>&1 &
pids+=($!)
sleep 1

now() { date +%s.%N; }
ms_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
status_kb() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$app/status"; }

log="$work/velmora.log"
start_program() {
  tray_bench_start "$log"
  sleep 3
}
stop_program() {
  kill -TERM "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

# click_to_frame: clicks the icon and prints the milliseconds to the panel's next frame.
click_to_frame() {
  local before start first=""
  before=$(wc -l <"$log")
  start=$(now)
  xdotool mousemove "$icon_x" "$icon_y" click 1
  for _ in $(seq 400); do
    first=$(tail -n +"$((before + 1))" "$log" | grep -m1 'qt.scenegraph.time.renderloop' | cut -d' ' -f1 || true)
    [ -n "$first" ] && break
    sleep 0.01
  done
  [ -n "$first" ] || { echo "none"; return; }
  awk -v a="$(date -d "$first" +%s.%N)" -v b="$start" 'BEGIN { printf "%.0f", (a - b) * 1000 }'
}
close_panel() { xdotool mousemove 200 600 click 1; sleep 0.8; }

# The panel window (the program's only one 400 wide) as "X Y", or nothing while it is not shown.
panel_origin() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    # shellcheck disable=SC2153
    [ "$WIDTH" = 400 ] && { echo "$X $Y"; return; }
  done
}
click_in_panel() {
  local origin
  origin=$(panel_origin)
  [ -n "$origin" ] || return 1
  set -- $origin "$1" "$2"
  xdotool mousemove $(($1 + $3)) $(($2 + $4)) click 1
}
onboarded() { grep -q '"didCompleteOnboarding": *true' "$XDG_CONFIG_HOME/velmora/com.qelvarn.velmora.json" 2>/dev/null; }
virtual_camera_published() { pw-dump 2>/dev/null | grep -q '"node.name": "5E1F0A2B-0001-4000-A000-7B3D9E4F6A02"'; }
# install_daemon: the first run, by clicks, as a user goes through it: the panel opens on the
# welcome by itself; its footer button (32 in from the panel's bottom right corner) leads past it
# and the camera step to the install step, whose button (under the card's text) installs the
# camera daemon; once the virtual camera is published the footer's "Get started" ends the run.
footer_x=$((400 - 32 - 65))
footer_y=$((620 - 32 - 19))
install_daemon() {
  for _ in $(seq 100); do [ -n "$(panel_origin)" ] && break; sleep 0.1; done
  click_in_panel "$footer_x" "$footer_y" || { echo "the first run never opened the panel" >&2; exit 1; }
  sleep 0.6
  click_in_panel "$footer_x" "$footer_y"
  sleep 0.6
  click_in_panel 200 363
  for _ in $(seq 200); do virtual_camera_published && break; sleep 0.1; done
  virtual_camera_published || { echo "the camera daemon was never installed" >&2; exit 1; }
  for _ in $(seq 5); do
    onboarded && break
    sleep 2.5
    click_in_panel "$footer_x" "$footer_y" || true
    sleep 1
  done
  onboarded || { echo "the first run never ended" >&2; exit 1; }
  close_panel
}

# idle_figures SECONDS: main-thread wake-ups/s, all threads' wake-ups/s, CPU % of one core.
switches() {
  awk '/ctxt_switches/ { s += $2 } END { print s }' "/proc/$app/task/$1/status" 2>/dev/null || echo 0
}
all_switches() {
  local total=0 t
  for t in /proc/"$app"/task/*; do total=$((total + $(switches "${t##*/}"))); done
  echo "$total"
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
# thread_ticks SECONDS: each thread's CPU ticks over SECONDS (those that used any), busiest first.
thread_ticks() {
  declare -A t0
  local t id d
  for t in /proc/"$app"/task/*; do t0[${t##*/}]=$(awk '{ print $14 + $15 }' "$t/stat" 2>/dev/null || echo 0); done
  sleep "$1"
  for t in /proc/"$app"/task/*; do
    id=${t##*/}
    d=$(($(awk '{ print $14 + $15 }' "$t/stat" 2>/dev/null || echo 0) - ${t0[$id]:-0}))
    if [ "$d" -gt 0 ]; then echo "   $d $(cat "$t/comm" 2>/dev/null) ($id)"; fi
  done | sort -rn
}
idle_figures() {
  local seconds=$1 m0 a0 c0 m1 a1 c1
  m0=$(switches "$app"); a0=$(all_switches); c0=$(cpu_ticks)
  sleep "$seconds"
  m1=$(switches "$app"); a1=$(all_switches); c1=$(cpu_ticks)
  awk -v m=$((m1 - m0)) -v a=$((a1 - a0)) -v c=$((c1 - c0)) -v s="$seconds" -v t="$(getconf CLK_TCK)" \
    'BEGIN { printf "main thread %.1f wake-ups/s, all threads %.1f/s, CPU %.2f %% of a core (one tick = %.2f %%)\n", m / s, a / s, c * 100 / t / s, 100 / t / s }'
}

# record_once LABEL: records RECORD_SECONDS with the hot key, then waits for the clip's listing.
record_once() {
  local label=$1 listed="" saved="" stop peak
  local before
  before=$(ls "$clips" 2>/dev/null | grep -c '\.json$' || true)
  # The hot key opens the record screen; Return starts the recording there.
  xdotool key ctrl+alt+r
  sleep 2
  xdotool key Return
  local c0 c1
  c0=$(cpu_ticks)
  sleep "$record"
  c1=$(cpu_ticks)
  recording=$(status_kb VmRSS)
  echo 5 >"/proc/$app/clear_refs"
  stop=$(now)
  xdotool key ctrl+alt+r
  for _ in $(seq 1200); do
    if [ -z "$saved" ] && [ "$(ls "$clips" 2>/dev/null | grep -c '\.json$' || true)" -gt "$before" ]; then
      saved=$(ms_since "$stop")
    fi
    if grep -l '"hasLoopVariant" *: *true' "$clips"/*.json 2>/dev/null | wc -l | grep -qx "$((before + 1))"; then
      listed=$(ms_since "$stop")
      break
    fi
    sleep 0.02
  done
  peak=$(status_kb VmHWM)
  sleep 10
  echo "$label: resident while recording $(mib "$recording") MiB; stop to saved ${saved:-never} ms, to listed with its loop ${listed:-never} ms;" \
    "peak from the stop to the listing $(mib "$peak") MiB;" \
    "resident 10 s later $(mib "$(status_kb VmRSS)") MiB"
  [ "$label" = "first recording of the run" ] || return 0
  local program pipeline
  program=$(awk -v c=$((c1 - c0)) -v s="$record" -v t="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", c * 100 / t / s }')
  pipeline=$(pipeline_cpu)
  echo "$label: CPU while recording $program % of a core; the pipeline $pipeline %;" \
    "ratio $(awk -v a="$program" -v b="$pipeline" 'BEGIN { printf "%.2f", a / b }')"
}

# pipeline_cpu: the CPU (% of a core) of GStreamer recording the camera to H.264 for
# RECORD_SECONDS, what a recording costs at the least.
pipeline_cpu() {
  /usr/bin/time -f '%e %U %S' -o "$work/pipeline.time" gst-launch-1.0 -q pipewiresrc \
    "target-object=$camera_node" "num-buffers=$((record * 30))" ! videoconvert ! \
    x264enc speed-preset=superfast ! fakesink >/dev/null 2>&1 || true
  # The last line: time puts a note of a non-zero exit before it.
  tail -n 1 "$work/pipeline.time" | awk '{ printf "%.1f", ($2 + $3) * 100 / $1 }'
}

# The first run installs the daemon; the program then starts as every later day.
rm -f "$XDG_CONFIG_HOME/velmora/com.qelvarn.velmora.json"
start_program
install_daemon
stop_program
start_program
# Started on its own by the program, the daemon outlives it: stopped with the rest at the end.
daemon_pid=$(pgrep -f "^$XDG_DATA_HOME/velmora/SystemExtensions/.*/velmora-cameraext" | head -n 1 || true)
[ -n "$daemon_pid" ] || { echo "the camera daemon does not run" >&2; exit 1; }
pids+=("$daemon_pid")
echo "camera daemon installed and running (process $daemon_pid)"
echo "== idle, panel closed, camera present, no demand ($idle s)"
idle_figures "$idle"
echo "   threads (wake-ups over 2 s):"
declare -A w0
for t in /proc/"$app"/task/*; do w0[${t##*/}]=$(switches "${t##*/}"); done
sleep 2
for t in /proc/"$app"/task/*; do
  id=${t##*/}
  d=$(($(switches "$id") - ${w0[$id]:-0}))
  [ "$d" -gt 2 ] && echo "   $(cat "$t/comm") ($id): $d"
done
echo "   resident $(mib "$(status_kb VmRSS)") MiB"

echo "== panel"
first=$(click_to_frame)
sleep 2
echo "resident with the panel open on home: $(mib "$(status_kb VmRSS)") MiB"
# VELMORA_BENCH_SMAPS=FILE keeps the program's memory map then, to see where it goes.
[ -z "${VELMORA_BENCH_SMAPS:-}" ] || cp "/proc/$app/smaps" "$VELMORA_BENCH_SMAPS"
echo "panel open on home ($idle s): $(idle_figures "$idle")"
echo "   CPU ticks by thread over $idle s:"
thread_ticks "$idle"
# VELMORA_BENCH_PERF_HOME=FILE records where home's time goes (perf record, call graphs).
[ -z "${VELMORA_BENCH_PERF_HOME:-}" ] ||
  perf record -q -F 499 -g -p "$app" -o "$VELMORA_BENCH_PERF_HOME" -- sleep "$idle" >/dev/null 2>&1 || true
close_panel
: >"$work/later"
for _ in $(seq 5); do
  ms=$(click_to_frame)
  [ "$ms" != none ] && echo "$ms" >>"$work/later"
  sleep 0.6
  close_panel
done
echo "click to first frame: first ${first} ms, later median $(median <"$work/later") ms ($(tr '\n' ' ' <"$work/later"))"

echo "== recordings of $record s (ping-pong)"
record_once "first recording of the run"
record_once "second recording"
echo "   resident after both $(mib "$(status_kb VmRSS)") MiB"
stop_program

echo "== library with 100 clips"
one=$(ls "$clips"/*.json | head -n 1)
one_id=$(basename "$one" .json)
for i in $(seq 1 98); do
  id=$(printf 'B0000000-0000-4000-8000-%012d' "$i")
  # Linked, not copied: the library only reads them.
  ln "$clips/$one_id.mov" "$clips/$id.mov"
  ln "$clips/${one_id}_loop.mov" "$clips/${id}_loop.mov" 2>/dev/null || true
  sed "s/$one_id/$id/g" "$one" >"$clips/$id.json"
done
echo "clips: $(ls "$clips"/*.json | wc -l)"
start_program
if [ -n "${VELMORA_LIBRARY_CLICK:-}" ]; then
  click_to_frame >/dev/null
  sleep 1
  # Several places, separated by commas, are clicked in turn.
  IFS=, read -ra places <<<"$VELMORA_LIBRARY_CLICK"
  for place in "${places[@]}"; do
    # shellcheck disable=SC2086
    xdotool mousemove $place click 1
    sleep 1.5
  done
  sleep 1.5
  xdotool mousemove 5 790
  sleep 2
  [ -z "${VELMORA_BENCH_SHOT:-}" ] ||
    ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$VELMORA_BENCH_SHOT" || true
  echo "library open, nothing hovered: resident $(mib "$(status_kb VmRSS)") MiB"
  idle_figures "$idle"
  echo "   CPU ticks by thread over $idle s:"
  thread_ticks "$idle"
  # VELMORA_BENCH_PERF=FILE records where that time goes (perf record, call graphs).
  [ -z "${VELMORA_BENCH_PERF:-}" ] ||
    perf record -q -F 499 -g -p "$app" -o "$VELMORA_BENCH_PERF" -- sleep "$idle" >/dev/null 2>&1 || true
else
  echo "VELMORA_LIBRARY_CLICK unset: the library screen is not measured"
fi
