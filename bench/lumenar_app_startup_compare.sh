#!/usr/bin/env bash
# Launch to first picture of two builds, side by side: usage
#   bench/lumenar_app_startup_compare.sh BEFORE_BUILD AFTER_BUILD
# Each round launches both builds once, in turns (the one that goes first alternates), on a
# profile that has seen the start-up dialogs, each in its own X server and data folder, all of
# it pinned to the cores in CPUS (default: the last two online cores). Per launch: the time from
# the launch to the first picture on the screen, to the engine's open, from the first key frame
# decoded to that picture (goal: a picture within 1.2 s of the launch, 0.15 s of its key frame),
# and the app's CPU time by the first picture; then per build the median of RUNS rounds (default
# 5) with its spread. Each launch plays into a PulseAudio null sink of its own that nothing else
# plays into (a sink that starts a new stream only after its idle block, up to 2 s). The
# builds are measured as they are (build them first, e.g. cmake --build <dir> --target
# lumenar_app lumenar_app_ui).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lumenar_app_bench_window.sh

[ $# -eq 2 ] || { echo "usage: $0 BEFORE_BUILD AFTER_BUILD" >&2; exit 2; }
builds=("$1" "$2")
for b in "${builds[@]}"; do
  [ -x "$b/runner/lumenar_app" ] || { echo "$b/runner/lumenar_app: not built" >&2; exit 2; }
done
RUNS=${RUNS:-5}
if [ -z "${CPUS:-}" ]; then
  last=$(( $(nproc --all) - 1 ))
  CPUS=$(( last > 0 ? last - 1 : 0 )),$last
fi
taskset -cp "$CPUS" $$ >/dev/null

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
clip=$top/clip.ts
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=1920x1080:r=60:d=10" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=10" \
  -c:v libx264 -preset veryfast -g 60 -b:v 8M -pix_fmt yuv420p -c:a mp2 -f mpegts "$clip"

clock_ticks=$(getconf CLK_TCK)
now_ms() { local t=${EPOCHREALTIME/./}; echo $(( t / 1000 )); }

# One launch of build $1 (index $2): "index picture_s open_s cpu_s" to $top/results.
launch_once() (
  BUILD=$1 index=$2
  work=$(mktemp -d -p "$top")
  trap 'kill "${xvfb:-0}" "${app:-0}" "${watcher:-0}" "${stamper:-0}" "${pulse:-0}" 2>/dev/null || true' EXIT
  bench_pulse
  bench_window
  # The screen's centre is picture once the clip plays (the UI's own faces are grey); a 60 Hz
  # capture from before the launch stamps each grab with its wall-clock time.
  ffmpeg -nostdin -loglevel error -copyts -f x11grab -framerate 60 -t 15 -video_size 320x180 -i "$DISPLAY+800,450" \
    -vf signalstats,metadata=print:key=lavfi.signalstats.SATAVG:direct=1:file="$work/saturation" -f null - \
    2>"$work/capture" &
  watcher=$!
  mkfifo "$work/out"
  perl -MTime::HiRes=time -ne 'BEGIN { $| = 1 } printf "%.0f %s", time * 1e6, $_' <"$work/out" >"$work/stdout" &
  stamper=$!
  sleep 0.5
  launched=$(now_ms)
  "$BUILD/runner/lumenar_app" -i "file://$clip" >"$work/out" 2>"$work/stderr" &
  app=$!
  first= cpu=
  for _ in $(seq 300); do
    first=$(awk '/pts:/ { split($2, t, ":"); time = t[2] / 1000 } /SATAVG=/ { split($0, v, "="); if (v[2] >= 5) { printf "%.0f", time; exit } }' "$work/saturation" 2>/dev/null || true)
    [ -n "$first" ] && break
    # The app's CPU time is read on every look, so the last one before the picture is seen holds.
    { read -r -a f <"/proc/$app/stat"; } 2>/dev/null && cpu=$(( f[13] + f[14] ))
    sleep 0.05
  done
  opened=$(awk '/ZVMAFPlayerEngine Opening/ { printf "%.0f", $1 / 1000; exit }' "$work/stdout")
  keyed=$(awk '/Decoder received a key frame/ { printf "%.0f", $1 / 1000; exit }' "$work/stdout")
  if [ -z "$first" ]; then
    echo "$BUILD: no picture within 15 s" >&2
    return 0
  fi
  awk -v i="$index" -v l="$launched" -v p="$first" -v o="${opened:-}" -v k="${keyed:-}" -v c="${cpu:-0}" -v hz="$clock_ticks" 'BEGIN {
    printf "%d %.3f %.3f %.2f %.3f\n", i, (p - l) / 1000, (o == "" ? -1 : (o - l) / 1000), c / hz, (k == "" ? -1 : (p - k) / 1000) }' >>"$top/results"
)

echo "pinned to cores $CPUS, $RUNS rounds; load $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $(seq "$RUNS"); do
  if [ $(( n % 2 )) -eq 1 ]; then order="0 1"; else order="1 0"; fi
  for i in $order; do launch_once "${builds[$i]}" "$i"; done
done
[ -s "$top/results" ] || { echo "no launch showed a picture"; exit 1; }

stat_of() {
  awk -v i="$1" -v c="$2" '$1 == i { print $c }' "$top/results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) { print "-"; exit }
           m = (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)
           printf "%s (%s to %s)", m, v[1], v[NR] }'
}
for i in 0 1; do
  label=before
  [ "$i" = 1 ] && label=after
  echo "$label ${builds[$i]}: $(awk -v i="$i" '$1 == i' "$top/results" | wc -l) launches"
  echo "  launch to first picture, s: $(stat_of "$i" 2)"
  echo "  launch to the open, s: $(stat_of "$i" 3)"
  echo "  first key frame decoded to the picture, s: $(stat_of "$i" 5)"
  echo "  app CPU by the picture (last look before it), s: $(stat_of "$i" 4)"
done
