#!/usr/bin/env bash
# The tray program's resident memory with the panel open on home and its CPU on the library
# screen with 100 clips and nothing hovered, measured on the real program under Xvfb with trayer
# as the tray and the test camera as the user's camera, side by side with a peer build:
#
#   bench/tray-library-bench.sh [BUILD_DIR] [SECONDS] [ROUNDS] [PEER_BUILD_DIR]
#
# Each round starts the program afresh once per build (the builds alternate, the first one
# changing from round to round). With an empty library it opens the panel on home and notes the
# resident memory (VmRSS) and the CPU over SECONDS; then it starts the program again with 100
# clips (one 10 s 1280×720 movie made by ffmpeg, linked under 100 ids, each with its loop
# variant), opens the panel, clicks home's library button (at 1232 432 on this bench's 1280×800
# screen), moves the pointer away and notes the resident memory, the CPU over SECONDS as a share
# of one core and which threads used it, with their wake-ups. VELMORA_BENCH_SMAPS=FILE keeps the
# memory map on home, VELMORA_BENCH_SHOT=FILE.png a picture of the library's screen and
# VELMORA_BENCH_PERF=FILE a perf profile of the library's seconds. It prints every round, the
# medians per build and the load average before and after.
#
# A build directory needs Velmora/bin/velmora (with Velmora/libexec and Velmora/share beside it)
# and tools/velmora-testcam. Each run of the program goes inside its own private PipeWire session
# (scripts/with-pipewire.sh) and Xvfb. Needs xvfb-run, trayer, xdotool and ffmpeg.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# One run of the program: prints "home_rss_kib home_cpu lib_rss_kib lib_cpu" and the threads.
if [ "${VELMORA_LIBRARY_ONE:-}" = "1" ]; then
  build=$1
  seconds=$2
  # shellcheck source=bench/tray-bench-common.sh
  . "$root/bench/tray-bench-common.sh"
  tray_bench_enter "$0" "$build" "$seconds"
  tray_bench_setup "$build"
  clips="$container/clips"
  "$build/tools/velmora-testcam" --size 1280x720 >"$work/testcam.log" 2>&1 &
  pids+=($!)
  sleep 1
  rss() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$app/status"; }
  ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
  cpu_over() {
    local a b
    a=$(ticks)
    sleep "$1"
    b=$(ticks)
    awk -v a="$a" -v b="$b" -v t="$(getconf CLK_TCK)" -v s="$1" 'BEGIN { printf "%.2f", (b - a) * 100 / t / s }'
  }
  # Home as a new user sees it: an empty library.
  tray_bench_start "$work/velmora.log"
  sleep 3
  xdotool mousemove "$icon_x" "$icon_y" click 1
  sleep 3
  home_rss=$(rss)
  # VELMORA_BENCH_SMAPS=FILE keeps the program's memory map on home, to see where it goes.
  [ -z "${VELMORA_BENCH_SMAPS:-}" ] || cp "/proc/$app/smaps" "$VELMORA_BENCH_SMAPS"
  home_cpu=$(cpu_over "$seconds")
  kill -TERM "$app"
  wait "$app" 2>/dev/null || true
  mkdir -p "$clips"
  for i in $(seq 1 100); do
    id=$(printf 'B0000000-0000-4000-8000-%012d' "$i")
    ln "$VELMORA_LIBRARY_MOVIE" "$clips/$id.mov"
    ln "$VELMORA_LIBRARY_MOVIE" "$clips/${id}_loop.mov"
    printf '{\n  "id" : "%s",\n  "createdAt" : %d,\n  "durationSeconds" : 10,\n  "width" : 1280,\n  "height" : 720,\n  "hasLoopVariant" : true,\n  "loopStyle" : "pingpong",\n  "loopDurationSeconds" : 20\n}\n' \
      "$id" "$((800000000 + i))" >"$clips/$id.json"
  done
  tray_bench_start "$work/velmora.log"
  sleep 3
  xdotool mousemove "$icon_x" "$icon_y" click 1
  sleep 2
  xdotool mousemove 1232 432 click 1
  sleep 3
  xdotool mousemove 5 790
  sleep 3
  lib_rss=$(rss)
  # Each thread's CPU ticks and wake-ups (context switches) over the same seconds.
  thread_use() { awk '/ctxt_switches/ { s += $2 } END { print s }' "$1/status" 2>/dev/null || echo 0; }
  declare -A t0 w0
  for t in /proc/"$app"/task/*; do
    t0[${t##*/}]=$(awk '{ print $14 + $15 }' "$t/stat")
    w0[${t##*/}]=$(thread_use "$t")
  done
  lib_cpu=$(cpu_over "$seconds")
  threads=""
  for t in /proc/"$app"/task/*; do
    id=${t##*/}
    d=$(($(awk '{ print $14 + $15 }' "$t/stat" 2>/dev/null || echo 0) - ${t0[$id]:-0}))
    w=$(($(thread_use "$t") - ${w0[$id]:-0}))
    [ "$d" -gt 0 ] || [ "$w" -gt "$seconds" ] &&
      threads+=" $(cat "$t/comm" 2>/dev/null | tr ' ' _)($id)=${d}t/$((w / seconds))w"
  done
  # VELMORA_BENCH_PERF=FILE records where the library's time goes (perf record, call graphs).
  [ -z "${VELMORA_BENCH_PERF:-}" ] ||
    perf record -q -F 999 -g -p "$app" -o "$VELMORA_BENCH_PERF" -- sleep "$seconds" >/dev/null 2>&1 || true
  [ -z "${VELMORA_BENCH_SHOT:-}" ] ||
    ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$VELMORA_BENCH_SHOT" || true
  echo "RESULT $home_rss $home_cpu $lib_rss $lib_cpu"
  echo "THREADS$threads"
  exit 0
fi

build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-10}
rounds=${3:-3}
peer=${4:+$(cd "$4" && pwd)}
builds=("$build")
[ -z "$peer" ] || builds+=("$peer")

scratch=$(mktemp -d /tmp/velmora-library-bench-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
movie="$scratch/clip.mov"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30 -t 10 -c:v libx264 \
  -pix_fmt yuv420p -g 30 "$movie"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  order=("${builds[@]}")
  if [ $((round % 2)) -eq 0 ] && [ "${#builds[@]}" -eq 2 ]; then order=("${builds[1]}" "${builds[0]}"); fi
  for b in "${order[@]}"; do
    out=$(VELMORA_LIBRARY_ONE=1 VELMORA_LIBRARY_MOVIE="$movie" "$0" "$b" "$seconds" 2>&1 | grep -E '^(RESULT|THREADS)' || true)
    result=$(grep '^RESULT' <<<"$out" | cut -d' ' -f2- || true)
    [ -n "$result" ] || { echo "round $round $b: no result" >&2; continue; }
    echo "$result" >>"$scratch/$(echo "$b" | md5sum | cut -c1-8)"
    read -r hr hc lr lc <<<"$result"
    echo "round $round $b: home $((hr / 1024)) MiB ($(awk -v k="$hr" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }') MB), CPU $hc %; library $((lr / 1024)) MiB, CPU $lc % (load $(cut -d' ' -f1 /proc/loadavg))"
    echo "   threads (CPU ticks / wake-ups a second):$(grep '^THREADS' <<<"$out" | cut -c8-)"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for b in "${builds[@]}"; do
  f="$scratch/$(echo "$b" | md5sum | cut -c1-8)"
  [ -f "$f" ] || continue
  hr=$(cut -d' ' -f1 "$f" | median)
  echo "median $b: home $(awk -v k="$hr" 'BEGIN { printf "%.1f MiB = %.1f MB", k / 1024, k * 1024 / 1e6 }'), CPU $(cut -d' ' -f2 "$f" | median) %;" \
    "library $(awk -v k="$(cut -d' ' -f3 "$f" | median)" 'BEGIN { printf "%.1f MiB", k / 1024 }'), CPU $(cut -d' ' -f4 "$f" | median) %"
done
