#!/usr/bin/env bash
# Checks that Chromium, taking cameras through the desktop camera portal, lists the virtual camera
# as "Velmora", opens it and gets the right picture:
#
#   bench/chromium-portal-check.sh [BUILD_DIR]
#
# In a private session (scripts/with-pipewire.sh) it starts the portal's permission store and the
# portal itself, with a portal configuration of its own, and grants unsandboxed programs the camera
# as a user would. Then, for each case below, it starts the test camera and the daemon and opens
# bench/chromium-portal-check.html in headless Chromium with the PipeWire camera enabled. The page
# picks the camera labelled "Velmora", draws a frame on a canvas and logs the label, the size and
# the colours at sixteen points; the script checks them against the picture the daemon sends:
#   - passthrough of a BGRx camera and of a YUY2 camera (what most webcams send): the test
#     camera's bars, and below them its grey with the moving white bar;
#   - the loop of a clip of eight bars (black, blue, red, magenta, green, cyan, yellow, white).
# It prints, per case, the cameras Chromium listed, the format the node negotiated with it and
# the largest colour difference from the picture meant, and exits non-zero when the portal counts
# no camera, Chromium's PipeWire connection did not come from the portal, or a label, a size or a
# picture is wrong. A picture is wrong when a colour is more than 8 levels off, what rounding and
# the canvas leave room for: the node's YUV carries and declares BT.601, as Chromium reads it
# whatever the format says, and a matrix mixed up anywhere moves saturated colours by about 20
# levels.
#
# Needs: a build of velmora-cameraext and velmora-testcam; chromium (or CHROMIUM=PATH);
# xdg-desktop-portal and xdg-permission-store, installed or unpacked from their packages into a
# folder given as PORTAL_ROOT (for Debian: apt-get download xdg-desktop-portal libjson-glib-1.0-0
# libfuse3-3, then dpkg -x each into one folder); gdbus, jq, ffmpeg and pw-dump. Exits with
# status 77 and names what is missing when something is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
page="$root/bench/chromium-portal-check.html"

# find_program NAME [DIR...]: the first executable NAME in the folders, or in PATH without them.
find_program() {
  local name=$1 dir
  shift
  if [ $# -eq 0 ]; then
    command -v "$name" 2>/dev/null || true
    return
  fi
  for dir in "$@"; do
    if [ -x "$dir/$name" ]; then
      echo "$dir/$name"
      return
    fi
  done
}

chromium=${CHROMIUM:-}
for name in chromium chromium-browser google-chrome-stable google-chrome; do
  [ -n "$chromium" ] || chromium=$(find_program "$name")
done
portal_dirs=()
if [ -n "${PORTAL_ROOT:-}" ]; then
  portal_dirs+=("$PORTAL_ROOT/usr/libexec" "$PORTAL_ROOT/usr/lib/xdg-desktop-portal")
fi
portal_dirs+=(/usr/libexec /usr/lib/xdg-desktop-portal /usr/lib)
portal=$(find_program xdg-desktop-portal "${portal_dirs[@]}")
store=$(find_program xdg-permission-store "${portal_dirs[@]}")

missing=()
[ -n "$chromium" ] || missing+=("chromium (install it, or set CHROMIUM to the browser)")
[ -n "$portal" ] || missing+=("xdg-desktop-portal (install it, or unpack it and set PORTAL_ROOT)")
[ -n "$store" ] || missing+=("xdg-permission-store (comes with xdg-desktop-portal)")
for tool in gdbus jq ffmpeg pw-dump; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "chromium-portal-check: cannot run, missing:" >&2
  printf '  - %s\n' "${missing[@]}" >&2
  exit 77
fi

if [ "${VELMORA_IN_SESSION:-}" != "1" ]; then
  VELMORA_IN_SESSION=1 exec "$root/scripts/with-pipewire.sh" "$0" "$build"
fi
. "$root/bench/daemon-bench-common.sh"
bench_setup "$root" "$build"

# Libraries of an unpacked portal, for the portal's processes only.
portal_env=()
if [ -n "${PORTAL_ROOT:-}" ] && [[ "$portal" == "$PORTAL_ROOT"/* ]]; then
  portal_env=("LD_LIBRARY_PATH=$PORTAL_ROOT/usr/lib/x86_64-linux-gnu:$PORTAL_ROOT/lib/x86_64-linux-gnu")
fi

has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

wait_until() {  # wait_until SECONDS COMMAND...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The portal, with an access backend of this script's own desktop (it never gets asked: camera
# access is granted in the store beforehand, as a user's "allow" leaves it).
mkdir -p "$work/portals" "$work/config/xdg-desktop-portal"
cat >"$work/portals/velmora-check.portal" <<'PORTAL'
[portal]
DBusName=org.freedesktop.impl.portal.desktop.velmoracheck
Interfaces=org.freedesktop.impl.portal.Access;
UseIn=velmora-check
PORTAL
printf '[preferred]\ndefault=velmora-check\n' \
  >"$work/config/xdg-desktop-portal/velmora-check-portals.conf"
portal_env+=("XDG_CURRENT_DESKTOP=velmora-check" "XDG_DESKTOP_PORTAL_DIR=$work/portals"
  "XDG_CONFIG_HOME=$work/config")

env "${portal_env[@]}" "$store" --replace >"$work/permission-store.log" 2>&1 &
pids+=($!)
wait_until 10 has_owner org.freedesktop.impl.portal.PermissionStore ||
  { cat "$work/permission-store.log" >&2; fail "the permission store did not start"; }
gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
  --object-path /org/freedesktop/impl/portal/PermissionStore \
  --method org.freedesktop.impl.portal.PermissionStore.SetPermission \
  devices true camera "" "['yes']" >/dev/null

# start_portal CASE: the portal, started once the case's cameras are in the graph (the portal of
# Debian 12 counts only the cameras present when it starts); sets portal_pid.
start_portal() {
  env "${portal_env[@]}" "$portal" --replace --verbose >"$work/portal-$1.log" 2>&1 &
  portal_pid=$!
  pids+=("$portal_pid")
  wait_until 15 has_owner org.freedesktop.portal.Desktop ||
    { cat "$work/portal-$1.log" >&2; fail "$1: xdg-desktop-portal did not start"; }
}

stop_portal() {
  kill -TERM "$portal_pid"
  wait "$portal_pid" || true
  wait_until 10 portal_gone || fail "xdg-desktop-portal does not stop"
}

portal_gone() { ! has_owner org.freedesktop.portal.Desktop; }

camera_present() {
  gdbus call --session --dest org.freedesktop.portal.Desktop \
    --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.Camera IsCameraPresent \
    2>/dev/null | grep -q true
}

# The loop's clip: eight full-height bars, bar i having red = bit 1 of i, green = bit 2 and blue
# = bit 0, written as the tray program writes movies (H.264, 4:2:0, BT.709 at video levels).
clip_id=0C4EC0DE-0000-4000-A000-000000000008
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "nullsrc=size=1280x720:rate=30" -t 3 \
  -vf "format=gbrp,geq=r='255*mod(floor(X*4/W),2)':g='255*gte(X,W/2)':b='255*mod(floor(X*8/W),2)',scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" \
  -c:v libx264 -preset ultrafast -qp 0 -colorspace bt709 -color_primaries bt709 -color_trc bt709 \
  -color_range tv -f mov "$container/clips/$clip_id.mov"
cat >"$container/clips/$clip_id.json" <<JSON
{"id":"$clip_id","createdAt":0,"durationSeconds":3,"width":1280,"height":720,"hasLoopVariant":false}
JSON

# The colours (R G B) meant at the page's sixteen points: eight across a third of the height,
# then eight across five sixths. A list of choices per point, as "R G B|R G B".
camera_bars=("255 255 255" "255 255 0" "0 255 255" "0 255 0" "255 0 255" "255 0 0" "0 0 255"
  "128 128 128")
loop_bars=("0 0 0" "0 0 255" "255 0 0" "255 0 255" "0 255 0" "0 255 255" "255 255 0"
  "255 255 255")
expected_camera() {
  printf '%s\n' "${camera_bars[@]}"
  for _ in 1 2 3 4 5 6 7 8; do echo "96 96 96|255 255 255"; done
}
expected_loop() {
  printf '%s\n' "${loop_bars[@]}" "${loop_bars[@]}"
}

chromium_flags=(--headless=new --enable-features=WebRtcPipeWireCamera
  --use-fake-ui-for-media-stream --enable-logging=stderr --v=0 --no-first-run
  --no-default-browser-check --disable-gpu --disable-extensions)
# Chromium refuses to run as root inside its sandbox.
[ "$(id -u)" -ne 0 ] || chromium_flags+=(--no-sandbox)

# run_chromium CASE: opens the page; prints its result line's JSON with the format the node
# negotiated added as "format".
run_chromium() {
  local log="$work/chromium-$1.log" result format portal_clients
  mkdir -p "$work/home"
  : >"$log"
  HOME="$work/home" setsid "$chromium" "${chromium_flags[@]}" --user-data-dir="$work/profile-$1" \
    "file://$page#Velmora" >"$log" 2>&1 &
  local browser=$!
  wait_until 90 grep -q 'VELMORA-CHECK' "$log" || true
  # The page keeps the camera open after it reported: the node's format is the one in use, and
  # Chromium's PipeWire connection is the one the portal opened for it.
  pw-dump >"$work/graph-$1.json" 2>/dev/null || true
  format=$(jq -r --arg node "$node" \
    '[.[] | select(.info.props["node.name"]? == $node) | .info.params.Format[]?.format][0] // "none"' \
    "$work/graph-$1.json")
  portal_clients=$(jq '[.[] | select(.info.props["pipewire.access"]? == "portal")] | length' \
    "$work/graph-$1.json")
  kill -TERM -- "-$browser" 2>/dev/null || true
  wait "$browser" 2>/dev/null || true
  result=$(sed -n 's/.*"VELMORA-CHECK \(.*\)", source: .*/\1/p' "$log" | head -n 1)
  if [ -z "$result" ]; then
    echo "Chromium's log:" >&2
    tail -n 40 "$log" >&2
    fail "$1: the page never reported (see Chromium's log above)"
  fi
  [ "$portal_clients" -gt 0 ] || fail "$1: Chromium reached PipeWire without the portal"
  jq -c --arg format "$format" '. + {format: $format}' <<<"$result"
}

# largest_difference A1 B1 A2 B2 ...: the largest |A - B| of the pairs.
largest_difference() {
  local largest=0 d
  while [ $# -ge 2 ]; do
    d=$(($1 > $2 ? $1 - $2 : $2 - $1))
    [ "$d" -le "$largest" ] || largest=$d
    shift 2
  done
  echo "$largest"
}

# check_case CASE EXPECTED_FUNCTION RESULT_JSON: checks the label, the size and the colours;
# prints the case's summary.
check_case() {
  local name=$1 expect=$2 result=$3 error label width height worst=0 bad=0 i=0
  error=$(jq -r '.error // empty' <<<"$result")
  echo "$name: Chromium listed $(jq -c '.cameras' <<<"$result"), node format $(jq -r '.format' <<<"$result")"
  [ -z "$error" ] || fail "$name: $error"
  label=$(jq -r '.label' <<<"$result")
  width=$(jq -r '.width' <<<"$result")
  height=$(jq -r '.height' <<<"$result")
  [ "$label" = Velmora ] || fail "$name: the track is labelled \"$label\", not \"Velmora\""
  [ "$width" = 1280 ] && [ "$height" = 720 ] || fail "$name: ${width}x$height, not 1280x720"
  while read -r x y r g b && IFS= read -r choices <&3; do
    local best=999 choice er eg eb d
    IFS='|' read -ra options <<<"$choices"
    for choice in "${options[@]}"; do
      read -r er eg eb <<<"$choice"
      d=$(largest_difference "$r" "$er" "$g" "$eg" "$b" "$eb")
      [ "$d" -ge "$best" ] || best=$d
    done
    [ "$best" -le "$worst" ] || worst=$best
    if [ "$best" -gt 8 ]; then
      echo "  ($x, $y) shows $r $g $b, meant ${choices//|/ or }" >&2
      bad=$((bad + 1))
    fi
    i=$((i + 1))
  done < <(jq -r '.samples[] | map(tostring) | join(" ")' <<<"$result") 3< <("$expect")
  [ "$i" -eq 16 ] || fail "$name: $i colour samples, not 16"
  [ "$bad" -eq 0 ] || fail "$name: $bad of 16 points show the wrong colour"
  echo "$name: label \"Velmora\", 1280x720, the right picture (largest colour difference $worst levels)"
}

# run_case CASE CAMERA_FORMAT|none STATE EXPECTED_FUNCTION
run_case() {
  local name=$1 format=$2 state=$3 expect=$4 camera_pid= result
  if [ "$format" != none ]; then
    "$testcam" --name "velmora-check-$name" --size 1280x720 --format "$format" \
      >"$work/testcam-$name.log" 2>&1 &
    camera_pid=$!
    pids+=("$camera_pid")
    wait_for_node "velmora-check-$name" || fail "$name: the test camera never appeared"
  fi
  if [ "$state" = loop ]; then write_state loop "$clip_id"; else write_state passthrough; fi
  start_daemon
  start_portal "$name"
  wait_until 10 camera_present ||
    fail "$name: the portal counts no camera (IsCameraPresent is false)"
  result=$(run_chromium "$name")
  stop_portal
  stop_daemon >/dev/null
  if [ -n "$camera_pid" ]; then
    kill -TERM "$camera_pid"
    wait "$camera_pid" || true
  fi
  check_case "$name" "$expect" "$result"
}

echo "$("$chromium" --version 2>/dev/null); $(env "${portal_env[@]}" "$portal" --version 2>/dev/null)"
run_case passthrough-bgrx bgrx passthrough expected_camera
run_case passthrough-yuy2 yuy2 passthrough expected_camera
# Velmora as the only camera: the portal must count it as one.
run_case loop none loop expected_loop
echo "PASS: Chromium picks \"Velmora\" through the camera portal and gets the right picture"
