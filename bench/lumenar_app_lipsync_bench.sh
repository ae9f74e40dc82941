#!/usr/bin/env bash
# Lip sync of the player in its real window: a 12 s clip that flashes white and beeps together
# at the start of every second plays under Xvfb into a private PulseAudio null sink that nothing
# else plays into. The beep is made sample by sample: made by switching a tone's volume, it
# switched with the tone's 1024-sample frames, so each beep began 0 to 18.7 ms after its flash
# (2.7 ms more each second, back every 8 s), a swing once taken for the sink's monitor's. The
# screen's centre is grabbed at 250 Hz (x11grab, 4 ms apart: at 60 Hz a flash was seen 8 ms late
# on average, and the figure read that much early) and the sink's monitor recorded (pulse),
# both stamped with the wall clock (-copyts); flash onsets come from signalstats, beep onsets
# from astats RMS over 1 ms windows, placed by their sample count from the recording's median
# stamp (the recorder's stamps wander while the server settles). The recorder reads the monitor
# in 5 ms fragments, which asks the sink for short blocks: at the blocks the player's stream
# alone asks for (25 ms), the monitor hands its samples on through a buffer of about 15 ms that
# its stream's timing does not count (pactl's "Buffer Latency" of the recorder), and a recorder
# left to the server's fragment size reads the sound that much late. The clip's first flash is
# left out: its picture is shown before the sound has started, by design. Printed: each flash's
# beep offset in ms (positive: the sound comes after its picture), their median and the largest.
# Goals: median within +-10 ms, every pair within +-25 ms. On the software scene graph a picture
# reaches the screen a steady 2 ms after it is handed over and the pairs lie within the grab's
# 4 ms; on the default scene graph it takes 3 to 40 ms, by the machine's load, and the figures
# spread with it. The rig's own delays (capture, sink) are in every figure alike; a player in
# step with its sound reads about 0 ms here. SCENE_GRAPH=default runs the app on Qt's default
# scene graph (OpenGL, llvmpipe) instead of the software one. Uses the Release build of make
# bench (BUILD names another build folder); CPUS pins the app to those cores.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lumenar_app_bench_window.sh
bench_build

work=$(mktemp -d)
trap 'kill "${app:-0}" "${grab:-0}" "${record:-0}" "${pulse:-0}" "${xvfb:-0}" 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
clip=$work/flash_beep.ts
# White for the first 100 ms of every second, black otherwise; a 1 kHz tone at the same times.
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "color=c=black:s=1280x720:r=60:d=12,drawbox=c=white:t=fill:enable='lt(mod(t\,1)\,0.1)'" \
  -f lavfi -i "aevalsrc='0.5*sin(2*PI*1000*t)*lt(mod(t\,1)\,0.1)':s=48000:d=12" \
  -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a mp2 -b:a 192k -f mpegts "$clip"

bench_pulse
bench_window
[ "${SCENE_GRAPH:-software}" = default ] && unset QT_QUICK_BACKEND

# The window is centred on the screen and the picture in the window: the screen's centre is
# picture. Both captures run from before the launch until the clip has played.
ffmpeg -nostdin -loglevel error -copyts -f x11grab -framerate 250 -t 17 -video_size 64x36 -i "$DISPLAY+928,522" \
  -vf settb=1/1000000,signalstats,metadata=print:key=lavfi.signalstats.YAVG:direct=1:file="$work/luma" -f null - &
grab=$!
ffmpeg -nostdin -loglevel error -copyts -f pulse -sample_rate 48000 -channels 2 -fragment_size 960 -t 17 \
  -i lumenar_null.monitor \
  -af asettb=1/1000000,asetnsamples=n=48,astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats.Overall.RMS_level:direct=1:file="$work/rms" \
  -f null - &
record=$!
sleep 1
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
"${pin[@]}" "$BUILD/runner/lumenar_app" -i "file://$clip" >"$work/stdout" 2>"$work/stderr" &
app=$!
wait "$grab" "$record" || true
kill -TERM "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true

# Onsets in ms of wall-clock time (both captures count in microseconds): a window above the
# threshold after one below it. The sound's windows are 1 ms each, counted from the median of
# their stamps less their place.
windows() {
  awk -v key="$1" -v threshold="$2" '
    /pts:/ { split($0, f, "frame:"); split(f[2], n, " "); split($0, p, "pts:"); split(p[2], q, " ")
             frame = n[1]; stamp = q[1] / 1000 }
    index($0, key "=") { split($0, v, "="); printf "%d %.1f %d\n", frame, stamp, (v[2] != "-inf" && v[2] + 0 > threshold) }' "$3"
}
onsets() {
  awk -v anchor="$1" -v step="$2" '{ time = step > 0 ? anchor + $1 * step : $2
                                     if ($3 && !was) printf "%.1f\n", time; was = $3 }'
}
windows lavfi.signalstats.YAVG 128 "$work/luma" | onsets 0 0 >"$work/flashes"
windows lavfi.astats.Overall.RMS_level -30 "$work/rms" >"$work/sound"
anchor=$(awk '{ printf "%.1f\n", $2 - $1 }' "$work/sound" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
onsets "$anchor" 1 <"$work/sound" >"$work/beeps"
[ -n "${KEEP:-}" ] && echo "kept: $work"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "flashes seen: $(wc -l <"$work/flashes"), beeps heard: $(wc -l <"$work/beeps")"
# Each flash with the beep nearest to it, within 250 ms (the window's first, blank frames are
# bright too, with no beep near them), from the clip's second flash on: the first comes with the
# first picture, shown while the sound is on its way, so flashes within half a second of the
# first beep are left out.
awk 'NR == FNR { beep[n++] = $1; next }
     n > 0 && $1 < beep[0] + 500 { next }
     { best = ""; for (i = 0; i < n; i++) { d = beep[i] - $1; if (d > -250 && d < 250 && (best == "" || (d < 0 ? -d : d) < (best < 0 ? -best : best))) best = d }
       if (best != "") printf "%.1f\n", best }' "$work/beeps" "$work/flashes" >"$work/pairs"
if [ ! -s "$work/pairs" ]; then
  echo "no flash with its beep: nothing to compare"
  exit 0
fi
echo "beep after flash, ms, in order: $(paste -sd' ' "$work/pairs")"
sort -n "$work/pairs" | awk '{ v[NR] = $1; a = ($1 < 0 ? -$1 : $1); if (a > worst) worst = a }
  END { m = (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)
        printf "pairs: %d; median %.1f ms (goal within +-10); largest %.1f ms (goal within 25)\n", NR, m, worst }'
