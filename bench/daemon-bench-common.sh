# Helpers the camera daemon's benchmark scripts share; sourced, never run. Each script calls
# bench_setup ROOT BUILD first, inside a private PipeWire session.

# The daemon, the test camera, a scratch folder removed at exit, and the daemon's App Group
# container laid out as the tray program lays it out.
bench_setup() {
  bench_root=$1
  bench_build=$2
  daemon=$(find "$bench_build/Velmora/libexec/velmora/SystemExtensions" -name velmora-cameraext \
    -type f -perm -u+x | head -n 1)
  testcam="$bench_build/tools/velmora-testcam"
  [ -x "$daemon" ] || { echo "no velmora-cameraext under $bench_build" >&2; exit 1; }
  [ -x "$testcam" ] || { echo "no velmora-testcam under $bench_build" >&2; exit 1; }
  work=$(mktemp -d /tmp/velmora-bench-XXXXXX)
  pids=()
  trap bench_cleanup EXIT
  export XDG_DATA_HOME="$work/data"
  container="$XDG_DATA_HOME/group-containers/K8D2MX5RQW.com.qelvarn.velmora"
  mkdir -p "$container/clips" "$container/.notify"
  chmod 700 "$container"
  node="5E1F0A2B-0001-4000-A000-7B3D9E4F6A02"
}

bench_cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

# make_clip ID PRESET: a 10 s 720p H.264 clip of the test pattern, encoded with that x264 preset
# ("ultrafast" as the tray program writes loop variants, "medium" for an ordinary movie) and tagged
# BT.709 at video levels as the tray program tags every movie it writes, with its clip record.
# Prints the movie's path.
make_clip() {
  local id=$1 preset=$2 clip="$container/clips/$1.mov"
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=30" -t 10 \
    -c:v libx264 -preset "$preset" -pix_fmt yuv420p -g 60 -colorspace bt709 \
    -color_primaries bt709 -color_trc bt709 -color_range tv -f mov "$clip"
  cat >"$container/clips/$id.json" <<JSON
{"id":"$id","createdAt":0,"durationSeconds":10,"width":1280,"height":720,"hasLoopVariant":false}
JSON
  echo "$clip"
}

# write_state loop CLIP_ID | write_state passthrough
write_state() {
  if [ "$1" = loop ]; then
    printf '{"mode":"loop","activeClipId":"%s","appWantsLiveMonitor":false}' "$2"
  else
    printf '{"mode":"passthrough","appWantsLiveMonitor":false}'
  fi >"$container/state.json"
}

# start_testcam NAME [ARG...]: a test camera in the graph until the script ends.
start_testcam() {
  local name=$1
  shift
  "$testcam" --name "$name" --size 1280x720 "$@" >"$work/testcam-$name.log" 2>&1 &
  pids+=($!)
  wait_for_node "$name" || { echo "the test camera never appeared" >&2; exit 1; }
}

wait_for_node() {
  local deadline=$((SECONDS + 20))
  until pw-dump 2>/dev/null | grep -q "\"node.name\": \"$1\""; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# Starts the daemon under /usr/bin/time (figures into $work/daemon.time: user, system, peak KiB);
# sets daemon_pid (the daemon itself) and daemon_time_pid, and waits for its camera.
start_daemon() {
  rm -f "$work/daemon.time" "$work/daemon.pid"
  /usr/bin/time -f '%U %S %M' -o "$work/daemon.time" sh -c 'echo $$ >"$0"; exec "$1"' \
    "$work/daemon.pid" "$daemon" >"$work/daemon.log" 2>&1 &
  daemon_time_pid=$!
  until [ -s "$work/daemon.pid" ]; do sleep 0.01; done
  daemon_pid=$(cat "$work/daemon.pid")
  wait_for_node "$node" || { echo "the daemon never published its camera" >&2; cat "$work/daemon.log" >&2; exit 1; }
}

# Stops the daemon; prints "cpu_seconds peak_kib" of its whole run.
stop_daemon() {
  kill -TERM "$daemon_pid"
  wait "$daemon_time_pid" || true
  tail -n 1 "$work/daemon.time" | awk '{ printf "%.2f %d\n", $1 + $2, $3 }'
}

# CPU seconds (user + system) a running process has used so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.3f\n", ($12 + $13) / hz }' \
    "/proc/$1/stat"
}

# Context switches of all of a running process's threads so far: each is one wake-up.
wakeups() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# run_timed SECONDS CMD...: CMD under /usr/bin/time, ended by SIGINT after SECONDS; prints
# "cpu_seconds peak_kib".
run_timed() {
  local seconds=$1 out="$work/peer.time"
  shift
  rm -f "$out"
  /usr/bin/time -f '%U %S %M' -o "$out" timeout -s INT "$seconds" "$@" >"$work/peer.log" 2>&1 || true
  # time writes a line about a non-zero exit status before its figures.
  tail -n 1 "$out" | awk '{ printf "%.2f %d\n", $1 + $2, $3 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The table of a daemon-against-peer benchmark: pair_header PEER, then pair_row ROUND DAEMON_CPU
# DAEMON_KIB PEER_CPU PEER_KIB for each round, then pair_medians.
pair_header() {
  : >"$work/rows"
  printf '%-6s %12s %12s %10s %14s %14s\n' round daemon_cpu_s "$1_cpu_s" ratio daemon_rss_mb \
    "$1_rss_mb"
}

pair_row() {
  local ratio
  ratio=$(awk -v a="$2" -v b="$4" 'BEGIN { printf "%.3f", a / b }')
  printf '%-6s %12s %12s %10s %14.1f %14.1f\n' "$1" "$2" "$4" "$ratio" \
    "$(awk -v k="$3" 'BEGIN { print k / 1024 }')" "$(awk -v k="$5" 'BEGIN { print k / 1024 }')"
  echo "$2 $4 $ratio $3 $5" >>"$work/rows"
}

pair_medians() {
  printf '%-6s %12s %12s %10s %14.1f %14.1f\n' median \
    "$(cut -d' ' -f1 "$work/rows" | median)" "$(cut -d' ' -f2 "$work/rows" | median)" \
    "$(cut -d' ' -f3 "$work/rows" | median)" \
    "$(cut -d' ' -f4 "$work/rows" | median | awk '{ print $1 / 1024 }')" \
    "$(cut -d' ' -f5 "$work/rows" | median | awk '{ print $1 / 1024 }')"
}

# Side-by-side figures of several runs in the same rounds: record NAME CPU_S PEAK_KIB after each
# run, then ratio_row LABEL NAME PEER for each comparison, which prints the medians of NAME's and
# PEER's CPU seconds and of their per-round ratio.
record() {
  echo "$2 $3" >>"$work/measure-$1"
}

ratio_header() {
  printf '%-44s %10s %10s %8s %10s %10s\n' comparison cpu_s peer_cpu_s ratio rss_mb peer_rss_mb
}

ratio_row() {
  local label=$1 a="$work/measure-$2" b="$work/measure-$3"
  printf '%-44s %10s %10s %8s %10.1f %10.1f\n' "$label" \
    "$(cut -d' ' -f1 "$a" | median)" "$(cut -d' ' -f1 "$b" | median)" \
    "$(paste -d' ' "$a" "$b" | awk '{ printf "%.3f\n", $1 / $3 }' | median)" \
    "$(cut -d' ' -f2 "$a" | median | awk '{ print $1 / 1024 }')" \
    "$(cut -d' ' -f2 "$b" | median | awk '{ print $1 / 1024 }')"
}
