#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and `make run` need.
# Quick when everything is present: it asks dpkg first and only calls apt-get for what is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git lld
  libgcc-12-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # engine libraries
  libboost-dev libboost-filesystem-dev libboost-regex-dev libboost-system-dev libboost-thread-dev
  libssl-dev
  libprotobuf-dev protobuf-compiler
  liburiparser-dev
  rapidjson-dev
  libuv1-dev
  # the RIST transport over librist
  librist-dev
  # FFmpeg 5.1: demuxing, decoding, filters, scaling, resampling
  libavcodec-dev libavformat-dev libavutil-dev libavfilter-dev libswscale-dev libswresample-dev
  # audio output: the PulseAudio and ALSA render layers, the speexdsp resampler
  libpulse-dev libasound2-dev libspeexdsp-dev
  # UI runtime and toolkit: Qt 6.4 Quick with Controls (Material), Charts, SVG, Lottie, D-Bus
  qt6-base-dev qt6-declarative-dev qt6-qpa-plugins
  # qmllint, which a test runs over the app's views
  qt6-declarative-dev-tools
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtquick-shapes
  # Qt's own file dialog, where the desktop offers none, lists folders with it
  qml6-module-qt-labs-folderlistmodel
  qt6-charts-dev qml6-module-qtcharts qt6-svg-dev qt6-lottie-dev qml6-module-qt-labs-lottieqt
  # the textures' picture conversion and scaling
  libyuv-dev
  # the UI kit's fonts: Inter for the Gotham faces, Roboto Condensed, DejaVu Sans Mono
  fonts-inter fonts-roboto-unhinted fonts-dejavu-core
  # UI tests: Qt Quick Test, a real window under Xvfb (with Mesa's software OpenGL), a private bus
  qml6-module-qttest xvfb xauth x11-utils libgl1-mesa-dri dbus-daemon
  # the player's program tests: key presses sent to its window; the window test shows where
  # the program's threads stand when a step never comes
  xdotool gdb
  # the runner: X11 window properties; its tests: a generated locale
  libxcb1-dev locales
  # real peers and reference tools used by tests
  ffmpeg gzip coreutils procps openssl
  # librist's own sender and receiver: RIST peers for the RIST transport's tests
  rist-tools
  # the snapshot's KLV blocks and the stream-list export read back by an outside JSON reader
  jq
  # reading program tables and TTLs off the wire, and our SRT packets from capture files
  tshark
  # the include-direction check that make test runs (cmake/check_includes.py)
  python3
  # checking the AES-GCM tags of our encrypted SRT packets with an outside implementation
  python3-cryptography
  # socket tests: listening queues and timers (ss), a network namespace for multicast (ip)
  iproute2
  # audio tests: a private PulseAudio server with a null sink, recorded with parec
  pulseaudio pulseaudio-utils
  # the playback bench stamps the player's output lines as they come (Time::HiRes)
  perl
  # the playback bench measures FFmpeg's own run with GNU time
  time
  # make fuzz: clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
