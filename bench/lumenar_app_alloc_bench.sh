#!/usr/bin/env bash
# Heap allocations per second of the player in its real window under Xvfb (software
# rendering) in steady play of a 1080p60 H.264 clip with an MP2 tone, per thread (threads of
# one name summed), counted by bench/zvmaf_alloc_count.c preloaded into the program. The
# window is from FROM to TO seconds after the launch (default 6 to 14: the clip plays from
# about 1 s and lasts 20 s). Uses the Release build of make bench (BUILD names another build
# folder, NO_BUILD=1 measures it as it is).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lumenar_app_bench_window.sh
bench_build

FROM=${FROM:-6}
TO=${TO:-14}
top=$(mktemp -d)
trap 'kill "${xvfb:-0}" "${app:-0}" 2>/dev/null || true; rm -rf "$top"' EXIT
work=$top
clip=$top/clip1080p60.ts
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=1920x1080:r=60:d=20" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=20" \
  -c:v libx264 -preset veryfast -g 60 -b:v 8M -pix_fmt yuv420p -c:a mp2 -f mpegts "$clip"
cc -O2 -shared -fPIC -o "$top/libzvmaf_alloc_count.so" bench/zvmaf_alloc_count.c -lpthread

bench_window
ZVMAF_ALLOC_OUT=$top/allocs ZVMAF_ALLOC_FROM=$FROM ZVMAF_ALLOC_TO=$TO LD_PRELOAD=$top/libzvmaf_alloc_count.so \
  "$BUILD/runner/lumenar_app" -i "file://$clip" >"$top/stdout" 2>"$top/stderr" &
app=$!
for _ in $(seq $(( (TO + 10) * 10 ))); do
  [ -s "$top/allocs" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$app" 2>/dev/null || true
wait "$app" || true
[ -s "$top/allocs" ] || { echo "no count: the player ended before $TO s (see its output)"; tail -20 "$top/stderr"; exit 1; }
echo "allocations per second, $FROM s to $TO s after the launch:"
sort -rn "$top/allocs" | awk '{ printf "%10.1f  %s\n", $1, substr($0, index($0, " ") + 1) }'
