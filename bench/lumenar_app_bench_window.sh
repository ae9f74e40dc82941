# Sourced by the benchmarks of the real window (bench/lumenar_app_*_bench.sh), from the
# repository's top folder.

# Brings the Release build of make bench up to date (BUILD names another build folder to
# measure; it is then only brought up to date, and with NO_BUILD=1 measured as it is) and sets
# BUILD.
bench_build() {
  scripts/install-deps.sh
  if [ -n "${BUILD:-}" ] && [ -n "${NO_BUILD:-}" ]; then
    return 0
  fi
  if [ -z "${BUILD:-}" ]; then
    BUILD=build-bench
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZVMAF_BUILD_TESTS=OFF -DZVMAF_BUILD_BENCH=ON >/dev/null
  fi
  cmake --build "$BUILD" -j "${JOBS:-3}" --target lumenar_app lumenar_app_ui >/dev/null
}

# A private 1920x1080 X server (its pid in xvfb) and the app's own home and data folder under
# $work, with the start-up dialogs already seen; the app then renders in software.
bench_window() {
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 10 number <"$work/display"
  export DISPLAY=:$number QT_QUICK_BACKEND=software XDG_DATA_HOME=$work/data HOME=$work
  mkdir -p "$work/data/com.varnholt/lumenar_app"
  bench_seen_dialogs
}

bench_seen_dialogs() {
  echo '{"eulaDisplayed":true,"whatsNewVersionShown":"1.2"}' > "$work/data/com.varnholt/lumenar_app/AppPreferenceData.json"
}

# A private PulseAudio server with one null sink, lumenar_null, at 48000 Hz (its pid in pulse),
# under $work/pulse; PULSE_SERVER points at it. Nothing else plays into it: a sink idle since
# its start, as on a machine where the player is the only sound.
bench_pulse() {
  mkdir -p "$work/pulse"
  XDG_RUNTIME_DIR=$work/pulse HOME=$work/pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=lumenar_null rate=48000" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" >/dev/null 2>&1 &
  pulse=$!
  for _ in $(seq 100); do [ -S "$work/pulse/native" ] && break; sleep 0.05; done
  export PULSE_SERVER=unix:$work/pulse/native
}
