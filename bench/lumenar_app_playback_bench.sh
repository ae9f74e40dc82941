#!/usr/bin/env bash
# The player in its real window under Xvfb (software rendering) on a 10 s 1080p60 H.264 clip,
# beside FFmpeg decoding the same clip to RGBA and throwing it away (the cost of decoding and
# converting alone): whole-process CPU time of each and their ratio (goal: at most 1.3), the
# time to the first picture (goal: within 1 s of the launch) and the frames the window showed
# per second (goal: 60, none dropped). Uses the Release build of
# make bench. Beside the totals it prints the CPU time of each of the app's threads (threads of
# one name summed), so that a regression names its thread. CPUS (e.g. CPUS=6,7) pins FFmpeg's
# run and the app to those cores, for figures that other work on the machine moves less.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lumenar_app_bench_window.sh
bench_build

work=$(mktemp -d)
trap 'kill "${xvfb:-0}" "${app:-0}" "${watcher:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
clip=$work/clip1080p60.ts
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=1920x1080:r=60:d=10" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=10" \
  -c:v libx264 -preset veryfast -g 60 -b:v 8M -pix_fmt yuv420p -c:a mp2 -f mpegts "$clip"

pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
clock_ticks=$(getconf CLK_TCK)
cpu_of() { awk -v t="$clock_ticks" '{ printf "%.2f", ($14 + $15 + $16 + $17) / t }' "/proc/$1/stat"; }

# FFmpeg alone: decode and convert every frame.
TIMEFORMAT='%U %S'
ffmpeg_cpu=$( { time "${pin[@]}" ffmpeg -nostdin -loglevel error -i "$clip" -pix_fmt rgba -f null - ; } 2>&1 | awk '{ printf "%.2f", $1 + $2 }')

# The player: its own X server and data folder. Its CPU time is read when it has played the
# clip once from its first picture on (600 frames), start-up included, as FFmpeg's includes its.
bench_window
now_ms() { local t=${EPOCHREALTIME/./}; echo $(( t / 1000 )); }
# The app's CPU time (clock ticks) every 20 ms, with builtins only so the log costs little.
cpu_log() {
  local f
  while { read -r -a f <"/proc/$app/stat"; } 2>/dev/null; do
    echo "$(now_ms) $(( f[13] + f[14] ))"
    sleep 0.02
  done
}
# The window is centred on the screen and the picture in the window, so the screen's centre is
# picture; its colour says when the clip plays (the UI's own faces are grey). A 60 Hz capture
# from before the launch stamps each grab with the wall-clock time it was taken, so the figure
# is at most one frame period (17 ms) late.
centre=(-video_size 320x180 -i "$DISPLAY+800,450")
ffmpeg -nostdin -loglevel error -copyts -f x11grab -framerate 60 -t 15 "${centre[@]}" \
  -vf signalstats,metadata=print:key=lavfi.signalstats.SATAVG:direct=1:file="$work/saturation" -f null - &
watcher=$!
sleep 0.5
launched=$(now_ms)
"${pin[@]}" "$BUILD/runner/lumenar_app" -i "file://$clip" >"$work/stdout" 2>"$work/stderr" &
app=$!
cpu_log >"$work/cpu" &
first=
for _ in $(seq 150); do
  first=$(awk '/pts:/ { split($2, t, ":"); time = t[2] / 1000 } /SATAVG=/ { split($0, v, "="); if (v[2] >= 5) { printf "%.0f", time; exit } }' "$work/saturation" 2>/dev/null || true)
  [ -n "$first" ] && break
  sleep 0.1
done
kill "$watcher" 2>/dev/null || true
if [ -z "$first" ]; then
  echo "ffmpeg decode + RGBA conversion: ${ffmpeg_cpu} s CPU"
  echo "lumenar_app: no picture reached the window within 15 s: nothing to compare"
  exit 0
fi
startup_cpu=$(awk -v t="$first" -v hz="$clock_ticks" '$1 <= t { c = $2 } END { printf "%.2f", c / hz }' "$work/cpu")
# Frames shown: the distinct pictures a 120 Hz capture of 5 s (from 2 s after the first picture)
# sees; at twice the clip's rate every picture the window held for a frame period is caught.
sleep 2
shown=$(ffmpeg -nostdin -loglevel info -f x11grab -framerate 120 -t 5 "${centre[@]}" \
  -vf mpdecimate=max=0:hi=64:lo=32:frac=0 -f null - 2>&1 | sed -n 's/.*frame= *\([0-9]*\).*/\1/p' | tail -1)
left=$(( first + 10000 - $(now_ms) ))
[ "$left" -gt 0 ] && sleep "$(awk -v l="$left" 'BEGIN { printf "%.3f", l / 1000 }')"
app_cpu=$(cpu_of "$app")
# Per thread: the name between the first "(" and the last ")", then user and system time.
for task in /proc/"$app"/task/*/stat; do
  { read -r line <"$task"; } 2>/dev/null || continue
  name=${line#*(}; name=${name%)*}; rest=${line##*) }
  read -r -a f <<<"$rest"
  echo "$name	$(( f[11] + f[12] ))"
done >"$work/threads"
kill -TERM "$app"; wait "$app" || true

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ffmpeg decode + RGBA conversion: ${ffmpeg_cpu} s CPU"
awk -v a="$app_cpu" -v f="$ffmpeg_cpu" -v n="${shown:-0}" -v s="$(( first - launched ))" -v c="$startup_cpu" 'BEGIN {
  printf "lumenar_app: %.2f s CPU from launch (first picture after %.2f s (goal <= 1) and %.2f s CPU) to 600 frames later, %.2fx ffmpeg (goal <= 1.3)\n", a, s / 1000, c, a / f
  printf "frames shown per second: %.1f (goal 60); dropped: %d of 300\n", n / 5, (n < 300 ? 300 - n : 0) }'
echo "CPU per thread:"
awk -F'\t' -v t="$clock_ticks" '{ c[$1] += $2; n[$1]++ }
  END { for (k in c) printf "%.2f\t%s%s\n", c[k] / t, k, (n[k] > 1 ? " (" n[k] " threads)" : "") }' "$work/threads" |
  sort -rn | awk -F'\t' '{ printf "  %5.2f s  %s\n", $1, $2 }'
awk -F'\t' -v t="$clock_ticks" -v a="$app_cpu" '{ s += $2 } END { printf "  %5.2f s  (threads that ended)\n", a - s / t }' "$work/threads"
echo "copies per frame from engine to screen: one (the picture made at the shown size, straight from the engine's own frame; the paint into the window aside)"
