# Helpers the tray program's benchmark scripts share; sourced, never run.

# tray_bench_enter SCRIPT ARG...: runs the script again inside a private PipeWire session
# (scripts/with-pipewire.sh) unless VELMORA_IN_SESSION=1, then under xvfb-run unless
# VELMORA_IN_XVFB=1; returns only once inside both.
tray_bench_enter() {
  if [ "${VELMORA_IN_SESSION:-}" != "1" ]; then
    VELMORA_IN_SESSION=1 exec "$root/scripts/with-pipewire.sh" "$@"
  fi
  if [ "${VELMORA_IN_XVFB:-}" != "1" ]; then
    VELMORA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
  fi
}

# tray_bench_setup BUILD: a scratch home (removed at exit, with every process in pids stopped)
# with the program installed into its install root and onboarding completed, and trayer as the
# tray. Sets work, pids, container (the App Group container), icon_x and icon_y (the tray icon).
tray_bench_setup() {
  local build=$1
  [ -x "$build/Velmora/bin/velmora" ] || { echo "no velmora under $build" >&2; exit 1; }
  work=$(mktemp -d /tmp/velmora-tray-bench-XXXXXX)
  pids=()
  trap tray_bench_cleanup EXIT
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
  export XDG_CACHE_HOME="$work/cache"
  mkdir -p "$HOME/Applications" "$XDG_CONFIG_HOME/velmora"
  cp -a "$build/Velmora" "$HOME/Applications/Velmora"
  echo '{"didCompleteOnboarding": true}' >"$XDG_CONFIG_HOME/velmora/com.qelvarn.velmora.json"
  container="$XDG_DATA_HOME/group-containers/K8D2MX5RQW.com.qelvarn.velmora"
  trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  # The icon is the tray's only one: at its right end.
  local width
  width=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, d, "x"); print d[1] }')
  icon_x=$((${width:-1280} - 12))
  icon_y=12
}

tray_bench_cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "${VELMORA_BENCH_LOG:-}" ] || cp "$work/velmora.log" "$VELMORA_BENCH_LOG" 2>/dev/null || true
  rm -rf "$work"
}

# tray_bench_start LOG: starts the program with Qt's render-loop log stamped with the wall clock
# into LOG and waits until it has published its state. Sets app.
tray_bench_start() {
  local log=$1
  QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true" \
    QT_MESSAGE_PATTERN='%{time yyyy-MM-ddTHH:mm:ss.zzz} %{category} %{message}' \
    "$HOME/Applications/Velmora/bin/velmora" >"$log" 2>&1 &
  app=$!
  pids+=("$app")
  local state="$container/state.json"
  for _ in $(seq 150); do [ -f "$state" ] && break; sleep 0.1; done
  [ -f "$state" ] || { echo "the program never published" >&2; cat "$log" >&2; exit 1; }
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
