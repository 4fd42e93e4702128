#!/usr/bin/env bash
# The camera daemon's start-up cost: the CPU seconds (user + system) it has used at the moment its
# camera node shows in the PipeWire registry, in loop and in passthrough:
#
#   bench/daemon-startup-bench.sh [BUILD_DIR] [ROUNDS] [OTHER_BUILD_DIR]
#
# Each round starts the daemon with the state set before it starts (loop of a 10 s ultrafast 720p
# clip, then passthrough of a 720p BGRx test camera), watches the registry with pw-mon and reads
# /proc/PID/stat as soon as the node is announced. In the same rounds it times the daemon pointed
# at a PipeWire remote that does not exist, which loads its libraries and exits: the floor that
# the dynamic loader sets before the daemon runs a line of its own. With OTHER_BUILD_DIR (an older build, say) that
# build's daemon runs in the same rounds, and the medians print side by side.
#
# Runs inside a private PipeWire session (scripts/with-pipewire.sh) unless VELMORA_IN_SESSION=1.
# Needs ffmpeg with libx264, pw-mon, and a build of the targets velmora-cameraext and
# velmora-testcam.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-perf}" && pwd)
rounds=${2:-5}
other=${3:+$(cd "$3" && pwd)}

if [ "${VELMORA_IN_SESSION:-}" != "1" ]; then
  VELMORA_IN_SESSION=1 exec "$root/scripts/with-pipewire.sh" "$0" "$build" "$rounds" ${other:+"$other"}
fi
. "$root/bench/daemon-bench-common.sh"
bench_setup "$root" "$build"

find_daemon() {
  find "$1/Velmora/libexec/velmora/SystemExtensions" -name velmora-cameraext -type f -perm -u+x |
    head -n 1
}

clip_id="B3E4C5D6-0000-4000-8000-00000000BE4C"
make_clip "$clip_id" ultrafast >/dev/null
start_testcam velmora-bench-camera

# Prints the CPU seconds DAEMON has used when its node is announced, then stops it.
startup_cpu() {
  local daemon=$1 monitor pid cpu
  mkfifo "$work/registry"
  stdbuf -oL pw-mon -N >"$work/registry" 2>/dev/null &
  monitor=$!
  exec 3<"$work/registry"
  # pw-mon lists what the graph holds first; the daemon starts once that listing is read.
  read -r -t 20 -u 3 _ || { echo "pw-mon printed nothing" >&2; exit 1; }
  while read -r -t 0.2 -u 3 _; do :; done
  "$daemon" >"$work/daemon.log" 2>&1 &
  pid=$!
  while read -r -t 20 -u 3 line; do
    if [[ $line == *"node.name = \"$node\""* ]]; then
      cpu=$(cpu_seconds "$pid")
      break
    fi
  done
  kill -TERM "$pid" "$monitor" 2>/dev/null || true
  wait "$pid" "$monitor" 2>/dev/null || true
  exec 3<&-
  rm -f "$work/registry"
  [ -n "${cpu:-}" ] || { echo "the daemon never published its camera" >&2; cat "$work/daemon.log" >&2; exit 1; }
  echo "$cpu"
}

# run NAME DAEMON MODE: one start-up, recorded under NAME.
run() {
  if [ "$3" = loop ]; then write_state loop "$clip_id"; else write_state passthrough; fi
  local cpu
  cpu=$(startup_cpu "$2")
  echo "$cpu 0" >>"$work/measure-$1"
  printf ' %s=%s' "$1" "$cpu"
}

# The CPU seconds of a run that stops at the first connection to PipeWire.
floor_cpu() {
  PIPEWIRE_REMOTE=velmora-bench-no-such-remote /usr/bin/time -f '%U %S' -o "$work/floor.time" \
    "$1" >/dev/null 2>&1 || true
  tail -n 1 "$work/floor.time" | awk '{ printf "%.2f\n", $1 + $2 }'
}

this=$(find_daemon "$build")
that=${other:+$(find_daemon "$other")}
for ((round = 1; round <= rounds; round++)); do
  printf 'round %d:' "$round"
  for mode in loop passthrough; do
    run "$mode" "$this" "$mode"
    [ -z "$that" ] || run "other-$mode" "$that" "$mode"
  done
  cpu=$(floor_cpu "$this")
  echo "$cpu 0" >>"$work/measure-floor"
  printf ' floor=%s' "$cpu"
  echo
done

printf '%-12s %14s %14s\n' mode cpu_s other_cpu_s
for mode in loop passthrough; do
  printf '%-12s %14s %14s\n' "$mode" "$(cut -d' ' -f1 "$work/measure-$mode" | median)" \
    "$([ -z "$that" ] || cut -d' ' -f1 "$work/measure-other-$mode" | median)"
done
printf '%-12s %14s\n' floor "$(median <"$work/measure-floor")"
