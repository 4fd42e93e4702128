#!/usr/bin/env bash
# Runs a command inside a private desktop session: a session D-Bus, PipeWire and WirePlumber with
# their own XDG_RUNTIME_DIR. The services are stopped by their process ids when the command ends;
# the command's exit status is returned.
#
# PipeWire and WirePlumber are each kept running by a small supervisor: when one ends it is started
# again a moment later, as the user's service manager would. A test that needs the session to
# restart stops them by the process ids in $XDG_RUNTIME_DIR/pipewire.pid and wireplumber.pid.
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

# supervise NAME COMMAND...: runs the command in the background, logging to NAME.log, its current
# process id in NAME.pid, and starts it again whenever it ends, until the supervisor gets SIGTERM;
# then it stops the command and waits for it.
supervise() {
  local name=$1
  shift
  (
    child=
    trap 'if [ -n "$child" ]; then kill -TERM "$child" 2>/dev/null; wait "$child" 2>/dev/null; fi; exit 0' TERM
    while :; do
      "$@" >>"$logdir/$name.log" 2>&1 &
      child=$!
      echo "$child" >"$runtime/$name.pid.tmp" && mv "$runtime/$name.pid.tmp" "$runtime/$name.pid"
      wait "$child"
      child=
      sleep 0.2
    done
  ) &
  pids+=($!)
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

supervise pipewire pipewire
wait_until 10 test -S "$runtime/pipewire-0" || fail_start "pipewire" pipewire

supervise wireplumber wireplumber
# WirePlumber is ready once it shows up as a client of the graph.
wait_until 15 sh -c 'pw-cli ls Client | grep -qi wireplumber' || fail_start "wireplumber" wireplumber

"$@"
rc=$?
exit $rc
