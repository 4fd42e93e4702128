#!/usr/bin/env bash
# The camera daemon under a long, busy session: four clients read the virtual camera throughout,
# the state switches between a loop and the live camera every 5 s, and once a minute the camera is
# unplugged and plugged back under the same node name (the test camera stopped and started again):
#
#   bench/daemon-soak.sh [BUILD_DIR] [MINUTES]
#
# Every client reads the camera scaled down to 16 × 9 pixels into a file, unbuffered; after each switch the
# script watches the newest picture of every client until it shows the target (the test camera's
# bars, or a picture that is neither those bars nor flat), and at each replug, made while live,
# until the camera's picture has left every client (a flat picture), and once it is plugged back,
# until every client shows it again. It prints one line per minute and at the end: the
# switches, unplugs and replugs, the slowest of each and how many took longer than 2 s (or never
# arrived),
# and the daemon's resident memory, threads and open files after the first minute and at the end.
# The exit status is 1 when a switch or a replug took longer than 2 s or resources grew.
#
# Runs inside a private PipeWire session (scripts/with-pipewire.sh) unless VELMORA_IN_SESSION=1.
# Needs ffmpeg with libx264, gst-launch-1.0 with the PipeWire plugin, python3, and a build of the
# targets velmora-cameraext and velmora-testcam. Not part of CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
minutes=${2:-10}

if [ "${VELMORA_IN_SESSION:-}" != "1" ]; then
  VELMORA_IN_SESSION=1 exec "$root/scripts/with-pipewire.sh" "$0" "$build" "$minutes"
fi
. "$root/bench/daemon-bench-common.sh"
bench_setup "$root" "$build"

camera_name=velmora-soak-camera
clip_id="B3E4C5D6-0000-4000-8000-00000000504B"
make_clip "$clip_id" ultrafast >/dev/null

# The tray program's way: the state file replaced whole, then the notification posted by a rename.
post_state() {
  if [ "$1" = loop ]; then
    printf '{"mode":"loop","activeClipId":"%s","sourceCameraUID":"%s","appWantsLiveMonitor":false}' \
      "$clip_id" "$camera_name"
  else
    printf '{"mode":"passthrough","sourceCameraUID":"%s","appWantsLiveMonitor":false}' \
      "$camera_name"
  fi >"$container/.state.json.soak00"
  mv "$container/.state.json.soak00" "$container/state.json"
  : >"$container/.notify/.stateChanged.soak00"
  mv "$container/.notify/.stateChanged.soak00" "$container/.notify/com.qelvarn.velmora.stateChanged"
}

"$testcam" --name "$camera_name" --size 1280x720 >"$work/testcam.log" 2>&1 &
echo $! >"$work/testcam.pid"
wait_for_node "$camera_name" || { echo "the test camera never appeared" >&2; exit 1; }
post_state passthrough
start_daemon
pids+=("$daemon_pid")

for client in 1 2 3 4; do
  gst-launch-1.0 -q pipewiresrc "target-object=$node" ! \
    video/x-raw,format=BGRA,width=1280,height=720 ! videoscale ! \
    video/x-raw,width=16,height=9 ! filesink buffer-mode=unbuffered "location=$work/client-$client.bgra" \
    >"$work/client-$client.log" 2>&1 &
  pids+=($!)
done

python3 - "$work" "$container" "$daemon_pid" "$minutes" "$testcam" "$camera_name" "$clip_id" <<'PY'
import json, os, signal, subprocess, sys, time

work, container, daemon, minutes, testcam, camera_name, clip_id = sys.argv[1:8]
daemon, minutes = int(daemon), float(minutes)
FRAME = 16 * 9 * 4
LIMIT = 2.0
clients = [os.path.join(work, "client-%d.bgra" % n) for n in range(1, 5)]

def post(mode):
    state = {"mode": mode, "sourceCameraUID": camera_name, "appWantsLiveMonitor": False}
    if mode == "loop":
        state["activeClipId"] = clip_id
    tmp = os.path.join(container, ".state.json.soak00")
    with open(tmp, "w") as f:
        json.dump(state, f)
    os.rename(tmp, os.path.join(container, "state.json"))
    note = os.path.join(container, ".notify", ".stateChanged.soak00")
    open(note, "w").close()
    os.rename(note, os.path.join(container, ".notify", "com.qelvarn.velmora.stateChanged"))

def newest(path):
    try:
        size = os.path.getsize(path)
    except OSError:
        return None
    if size < FRAME:
        return None
    with open(path, "rb") as f:
        f.seek((size // FRAME - 1) * FRAME)
        return f.read(FRAME)

def pixel(frame, x, y):
    i = (y * 16 + x) * 4
    return frame[i], frame[i + 1], frame[i + 2]  # B, G, R

def shows(frame):
    if frame is None:
        return None
    b, g, r = pixel(frame, 1, 2)
    white = b > 200 and g > 200 and r > 200
    b, g, r = pixel(frame, 11, 2)
    red = r > 180 and g < 90 and b < 90
    if white and red:
        return "live"
    values = frame[0::4] + frame[1::4] + frame[2::4]
    return "loop" if max(values) - min(values) > 60 else "flat"

def wait_for(target, since):
    """Seconds until every client shows target (None for a client that never did in 10 s)."""
    took = [None] * len(clients)
    while time.monotonic() - since < 10 and None in took:
        for i, path in enumerate(clients):
            if took[i] is None and shows(newest(path)) == target:
                took[i] = time.monotonic() - since
        time.sleep(0.02)
    return took

def resources():
    with open("/proc/%d/status" % daemon) as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    rss = int(status["VmRSS"].split()[0])
    threads = len(os.listdir("/proc/%d/task" % daemon))
    files = len(os.listdir("/proc/%d/fd" % daemon))
    return rss, threads, files

def start_camera():
    log = open(os.path.join(work, "testcam.log"), "a")
    return subprocess.Popen([testcam, "--name", camera_name, "--size", "1280x720"],
                            stdout=log, stderr=log)

with open(os.path.join(work, "testcam.pid")) as f:
    os.kill(int(f.read()), signal.SIGTERM)  # the first camera hands over to one of our own
time.sleep(0.5)
camera = start_camera()
if wait_for("live", time.monotonic())[0] is None:
    print("the clients never showed the camera", file=sys.stderr)
    sys.exit(2)

switches, unplugs, replugs, late = [], [], [], 0
warm = None
begin = time.monotonic()
mode, minute = "live", 0
while time.monotonic() - begin < minutes * 60:
    mode = "loop" if mode == "live" else "live"
    at = time.monotonic()
    post("loop" if mode == "loop" else "passthrough")
    took = wait_for(mode, at)
    switches.append(took)
    late += sum(1 for t in took if t is None or t > LIMIT)
    # Once a minute, while live: unplug the camera and plug it back under its name.
    if mode == "live" and time.monotonic() - begin >= (minute + 1) * 60 - 5:
        minute += 1
        at = time.monotonic()
        camera.send_signal(signal.SIGTERM)
        camera.wait()
        # The camera's last picture leaves every client before it is plugged back.
        took = wait_for("flat", at)
        unplugs.append(took)
        late += sum(1 for t in took if t is None or t > LIMIT)
        at = time.monotonic()
        camera = start_camera()
        took = wait_for("live", at)
        replugs.append(took)
        late += sum(1 for t in took if t is None or t > LIMIT)
        if warm is None:
            warm = resources()
        slowest = max((t for t in took if t is not None), default=float("nan"))
        print("minute %d: %d switches, camera back on every client after %.2f s, "
              "rss %d KiB, threads %d, files %d" % ((minute, len(switches), slowest) + resources()),
              flush=True)
    time.sleep(max(0.0, 5.0 - (time.monotonic() - at)))

end = resources()
def summary(name, rounds):
    values = [t for took in rounds for t in took if t is not None]
    missing = sum(1 for took in rounds for t in took if t is None)
    over = sum(1 for t in values if t > LIMIT)
    print("%s: %d, each on 4 clients; slowest %.2f s, median %.2f s, over %.0f s: %d, never: %d" %
          (name, len(rounds), max(values, default=float("nan")),
           sorted(values)[len(values) // 2] if values else float("nan"), LIMIT, over, missing))
summary("switches", switches)
summary("unplugs (the camera's picture gone)", unplugs)
summary("replugs (the camera back)", replugs)
warm = warm or end
print("daemon after the first minute: rss %d KiB, threads %d, open files %d" % warm)
print("daemon at the end:             rss %d KiB, threads %d, open files %d" % end)
grew = end[1] > warm[1] or end[2] > warm[2] or end[0] > warm[0] * 1.1 + 4096
camera.send_signal(signal.SIGTERM)
camera.wait()
sys.exit(1 if late or grew else 0)
PY
