#!/usr/bin/env bash
# The camera daemon while PipeWire restarts again and again under it, as an upgrade or
# "systemctl --user restart pipewire wireplumber" restarts it: WirePlumber and PipeWire are
# stopped together (SIGTERM), PipeWire is started 0.5 s after the stop (once the old one has
# ended) and WirePlumber 0.5 s after PipeWire.
#
#   bench/daemon-restart-soak.sh [BUILD_DIR] [RESTARTS] [MODE...]
#
# MODE is loop, passthrough or loop-live (a loop while the tray program runs and keeps the camera
# warm for its live monitor; default: loop and passthrough, RESTARTS each, 50 by default). Where
# the camera is read (passthrough, loop-live) the test camera is started again after each restart,
# as a real camera comes back with the session manager. After each restart the script times how long the virtual camera's node takes to be
# back in the graph (from the new PipeWire's start) and has a client read 10 frames of it, and
# checks that the daemon still runs. Clients read the camera and its monitor output throughout,
# so that PipeWire always goes while both stream. It prints one line per restart and a summary per mode; the
# exit status is 1 when the camera took longer than 5 s (or never came back), a client read
# nothing, or the daemon ended.
#
# Runs its own private session (D-Bus, PipeWire, WirePlumber), not that of scripts/with-pipewire.sh,
# so that it alone decides when the services start. Needs ffmpeg with libx264, gst-launch-1.0 with
# the PipeWire plugin, python3 and a build of velmora-cameraext and velmora-testcam. Not part of CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
restarts=${2:-50}
shift $(($# > 2 ? 2 : $#))
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(loop passthrough)

runtime=$(mktemp -d /tmp/velmora-restart-XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus"
dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile \
  >"$runtime/dbus.log" 2>&1 &
dbus_pid=$!
trap 'kill -TERM $dbus_pid 2>/dev/null; wait $dbus_pid 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do [ -S "$runtime/bus" ] && break; sleep 0.1; done

. "$root/bench/daemon-bench-common.sh"
status=0
for mode in "${modes[@]}"; do
  (
    bench_setup "$root" "$build"
    clip_id="B3E4C5D6-0000-4000-8000-000000005253"
    make_clip "$clip_id" ultrafast >/dev/null
    python3 - "$work" "$container" "$daemon" "$testcam" "$node" "$mode" "$restarts" "$clip_id" <<'PY'
import fcntl, os, signal, subprocess, sys, time

work, container, daemon, testcam, node, mode, restarts, clip_id = sys.argv[1:9]
restarts = int(restarts)
runtime = os.environ["XDG_RUNTIME_DIR"]
camera_name = "velmora-restart-camera"
LIMIT = 5.0

def start(name, argv):
    log = open(os.path.join(work, name + ".log"), "a")
    return subprocess.Popen(argv, stdout=log, stderr=log)

def wait_until(check, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.02)
    return check()

def nodes():
    out = subprocess.run(["pw-cli", "ls", "Node"], capture_output=True, text=True, timeout=10)
    return out.stdout

def has_node(name):
    return ('node.name = "%s"' % name) in nodes()

def has_plumber():
    out = subprocess.run(["pw-cli", "ls", "Client"], capture_output=True, text=True, timeout=10)
    return "wireplumber" in out.stdout.lower()

def start_session():
    pipewire = start("pipewire", ["pipewire"])
    wait_until(lambda: os.path.exists(os.path.join(runtime, "pipewire-0")), 10)
    return pipewire

if mode == "passthrough":
    state = '{"mode":"passthrough","sourceCameraUID":"%s","appWantsLiveMonitor":false}' % camera_name
else:
    state = ('{"mode":"loop","activeClipId":"%s","sourceCameraUID":"%s","appWantsLiveMonitor":%s}'
             % (clip_id, camera_name, "true" if mode == "loop-live" else "false"))
with open(os.path.join(container, "state.json"), "w") as f:
    f.write(state)
if mode == "loop-live":
    # The tray program's alive lock, held until the script ends.
    alive = open(os.path.join(container, "app.alive.lock"), "w")
    fcntl.flock(alive, fcntl.LOCK_EX)

pipewire = start_session()
plumber = start("wireplumber", ["wireplumber"])
wait_until(has_plumber, 15)
camera = start("testcam", [testcam, "--name", camera_name, "--size", "1280x720"])
if not wait_until(lambda: has_node(camera_name), 20):
    sys.exit("the test camera never appeared")
daemon_log = open(os.path.join(work, "daemon.log"), "a")
cameraext = subprocess.Popen([daemon], stdout=daemon_log, stderr=daemon_log)
if not wait_until(lambda: has_node(node), 20):
    sys.exit("the daemon never published its camera")

def read_frames():
    log = open(os.path.join(work, "client.log"), "a")
    try:
        return subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + node,
                               "num-buffers=10", "!", "video/x-raw,width=1280,height=720", "!",
                               "fakesink"],
                              stdout=log, stderr=log, timeout=15).returncode == 0
    except subprocess.TimeoutExpired:
        log.write("timed out\n")
        return False

if not read_frames():
    sys.stderr.write(open(os.path.join(work, "client.log")).read())
    sys.stderr.write(open(os.path.join(work, "daemon.log")).read())
    sys.exit("no client could read the camera before the first restart")

def start_streaming():
    """Clients that read the camera and its monitor output (as the tray program's viewers
    picture does) until PipeWire goes, so that every restart meets both streaming."""
    clients = [start("client", ["gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + target,
                                "!", "video/x-raw,width=1280,height=720", "!", "fakesink"])
               for target in (node, node + ".monitor")]
    time.sleep(1.0)
    return clients

def stop_streaming(clients):
    for client in clients:
        client.kill()
        client.wait()

times, failures = [], 0
streaming = start_streaming()
for n in range(1, restarts + 1):
    stop = time.monotonic()
    plumber.send_signal(signal.SIGTERM)
    pipewire.send_signal(signal.SIGTERM)
    plumber.wait()
    pipewire.wait()
    time.sleep(max(0.0, stop + 0.5 - time.monotonic()))
    begin = time.monotonic()
    pipewire = start_session()
    time.sleep(max(0.0, begin + 0.5 - time.monotonic()))
    plumber = start("wireplumber", ["wireplumber"])
    if mode != "loop":
        camera.send_signal(signal.SIGTERM)
        camera.wait()
        camera = start("testcam", [testcam, "--name", camera_name, "--size", "1280x720"])
    back = wait_until(lambda: has_node(node), LIMIT + 25)
    took = time.monotonic() - begin
    stop_streaming(streaming)
    read = back and read_frames()
    streaming = start_streaming()
    alive = cameraext.poll() is None
    ok = back and took <= LIMIT and read and alive
    failures += 0 if ok else 1
    if back:
        times.append(took)
    print("%s restart %2d: camera back after %s, client read %s, daemon %s%s" %
          (mode, n, "%.2f s" % took if back else "never (30 s)", "frames" if read else "nothing",
           "running" if alive else "ENDED (status %s)" % cameraext.returncode,
           "" if ok else "  <-- FAILED"), flush=True)
    if not alive:
        break

times.sort()
print("%s: %d restarts, %d failed; camera back after median %.2f s, slowest %.2f s" %
      (mode, n, failures, times[len(times) // 2] if times else float("nan"),
       times[-1] if times else float("nan")), flush=True)
cameraext.send_signal(signal.SIGTERM)
try:
    cameraext.wait(timeout=10)
except subprocess.TimeoutExpired:
    cameraext.kill()
stop_streaming(streaming)
for process in (camera, plumber, pipewire):
    process.send_signal(signal.SIGTERM)
    process.wait()
if failures:
    kept = "/tmp/velmora-restart-%s-daemon.log" % mode
    with open(os.path.join(work, "daemon.log"), "rb") as log, open(kept, "wb") as copy:
        copy.write(log.read())
    print("the daemon's log: " + kept, flush=True)
sys.exit(1 if failures else 0)
PY
  ) || status=1
done
exit $status
