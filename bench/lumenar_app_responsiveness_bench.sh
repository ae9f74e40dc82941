#!/usr/bin/env bash
# How long the UI thread of the real window can be held up: the player opens a two-program
# stream, shows its first picture, polls its statistics, switches program ("p") and closes,
# while a 10 ms timer on the UI thread records the largest gap between two of its runs (goal:
# under 250 ms). RUNS repeats it (default 5); LOAD busy loops share the CPUs the player may
# use (CPUS, default all), as another test or a build does on a small machine. Uses the
# Release build of make bench.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lumenar_app_bench_window.sh
bench_build

runs=${RUNS:-5}
load=${LOAD:-0}
cpus=${CPUS:-0-$(( $(nproc) - 1 ))}
work=$(mktemp -d)
busy=()
trap 'kill "${xvfb:-0}" "${app:-0}" "${busy[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
clip=$work/mpts.ts
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=640x360:r=30:d=6" -f lavfi -i "smptebars=s=640x360:r=30:d=6" \
  -map 0:v -map 1:v -c:v libx264 -preset veryfast -program title=one:st=0 -program title=two:st=1 -f mpegts "$clip"

bench_window
for _ in $(seq "$load"); do taskset -c "$cpus" sh -c 'while :; do :; done' & busy+=($!); done

gaps=()
for run in $(seq "$runs"); do
  bench_seen_dialogs
  rm -f "$work/probe"
  LUMENAR_MAIN_THREAD_PROBE=$work/probe taskset -c "$cpus" "$BUILD/runner/lumenar_app" -i "file://$clip" \
    >"$work/stdout" 2>"$work/stderr" &
  app=$!
  # The probe starts with the first frame; then the stream opens and its picture comes.
  for _ in $(seq 300); do [ -s "$work/probe" ] && break; sleep 0.1; done
  sleep 4  # open, first picture, statistics polls
  xdotool search --name "Lumenar Viewer" windowactivate --sync key p >/dev/null 2>&1 || true
  sleep 2
  kill -TERM "$app"; wait "$app" || true
  gap=$(cut -d' ' -f1 "$work/probe" 2>/dev/null || echo "?")
  echo "run $run: largest UI-thread gap ${gap} ms (ending $(cut -d' ' -f2 "$work/probe" 2>/dev/null || echo "?") ms after the first frame)"
  gaps+=("$gap")
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); busy loops: $load on CPUs $cpus"
printf '%s\n' "${gaps[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "largest UI-thread gap: median %s ms, worst %s ms of %d runs (goal < 250 ms)\n", v[int((NR + 1) / 2)], v[NR], NR }'
