#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (default 30 s), all at
# once. Any crash, leak or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-30}

CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_WITH_QT=OFF -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_FUZZ=ON >/dev/null
# Only the fuzz targets and what they link: the rest of the tree is not needed here.
names=$(find "$root/fuzz" -maxdepth 1 -name '*Fuzz.cpp' -exec basename {} .cpp \; | sort)
cmake --build "$root/build-fuzz" -j "$(nproc)" --target $names

targets=()
while IFS= read -r t; do targets+=("$t"); done < <(find "$root/build-fuzz/fuzz" -maxdepth 1 -type f -name '*Fuzz' -perm -u+x | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "error: no fuzz targets were built" >&2
  exit 1
fi

pids=()
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus="$root/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/$name"
  [ -d "$seeds" ] || seeds=""
  (cd "$root/build-fuzz" && "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$corpus" $seeds >"$root/build-fuzz/$name.log" 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  name=$(basename "${targets[i]}")
  if wait "${pids[i]}"; then
    echo "$name: no crash in ${seconds} s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$root/build-fuzz/$name.log" | grep -o '[0-9]*$') runs)"
  else
    echo "$name: FAILED; its log follows" >&2
    tail -n 60 "$root/build-fuzz/$name.log" >&2
    failed=1
  fi
done
exit $failed
