#!/usr/bin/env bash
# The CPU the program uses on its connecting face, where only the loader moves, against the
# start face, where nothing does: the real window under Xvfb on the default scene graph
# (OpenGL, drawn by Mesa's software rasteriser; SCENE_GRAPH=software for the other), waiting
# for a UDP sender that never comes. Each face is measured SECONDS (default 10) after a
# settling time, RUNS times (default 3), from the process's own CPU time (user and system,
# every thread). Goal: the connecting face under 0.2 s of CPU per second. The loader is
# checked to turn (two grabs differ), so that the figure is that of a turning one. Uses the
# Release build of make bench (BUILD names another build folder, NO_BUILD=1 measures it as it
# is).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lumenar_app_bench_window.sh
bench_build

runs=${RUNS:-3}
seconds=${SECONDS_MEASURED:-10}
work=$(mktemp -d)
app=
trap 'kill ${xvfb:-} ${app:-} 2>/dev/null || true; rm -rf "$work"' EXIT
bench_window
if [ "${SCENE_GRAPH:-}" = software ]; then
  export QT_QUICK_BACKEND=software
else
  unset QT_QUICK_BACKEND
  export LIBGL_ALWAYS_SOFTWARE=1
fi

# Clock ticks of CPU (user + system) of process $1 so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

# Three grabs at 7 a second (the loader's picture repeats every second; the grabber may take
# its first two at once) of the middle of the window (1073 x 720, centred): the loader and
# nothing else that moves.
grab_three() {
  ffmpeg -nostdin -loglevel error -y -f x11grab -framerate 7 -video_size 200x200 \
    -i "$DISPLAY+$(( (1920 - 200) / 2 )),$(( (1080 - 720) / 2 + 150 ))" -frames:v 3 -f rawvideo -pix_fmt rgb24 "$1"
}

# measure NAME ARGS...: starts the program with ARGS, waits, prints its CPU per second.
measure() {
  local name=$1
  shift
  bench_seen_dialogs
  "$BUILD/runner/lumenar_app" "$@" >"$work/stdout" 2>"$work/stderr" &
  app=$!
  sleep 4  # the window, the start-up, the open
  if [ "$name" = connecting ]; then
    grab_three "$work/grabs.rgb"
    if cmp -s -n 120000 "$work/grabs.rgb" - < <(tail -c 120000 "$work/grabs.rgb"); then
      echo "the loader stands still: the figure below is not that of a turning loader"
    fi
  fi
  local before after
  before=$(ticks "$app")
  sleep "$seconds"
  after=$(ticks "$app")
  kill -TERM "$app"
  wait "$app" || true
  app=
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v n="$name" \
    'BEGIN { printf "%s face: %.3f s of CPU per second\n", n, t / hz / s }'
}

port=$((20000 + RANDOM % 20000))
figures=()
for run in $(seq "$runs"); do
  echo "run $run (scene graph: ${SCENE_GRAPH:-default})"
  measure start
  measure connecting -i "udp://127.0.0.1:$port" >"$work/line"
  cat "$work/line"
  figures+=("$(awk '/connecting face/ { print $3 }' "$work/line")")
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${figures[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "connecting face: median %s s of CPU per second over %d runs (goal < 0.2)\n", v[int((NR + 1) / 2)], NR }'
