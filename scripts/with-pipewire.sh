#!/usr/bin/env bash
# Runs a command inside a private desktop session: a session D-Bus, PipeWire and WirePlumber with
# their own XDG_RUNTIME_DIR. The services are stopped by their process ids when the command ends;
# the command's exit status is returned.
#   scripts/with-pipewire.sh ctest --test-dir build -L pipewire
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

runtime=$(mktemp -d /tmp/velmora-session-XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus"
logdir="$runtime/logs"
mkdir -p "$logdir"
pids=()

stop_services() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null
  done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    wait "${pids[i]}" 2>/dev/null
  done
  pids=()
}

on_exit() {
  stop_services
  rm -rf "$runtime"
}
trap on_exit EXIT
trap 'exit 130' INT TERM

wait_until() {  # wait_until SECONDS COMMAND...: polls the command until it succeeds
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then
      return 1
    fi
    sleep 0.1
  done
}

fail_start() {
  echo "error: $1 did not start; its log follows" >&2
  cat "$logdir/$2.log" >&2 2>/dev/null
  exit 1
}

dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile \
  >"$logdir/dbus.log" 2>&1 &
pids+=($!)
wait_until 10 test -S "$runtime/bus" || fail_start "dbus-daemon" dbus

pipewire >"$logdir/pipewire.log" 2>&1 &
pids+=($!)
wait_until 10 test -S "$runtime/pipewire-0" || fail_start "pipewire" pipewire

wireplumber >"$logdir/wireplumber.log" 2>&1 &
pids+=($!)
# WirePlumber is ready once it shows up as a client of the graph.
wait_until 15 sh -c 'pw-cli ls Client | grep -qi wireplumber' || fail_start "wireplumber" wireplumber

"$@"
rc=$?
exit $rc
