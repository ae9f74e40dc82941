#!/usr/bin/env bash
# The player in its real window under Xvfb (software rendering) on a 10 s 1080p60 H.264 clip,
# beside FFmpeg decoding the same clip to RGBA and throwing it away (the cost of decoding and
# converting alone): whole-process CPU time of each and their ratio (goal: at most 1.6), and
# the frames the window showed per second (goal: 60). Uses the Release build of make bench.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# BUILD names another build folder to measure (then it is only brought up to date).
if [ -z "${BUILD:-}" ]; then
  BUILD=build-bench
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZVMAF_BUILD_TESTS=OFF -DZVMAF_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" -j "${JOBS:-3}" --target lumenar_app lumenar_app_ui >/dev/null

work=$(mktemp -d)
trap 'kill "${xvfb:-0}" "${app:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
clip=$work/clip1080p60.ts
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=1920x1080:r=60:d=10" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=10" \
  -c:v libx264 -preset veryfast -g 60 -b:v 8M -pix_fmt yuv420p -c:a mp2 -f mpegts "$clip"

clock_ticks=$(getconf CLK_TCK)
cpu_of() { awk -v t="$clock_ticks" '{ printf "%.2f", ($14 + $15 + $16 + $17) / t }' "/proc/$1/stat"; }

# FFmpeg alone: decode and convert every frame.
TIMEFORMAT='%U %S'
ffmpeg_cpu=$( { time ffmpeg -nostdin -loglevel error -i "$clip" -pix_fmt rgba -f null - ; } 2>&1 | awk '{ printf "%.2f", $1 + $2 }')

# The player: its own X server and data folder, the clip for 10 s.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
read -r -t 10 number <"$work/display"
export DISPLAY=:$number QT_QUICK_BACKEND=software XDG_DATA_HOME=$work/data HOME=$work
mkdir -p "$work/data/com.varnholt/lumenar_app"
echo '{"eulaDisplayed":true,"whatsNewVersionShown":"1.2"}' > "$work/data/com.varnholt/lumenar_app/AppPreferenceData.json"
"$BUILD/runner/lumenar_app" -i "file://$clip" >"$work/stdout" 2>"$work/stderr" &
app=$!
sleep 4
# The screen's colour says whether the clip plays (the UI's own faces are grey); the distinct
# pictures a 60 Hz capture of 3 s sees are the frames the window showed.
saturation=$(ffmpeg -nostdin -loglevel info -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 \
  -vf signalstats,metadata=print:key=lavfi.signalstats.SATAVG -f null - 2>&1 | sed -n 's/.*SATAVG=\([0-9.]*\).*/\1/p' | tail -1)
shown=$(ffmpeg -nostdin -loglevel info -f x11grab -framerate 60 -video_size 1920x1080 -t 3 -i "$DISPLAY" \
  -vf mpdecimate=max=0:hi=64:lo=32:frac=0 -f null - 2>&1 | sed -n 's/.*frame= *\([0-9]*\).*/\1/p' | tail -1)
sleep 4
app_cpu=$(cpu_of "$app")
kill -TERM "$app"; wait "$app" || true

echo "ffmpeg decode + RGBA conversion: ${ffmpeg_cpu} s CPU"
if awk -v s="${saturation:-0}" 'BEGIN { exit !(s < 5) }'; then
  echo "lumenar_app: ${app_cpu} s CPU over 11 s, but no picture reached the window (screen saturation ${saturation:-?}): nothing to compare"
  exit 0
fi
awk -v a="$app_cpu" -v f="$ffmpeg_cpu" -v n="${shown:-0}" 'BEGIN {
  printf "lumenar_app: %.2f s CPU, %.2fx ffmpeg (goal <= 1.6); %.1f frames shown per second (goal 60)\n", a, a / f, n / 3 }'
echo "copies per frame from engine to screen: the texture path's own figure, bench/glint_texture_bench.sh"
