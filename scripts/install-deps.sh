#!/usr/bin/env bash
# Installs, with apt-get and only when missing, every Debian package that Velmora needs to build,
# run and test. Safe to run again: it does nothing when everything is there.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  # shared core and camera daemon
  nlohmann-json3-dev libicu-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libyuv-dev
  libpipewire-0.3-dev libspa-0.2-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-video-dev libopencv-dnn-dev
  # tray program
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-qpa-plugins
  qt6-declarative-private-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript
  qml6-module-qtqml qml6-module-qtqml-models
  qml6-module-qttest libgl-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-xinput-dev qt6-svg-dev libfontconfig-dev
  fonts-material-design-icons-iconfont fonts-jetbrains-mono fonts-dejavu-core
  # watching the virtual camera as the README says (gst-launch-1.0 ... ! autovideosink)
  gstreamer1.0-plugins-good gstreamer1.0-x
  # test services and tools
  dbus pipewire pipewire-bin wireplumber gstreamer1.0-pipewire gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  xvfb xdotool trayer openbox tint2 xfwm4 xfce4-panel ffmpeg python3-onnx
  at-spi2-core libatspi2.0-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "error: installing packages needs root (run as root or install them yourself)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
