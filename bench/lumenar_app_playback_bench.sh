#!/usr/bin/env bash
# The player in its real window under Xvfb (software rendering) on a 10 s 1080p60 H.264 clip,
# beside FFmpeg decoding the same clip to RGBA and throwing it away (the cost of decoding and
# converting alone). Each run measures, in the same round, FFmpeg's and the player's whole-
# process CPU time and their ratio (goal: at most 1.3 on two cores, 1.2 on the default set),
# the time from the player's open of the stream to its first picture on the screen (goal: at
# most 150 ms; the start-up dialogs and the wait after them come before the open and are not
# counted), the time from the launch of the process to that picture on a profile that has seen
# the start-up dialogs (goal: at most 1.5 s) beside FFmpeg's own launch to its first decoded
# and converted picture, and the pictures the window showed per second (goal: 60, none
# dropped).
#
# A second run of each kind plays the same picture for 20 s and measures steady play, from 6 s
# to 16 s after its first picture, untouched by start-up and by the captures: the player's CPU
# time per second beside FFmpeg's for the same stretch of the clip, both as fast as FFmpeg goes
# (its CPU for the first 16 s less that for the first 6 s; goal: at most 1.15 times that) and at
# the clip's own pace (-re, read from /proc within one run at its progress reports for 6 s and
# 16 s of the clip), the context switches per second of all the player's threads (voluntary
# and not, from /proc/PID/task/*/status; goal: at most 800) with the five that switch most, by
# name, beside FFmpeg's per second of the clip (GNU time, the same way as its CPU, and at the
# clip's pace), and the five threads with most CPU time in the stretch; and, at the end of the
# clip, the player's peak resident memory (VmHWM; goal: at most 165 MB) and the highest
# anonymous memory (RssAnon) read every 250 ms, beside FFmpeg's peak resident memory over the
# whole clip.
#
# RUNS rounds (default 5), each a run pinned to the cores in CPUS (default: the last two
# online cores) and a run on every online core, alternated (KINDS="pinned" or "default" keeps
# one of them); then per kind the median of each figure with its spread (lowest to highest),
# and the CPU time of each of the player's threads (median over the runs, threads of one name
# summed), so that a regression names its thread. A run's whole rig (FFmpeg, the X server, the
# captures and the player) is on its cores, as on a machine that has only those. Uses the
# Release build of make bench (BUILD names another build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lumenar_app_bench_window.sh
bench_build

RUNS=${RUNS:-5}
KINDS=${KINDS:-pinned default}
if [ -z "${CPUS:-}" ]; then
  last=$(( $(nproc --all) - 1 ))
  CPUS=$(( last > 0 ? last - 1 : 0 )),$last
fi

all=$(cat /sys/devices/system/cpu/online)
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
clip=$top/clip1080p60.ts
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=1920x1080:r=60:d=10" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=10" \
  -c:v libx264 -preset veryfast -g 60 -b:v 8M -pix_fmt yuv420p -c:a mp2 -f mpegts "$clip"
long_clip=$top/clip1080p60x20.ts
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=1920x1080:r=60:d=20" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=20" \
  -c:v libx264 -preset veryfast -g 60 -b:v 8M -pix_fmt yuv420p -c:a mp2 -f mpegts "$long_clip"

clock_ticks=$(getconf CLK_TCK)
now_ms() { local t=${EPOCHREALTIME/./}; echo $(( t / 1000 )); }
# Waits $1 seconds in the shell itself, on a FIFO nobody writes to: the logs below poll on the
# measured cores while the player runs, and a sleep program started there every few
# milliseconds would count among the player's preemptions and take CPU from it.
mkfifo "$top/idle"
exec {idle_fd}<>"$top/idle"
pause_s() { read -rt "$1" -u "$idle_fd" _ || true; }
cpu_of() { awk -v t="$clock_ticks" '{ printf "%.2f", ($14 + $15 + $16 + $17) / t }' "/proc/$1/stat"; }

# FFmpeg alone on $1: decode and convert every frame (of the first $2 s of the clip, when
# given): "cpu_s switches peak_rss_kb" (its CPU time, its voluntary and involuntary context
# switches, its peak resident memory), from GNU time.
ffmpeg_run_of() {
  /usr/bin/time -f '%U %S %w %c %M' -o "$top/ffmpeg.time" \
    ffmpeg -nostdin -loglevel error ${2:+-t "$2"} -i "$1" -pix_fmt rgba -f null -
  awk '{ printf "%.2f %d %d", $1 + $2, $3 + $4, $5 }' "$top/ffmpeg.time"
}
ffmpeg_cpu_of() { ffmpeg_run_of "$@" | cut -d' ' -f1; }

# FFmpeg on $1 at the clip's own pace (-re), as a player takes it, in one run: "cpu_per_s
# switches_per_s" from its first progress report at or past 6 s of the clip to the first at or
# past 16 s (reports every 20 ms), per second of the clip between the two.
ffmpeg_paced_of() {
  local pid line t from= to=
  rm -f "$top/progress"
  mkfifo "$top/progress"
  ffmpeg -nostdin -loglevel error -re -stats_period 0.02 -progress "$top/progress" -i "$1" \
    -pix_fmt rgba -f null - &
  pid=$!
  # "clip_us cpu_ticks switches" of FFmpeg at clip time $1 (its CPU time that of the whole
  # process, threads that have ended included).
  reading_at() {
    local f
    { read -r -a f <"/proc/$pid/stat"; } 2>/dev/null || return 0
    echo "$1 $(( f[13] + f[14] )) $(switches_of "$pid" | awk -F'\t' '{ s += $3 } END { print s }')"
  }
  while read -r line; do
    [[ $line == out_time_us=* ]] || continue
    t=${line#*=}
    [[ $t =~ ^[0-9]+$ ]] || continue
    if [ -z "$from" ] && [ "$t" -ge 6000000 ]; then
      from=$(reading_at "$t")
    elif [ -n "$from" ] && [ -z "$to" ] && [ "$t" -ge 16000000 ]; then
      to=$(reading_at "$t")
    fi
  done <"$top/progress"
  wait "$pid" || true
  awk -v a="$from" -v b="$to" -v hz="$clock_ticks" 'BEGIN { split(a, x, " "); split(b, y, " ")
    s = (y[1] - x[1]) / 1e6
    if (x[1] <= 0 || s <= 0) { print "0 0"; exit }
    printf "%.3f %.0f", (y[2] - x[2]) / hz / s, (y[3] - x[3]) / s }'
}

# FFmpeg's own launch to its first picture on $1: the wall-clock time, s, of a run that decodes
# and converts one frame.
ffmpeg_first_picture_of() {
  local from=$EPOCHREALTIME
  ffmpeg -nostdin -loglevel error -i "$1" -frames:v 1 -pix_fmt rgba -f null -
  awk -v a="$from" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}

# The run's cores for the subshell of a run of kind $1, and so for everything it starts.
run_on_cores() {
  local cores=$all
  [ "$1" = pinned ] && cores=$CPUS
  taskset -cp "$cores" "$BASHPID" >/dev/null
}

# Starts the player on clip $1 in its own X server and data folder (pid in app, the launch's
# wall-clock time in launched, ms) and waits for its first picture on the screen: first is
# then its time (ms), empty when none came within 15 s; opened is the engine's open (ms), when
# it came. The window is centred on the screen and the picture in the window, so the screen's
# centre is picture; its colour says when the clip plays (the UI's own faces are grey). A 60 Hz
# capture from before the launch stamps each grab with the wall-clock time it was taken, so
# the figure is at most one frame period (17 ms) late. The capture ends with the first picture.
# From the launch on, the function named $2 writes to $3 (its pid in logger).
launch_player() {
  bench_window
  centre=(-video_size 320x180 -i "$DISPLAY+800,450")
  ffmpeg -nostdin -loglevel error -copyts -f x11grab -framerate 60 -t 15 "${centre[@]}" \
    -vf signalstats,metadata=print:key=lavfi.signalstats.SATAVG:direct=1:file="$work/saturation" -f null - \
    2>"$work/capture" &
  watcher=$!
  # Each line the app writes (it flushes every line) with the wall-clock time it was read at,
  # in microseconds: the engine's "Opening" line is the moment of the open.
  mkfifo "$work/out"
  perl -MTime::HiRes=time -ne 'BEGIN { $| = 1 } printf "%.0f %s", time * 1e6, $_' <"$work/out" >"$work/stdout" &
  stamper=$!
  sleep 0.5
  launched=$(now_ms)
  "$BUILD/runner/lumenar_app" -i "file://$1" >"$work/out" 2>"$work/stderr" &
  app=$!
  "$2" >"$3" &
  logger=$!
  first=
  for _ in $(seq 150); do
    first=$(awk '/pts:/ { split($2, t, ":"); time = t[2] / 1000 } /SATAVG=/ { split($0, v, "="); if (v[2] >= 5) { printf "%.0f", time; exit } }' "$work/saturation" 2>/dev/null || true)
    [ -n "$first" ] && break
    sleep 0.1
  done
  kill "$watcher" 2>/dev/null || true
  opened=$(awk '/ZVMAFPlayerEngine Opening/ { printf "%.0f", $1 / 1000; exit }' "$work/stdout")
  if [ -z "$first" ]; then
    echo "$kind run $n: no picture reached the window within 15 s;" \
      "$([ -n "$opened" ] && echo "the open came $(( opened - launched )) ms after the launch" || echo "no open")" >&2
  fi
}

# Sleeps until $1 ms after the first picture.
sleep_until() {
  local left=$(( first + $1 - $(now_ms) ))
  [ "$left" -gt 0 ] && sleep "$(awk -v l="$left" 'BEGIN { printf "%.3f", l / 1000 }')"
  return 0
}

# One run: "kind ffmpeg_cpu app_cpu ratio after_open after_launch startup_cpu shown_per_s dropped
# open_after_launch open_cpu ffmpeg_first_picture"
# to $top/results, the player's threads to $top/threads.<kind>.<n>. In a subshell of its own,
# so that its X server, environment and clean-up stay its own.
play_once() (
  kind=$1 n=$2
  work=$top/run.$kind.$n
  mkdir -p "$work"
  run_on_cores "$kind"
  trap 'kill "${xvfb:-0}" "${app:-0}" "${watcher:-0}" "${stamper:-0}" "${logger:-0}" 2>/dev/null || true' EXIT

  ffmpeg_cpu=$(ffmpeg_cpu_of "$clip")
  ffmpeg_first=$(ffmpeg_first_picture_of "$clip")

  # The player. Its CPU time is read when it has played the clip once from its first picture
  # on (600 frames), start-up included, as FFmpeg's includes its.
  # The app's CPU time (clock ticks) every 20 ms, with builtins only so the log costs little.
  cpu_log() {
    local f t
    while { read -r -a f <"/proc/$app/stat"; } 2>/dev/null; do
      t=${EPOCHREALTIME/./}
      echo "$(( t / 1000 )) $(( f[13] + f[14] ))"
      pause_s 0.02
    done
  }
  launch_player "$clip" cpu_log "$work/cpu"
  [ -n "$first" ] || return 0
  cpu_at() { awk -v t="$1" -v hz="$clock_ticks" '$1 <= t { c = $2 } END { printf "%.2f", c / hz }' "$work/cpu"; }
  startup_cpu=$(cpu_at "$first")
  open_cpu=$(cpu_at "${opened:-0}")
  # Frames shown: the distinct pictures a 120 Hz capture of 5 s (from 2 s after the first
  # picture) sees; at twice the clip's rate every picture the window held for a frame period
  # is caught.
  sleep 2
  shown=$(ffmpeg -nostdin -loglevel info -f x11grab -framerate 120 -t 5 "${centre[@]}" \
    -vf mpdecimate=max=0:hi=64:lo=32:frac=0 -f null - 2>&1 | sed -n 's/.*frame= *\([0-9]*\).*/\1/p' | tail -1)
  sleep_until 10000
  app_cpu=$(cpu_of "$app")
  # Per thread: the name between the first "(" and the last ")", then user and system time.
  for task in /proc/"$app"/task/*/stat; do
    { read -r line <"$task"; } 2>/dev/null || continue
    name=${line#*(}; name=${name%)*}; rest=${line##*) }
    read -r -a f <<<"$rest"
    echo "$name	$(( f[11] + f[12] ))"
  done | awk -F'\t' -v t="$clock_ticks" -v a="$app_cpu" '{ c[$1] += $2; n[$1]++; s += $2 }
    END { for (k in c) printf "%s%s\t%.2f\n", k, (n[k] > 1 ? " (" n[k] " threads)" : ""), c[k] / t
          printf "(threads that ended)\t%.2f\n", a - s / t }' >"$top/threads.$kind.$n"
  kill -TERM "$app"; wait "$app" || true
  echo "$(cut -d' ' -f1 /proc/loadavg)" >"$top/load.$kind.$n"
  awk -v k="$kind" -v f="$ffmpeg_cpu" -v a="$app_cpu" -v o="${opened:-}" -v l="$launched" -v p="$first" \
      -v c="$startup_cpu" -v s="${shown:-0}" -v oc="$open_cpu" -v ff="$ffmpeg_first" 'BEGIN {
    after_open = (o == "" ? -1 : (p - o) / 1000)
    printf "%s %.2f %.2f %.3f %.3f %.3f %.2f %.1f %d %.3f %.2f %.3f\n", k, f, a, a / f, after_open, (p - l) / 1000, c, s / 5,
           (s < 300 ? 300 - s : 0), (o == "" ? -1 : (o - l) / 1000), oc, ff }' >>"$top/results"
)

# Every thread of the player: "tid<TAB>name<TAB>voluntary + non-voluntary context
# switches<TAB>CPU time in clock ticks".
switches_of() {
  local task key value name count line f
  for task in /proc/"$1"/task/*; do
    name= count=0
    { while read -r key value; do
        case $key in
          Name:) name=$value ;;
          voluntary_ctxt_switches: | nonvoluntary_ctxt_switches:) count=$(( count + value )) ;;
        esac
      done <"$task/status"; read -r line <"$task/stat"; } 2>/dev/null || continue
    read -r -a f <<<"${line##*) }"
    printf '%s\t%s\t%s\t%s\n' "${task##*/}" "$name" "$count" "$(( f[11] + f[12] ))"
  done
}

# One steady run on the 20 s clip: "kind app_cpu_per_s switches_per_s threads peak_rss_mb
# peak_anon_mb ffmpeg_cpu_per_s ffmpeg_switches_per_s ffmpeg_peak_rss_mb ffmpeg_paced_cpu_per_s
# ffmpeg_paced_switches_per_s" to $top/steady; the context switches per second by thread name
# to $top/switches.<kind>.<n>, and the CPU time per second by thread name to
# $top/steadycpu.<kind>.<n>.
steady_once() (
  kind=$1 n=$2
  work=$top/steady.$kind.$n
  mkdir -p "$work"
  run_on_cores "$kind"
  trap 'kill "${xvfb:-0}" "${app:-0}" "${watcher:-0}" "${stamper:-0}" "${logger:-0}" 2>/dev/null || true' EXIT

  # FFmpeg's steady figures: as fast as it goes, its CPU and its context switches for the
  # clip's first 16 s less those for its first 6 s, per second of the clip, and its peak memory
  # over the whole clip; at the clip's pace, the same stretch measured within one run.
  ffmpeg_steady=$(awk -v a="$(ffmpeg_run_of "$long_clip" 6)" -v b="$(ffmpeg_run_of "$long_clip" 16)" \
    -v w="$(ffmpeg_run_of "$long_clip")" -v p="$(ffmpeg_paced_of "$long_clip")" 'BEGIN {
      split(a, x, " "); split(b, y, " "); split(w, z, " ")
      printf "%.3f %.0f %.1f %s", (y[1] - x[1]) / 10, (y[2] - x[2]) / 10, z[3] / 1024, p }')

  # The highest anonymous memory, kB, read every 250 ms (the last line holds it).
  anon_log() {
    local key value rest top=0
    while :; do
      { while read -r key value rest; do
          if [ "$key" = RssAnon: ]; then
            [ "$value" -gt "$top" ] && { top=$value; echo "$top"; }
            break
          fi
        done <"/proc/$app/status"; } 2>/dev/null || return 0
      pause_s 0.25
    done
  }
  launch_player "$long_clip" anon_log "$work/anon"
  [ -n "$first" ] || return 0
  sleep_until 6000
  from=$(now_ms) cpu_from=$(cpu_of "$app")
  switches_of "$app" >"$work/switches.from"
  sleep_until 16000
  to=$(now_ms) cpu_to=$(cpu_of "$app")
  switches_of "$app" >"$work/switches.to"
  # Per thread name, switches and CPU time (s) per second, the switches of all threads in the
  # "(all)" line. Threads that began within the stretch count from none; those that ended in it
  # are not seen.
  awk -F'\t' -v s="$(( to - from ))" -v hz="$clock_ticks" -v cpu="$top/steadycpu.$kind.$n" '
    NR == FNR { was[$1] = $3; wascpu[$1] = $4; next }
    { d = $3 - was[$1]; byname[$2] += d; cpuof[$2] += $4 - wascpu[$1]; count[$2]++; all += d; threads++ }
    END { for (k in byname) {
            name = k (count[k] > 1 ? " (" count[k] " threads)" : "")
            printf "%s\t%.0f\n", name, byname[k] * 1000 / s
            printf "%s\t%.3f\n", name, cpuof[k] * 1000 / s / hz >cpu
          }
          printf "(all)\t%.0f\t%d\n", all * 1000 / s, threads }' "$work/switches.from" "$work/switches.to" >"$work/switches"
  grep -v '^(all)' "$work/switches" >"$top/switches.$kind.$n"
  # Peak memory at the end of the clip.
  sleep_until 19500
  hwm=$(awk '$1 == "VmHWM:" { print $2 }' "/proc/$app/status")
  kill "$logger" 2>/dev/null || true
  kill -TERM "$app"; wait "$app" || true
  anon=$(tail -1 "$work/anon")
  awk -v k="$kind" -v s="$(( to - from ))" -v a="$cpu_from" -v b="$cpu_to" \
      -v sw="$(awk -F'\t' '$1 == "(all)" { print $2, $3 }' "$work/switches")" -v h="${hwm:-0}" -v an="${anon:-0}" \
      -v f="$ffmpeg_steady" 'BEGIN {
    split(sw, w, " "); split(f, g, " ")
    printf "%s %.3f %d %d %.1f %.1f %.3f %d %.1f %.3f %d\n", k, (b - a) * 1000 / s, w[1], w[2], h / 1024, an / 1024,
           g[1], g[2], g[3], g[4], g[5] }' >>"$top/steady"
)

has_kind() { [[ " $KINDS " == *" $1 "* ]]; }
echo "pinned runs on cores $CPUS, default runs on cores $all: $RUNS rounds, alternated; kinds: $KINDS"
for n in $(seq "$RUNS"); do
  for kind in pinned default; do
    has_kind "$kind" || continue
    play_once "$kind" "$n"
    steady_once "$kind" "$n"
  done
done
[ -s "$top/results" ] || { echo "no run showed a picture: nothing to compare"; exit 0; }

# "median (lowest to highest)" of the numbers on standard input, a line each; "-" for none.
median_spread() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "-"; exit }
                  m = (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)
                  printf "%s (%s to %s)", m, v[1], v[NR] }'
}
# Median and spread of column $2 of the lines of kind $1 in file $3 (the results by default).
stat_of() { awk -v k="$1" -v c="$2" '$1 == k { print $c }' "${3:-$top/results}" | median_spread; }
# Median and spread of the player's steady CPU over column $2 of the steady lines of kind $1.
ratio_of() { awk -v k="$1" -v c="$2" '$1 == k && $c > 0 { printf "%.3f\n", $2 / $c }' "$top/steady" | median_spread; }
# Per name, the median of the values of files $1...: "median<TAB>name", largest first.
median_by_name() {
  cat "$@" | awk -F'\t' '{ v[$1] = v[$1] " " $2 } END { for (k in v) print k "\t" v[k] }' |
    while IFS=$'\t' read -r name values; do
      printf '%s\t%s\n' "$(tr ' ' '\n' <<<"$values" | sed '/^$/d' | sort -g |
        awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')" "$name"
    done | sort -rn
}
for kind in pinned default; do
  runs=$(awk -v k="$kind" '$1 == k' "$top/results" | wc -l)
  [ "$runs" -gt 0 ] || continue
  goal=1.3
  [ "$kind" = default ] && goal=1.2
  echo
  if [ "$kind" = pinned ]; then
    echo "== pinned to cores $CPUS: $runs runs; load at the runs: $(cat "$top"/load.pinned.* | paste -sd' ')"
  else
    echo "== default cores (other work on the machine ran meanwhile): $runs runs; load at the runs: $(cat "$top"/load.default.* | paste -sd' ')"
  fi
  echo "ratio, per run: $(awk -v k="$kind" '$1 == k { printf "%s ", $4 }' "$top/results")"
  echo "app CPU / ffmpeg CPU, median (spread): $(stat_of "$kind" 4) (goal <= $goal)"
  echo "ffmpeg decode + RGBA conversion, s CPU: $(stat_of "$kind" 2)"
  echo "lumenar_app, s CPU from launch to 600 frames after its first picture: $(stat_of "$kind" 3)"
  echo "first picture after the open, s: $(stat_of "$kind" 5) (goal <= 0.15)"
  echo "launch to the first picture on the screen (seen dialogs), s: $(stat_of "$kind" 6) (goal <= 1.5); app CPU by then, s: $(stat_of "$kind" 7)"
  echo "  ffmpeg's launch to its first picture decoded and converted, s: $(stat_of "$kind" 12)"
  echo "the open after the launch, s: $(stat_of "$kind" 10); app CPU by then, s: $(stat_of "$kind" 11)"
  echo "frames shown per second: $(stat_of "$kind" 8) (goal 60); dropped of 300: $(stat_of "$kind" 9)"
  steady=$(awk -v k="$kind" '$1 == k' "$top/steady" 2>/dev/null | wc -l)
  if [ "$steady" -gt 0 ]; then
    echo "steady play, 6 s to 16 s of the 20 s clip ($steady runs):"
    echo "  lumenar_app, s CPU per s: $(stat_of "$kind" 2 "$top/steady")"
    echo "  ffmpeg's for the same stretch, as fast as it goes (two runs): $(stat_of "$kind" 7 "$top/steady"); at the clip's pace (one run): $(stat_of "$kind" 10 "$top/steady")"
    echo "  ratio to ffmpeg as fast as it goes: $(ratio_of "$kind" 7) (goal <= 1.15); at the clip's pace: $(ratio_of "$kind" 10)"
    echo "  context switches per s, all threads: $(stat_of "$kind" 3 "$top/steady") (goal <= 800), over $(stat_of "$kind" 4 "$top/steady") threads"
    echo "  ffmpeg's per s of the clip, as fast as it goes: $(stat_of "$kind" 8 "$top/steady"); at the clip's pace: $(stat_of "$kind" 11 "$top/steady")"
    echo "  most switches per s, median of the runs:"
    median_by_name "$top"/switches."$kind".* | head -5 | awk -F'\t' '{ printf "    %6.0f  %s\n", $1, $2 }'
    echo "  most CPU, s per s, median of the runs:"
    median_by_name "$top"/steadycpu."$kind".* | head -5 | awk -F'\t' '{ printf "    %6.3f  %s\n", $1, $2 }'
    echo "  peak resident memory (VmHWM), MB: $(stat_of "$kind" 5 "$top/steady") (goal <= 165); highest anonymous (RssAnon), MB: $(stat_of "$kind" 6 "$top/steady"); ffmpeg's peak resident, MB: $(stat_of "$kind" 9 "$top/steady")"
  fi
  echo "CPU per thread, s, median of the runs:"
  median_by_name "$top"/threads."$kind".* | awk -F'\t' '{ printf "  %5.2f s  %s\n", $1, $2 }'
done
