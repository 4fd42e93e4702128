#!/usr/bin/env bash
# The camera daemon without a client: the CPU its start-up costs and the work it does while idle.
#
#   bench/daemon-idle-bench.sh [BUILD_DIR] [SECONDS] [ROUNDS]
#
# Each round starts the daemon twice, once with a loop state (a 10 s 720p clip) and once in
# passthrough, waits until its camera is published and one more second, and takes its CPU so far
# as the start-up cost; then, from five seconds after publication, it watches it for SECONDS with
# no client and counts the wake-ups of all its threads (context switches) and the CPU they cost.
# Prints every round and the medians.
#
# Runs inside a private PipeWire session (scripts/with-pipewire.sh) unless VELMORA_IN_SESSION=1.
# Needs ffmpeg with libx264 and a build of the targets velmora-cameraext and velmora-testcam.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-perf}" && pwd)
seconds=${2:-10}
rounds=${3:-3}

if [ "${VELMORA_IN_SESSION:-}" != "1" ]; then
  VELMORA_IN_SESSION=1 exec "$root/scripts/with-pipewire.sh" "$0" "$build" "$seconds" "$rounds"
fi
. "$root/bench/daemon-bench-common.sh"
bench_setup "$root" "$build"

clip_id="B3E4C5D6-0000-4000-8000-00000000BE4C"
make_clip "$clip_id" ultrafast >/dev/null
start_testcam velmora-bench-camera

# Prints "startup_cpu_s idle_wakeups_per_s idle_cpu_ms_per_s peak_kib" for one daemon run.
run_daemon() {
  local cpu0 wake0 cpu1 wake1
  start_daemon
  sleep 1
  echo "$(cpu_seconds "$daemon_pid")" >"$work/startup"
  # Past the first source switch (a camera that never gets clean is waited for 4 s).
  sleep 4
  cpu0=$(cpu_seconds "$daemon_pid")
  wake0=$(wakeups "$daemon_pid")
  sleep "$seconds"
  cpu1=$(cpu_seconds "$daemon_pid")
  wake1=$(wakeups "$daemon_pid")
  stop_daemon >"$work/stop.out"  # here, not in a subshell: it waits for the daemon
  read -r _ peak <"$work/stop.out"
  awk -v c0="$cpu0" -v c1="$cpu1" -v w0="$wake0" -v w1="$wake1" -v s="$seconds" -v p="$peak" \
    -v st="$(cat "$work/startup")" \
    'BEGIN { printf "%.3f %.1f %.2f %d\n", st, (w1 - w0) / s, (c1 - c0) * 1000 / s, p }'
}

: >"$work/rows"
printf '%-6s %-12s %14s %12s %14s %12s\n' round state startup_cpu_s wakeups_s idle_cpu_ms_s rss_mb
for ((round = 1; round <= rounds; round++)); do
  for state in loop passthrough; do
    write_state "$state" "$clip_id"
    read -r startup wake idle peak < <(run_daemon)
    printf '%-6s %-12s %14s %12s %14s %12.1f\n' "$round" "$state" "$startup" "$wake" "$idle" \
      "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
    echo "$state $startup $wake $idle $peak" >>"$work/rows"
  done
done
for state in loop passthrough; do
  grep "^$state " "$work/rows" | cut -d' ' -f2- >"$work/$state.rows"
  printf '%-6s %-12s %14s %12s %14s %12.1f\n' median "$state" \
    "$(cut -d' ' -f1 "$work/$state.rows" | median)" "$(cut -d' ' -f2 "$work/$state.rows" | median)" \
    "$(cut -d' ' -f3 "$work/$state.rows" | median)" \
    "$(cut -d' ' -f4 "$work/$state.rows" | median | awk '{ print $1 / 1024 }')"
done
