#!/usr/bin/env bash
# The tray program's own costs, under Xvfb with trayer as the tray:
#
#   bench/tray-bench.sh [BUILD_DIR] [ROUNDS] [IDLE_SECONDS]
#
# - click to first frame: xdotool clicks the tray icon; the time until the panel's window renders
#   its first frame (Qt's render-loop log, stamped with the wall clock), ROUNDS times, the panel
#   closed again by a click elsewhere between rounds;
# - idle CPU: the program's CPU time (user + system, /proc) over IDLE_SECONDS with the panel
#   closed and nothing asking for a camera, as a share of one core, with the measure's resolution;
# - resident memory (VmRSS) after the panel has been opened.
# It prints every round and the medians.
#
# The program runs installed into a private home's install root, with onboarding completed, inside
# a private PipeWire session (scripts/with-pipewire.sh) unless VELMORA_IN_SESSION=1, and under
# xvfb-run unless VELMORA_IN_XVFB=1. Needs xvfb-run, trayer, xdotool and a build of `velmora`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-15}
idle=${3:-60}

# shellcheck source=bench/tray-bench-common.sh
. "$root/bench/tray-bench-common.sh"
tray_bench_enter "$0" "$build" "$rounds" "$idle"
tray_bench_setup "$build"
log="$work/velmora.log"
tray_bench_start "$log"
sleep 2

ms_of() { date -d "$1" +%s.%N; }
echo "== click to first frame (ms)"
frames="$work/frames"
: >"$frames"
for round in $(seq "$rounds"); do
  before=$(wc -l <"$log")
  start=$(date +%s.%N)
  xdotool mousemove "$icon_x" "$icon_y" click 1
  first=""
  for _ in $(seq 200); do
    first=$(tail -n +"$((before + 1))" "$log" | grep -m1 'qt.scenegraph.time.renderloop' | cut -d' ' -f1 || true)
    [ -n "$first" ] && break
    sleep 0.01
  done
  if [ -z "$first" ]; then
    echo "round $round: no frame" >&2
    continue
  fi
  ms=$(awk -v a="$(ms_of "$first")" -v b="$start" 'BEGIN { printf "%.1f", (a - b) * 1000 }')
  echo "round $round: $ms"
  echo "$ms" >>"$frames"
  sleep 0.6
  xdotool mousemove 200 600 click 1
  sleep 0.6
done
echo "median: $(median <"$frames") ms"

echo "== resident memory after opening the panel"
xdotool mousemove "$icon_x" "$icon_y" click 1
sleep 2
rss=$(awk '/VmRSS/ { print $2 }' "/proc/$app/status")
echo "VmRSS: $((rss / 1024)) MB"
xdotool mousemove 200 600 click 1
sleep 2

echo "== CPU with the panel closed, no camera demand, over $idle s"
# In clock ticks of the whole process (threads that end meanwhile included); one tick is the
# measure's resolution.
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
a=$(cpu)
sleep "$idle"
b=$(cpu)
echo "CPU: $(awk -v a="$a" -v b="$b" -v t="$ticks" -v s="$idle" 'BEGIN { printf "%.3f", (b - a) * 100 / t / s }') % of one core ($((b - a)) ticks; one tick is $(awk -v t="$ticks" -v s="$idle" 'BEGIN { printf "%.3f", 100 / t / s }') %)"
