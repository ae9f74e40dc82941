#!/usr/bin/env bash
# Glass-to-glass latency of the player in its real window on a live stream: FFmpeg sends a
# live 720p30 stream (libx264 ultrafast, zerolatency, a key frame a second; mp2 sound) as
# MPEG-TS over UDP. The picture is black but for a flash at the start of every second, of a
# grey level that steps through eight values, so that a delay of more than a second is not
# taken for a short one. A relay of our own (lumenar_app_latency_relay) passes the datagrams
# on and stamps each with the wall clock; the screen's centre is grabbed at 60 Hz under Xvfb
# (software rendering), each grab stamped with the wall clock too; the sound goes to a
# private PulseAudio null sink. For each flash: the time it shows on screen minus the time
# the last datagram of its picture passed the relay.
#
# Transports (TRANSPORTS, default "udp srt"): udp, the player on the relay's stream; srt, the
# relay's stream into a router session of our own (tests/stream_relay) that serves it to the
# player as an SRT listener, both ends with latency=200 (SRT_LATENCY); router-udp, the same
# router session sending UDP, which tells the router's share from SRT's. Printed per
# transport: each flash's delay in ms, the median of the first ten, of flashes 3-12 and of the
# last fifteen, the delay at the start, after 10 s and after 40 s (each the median of three
# flashes about that second), how long a flash stayed on screen and the pictures the player
# dropped, and the player's own latency lines. Goals (UDP, latency 160): last fifteen at most
# 280 ms and at most 20 ms above flashes 3-12; SRT at latency 200: the same creep bound.
#
# With OPEN_FIRST=1 the player is started first and waits on the address, and the sender
# starts 4 s later: the delay of flash 0 (the stream's first picture, a key frame) is then
# the live open's, from that picture's last datagram to the screen.
#
# Settings: SECONDS_OF_FLASHES (60), LATENCY (the player's --latency; unset: its default 160),
# AUDIO=0 for a stream without sound (the player then paces on the pictures' clock),
# VIDEO_BITRATE (e.g. 6M: a constant bit rate instead of the few hundred kbit/s of a black
# picture), CPUS pins the player to those cores (CPUS=6,7), SENDER_CPUS the sender, relays, X
# server, sound server and grab (SENDER_CPUS=4,5), KEEP=1 keeps the work folder. Uses the
# Release build of make bench (BUILD names another build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lumenar_app_bench_window.sh
bench_build
cmake --build "$BUILD" -j "${JOBS:-3}" --target zvmaf_stream_relay >/dev/null
router_tool=$BUILD/tests/stream_relay/zvmaf_stream_relay

flashes=${SECONDS_OF_FLASHES:-60}
transports=${TRANSPORTS:-udp srt}
srt_latency=${SRT_LATENCY:-200}
audio=${AUDIO:-1}
open_first=${OPEN_FIRST:-0}
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
side=()
[ -n "${SENDER_CPUS:-}" ] && side=(taskset -c "$SENDER_CPUS")

work=$(mktemp -d)
cleanup() {
  for p in "${app:-}" "${grab:-}" "${sender:-}" "${router:-}" "${relay:-}" "${silence:-}" "${pulse:-}" "${xvfb:-}"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] && echo "kept: $work" || rm -rf "$work"
}
trap cleanup EXIT
# The stamping relay stands alone (no engine code), so it is built here for every build folder.
relay_tool=$work/lumenar_app_latency_relay
c++ -O2 -std=c++17 -o "$relay_tool" bench/lumenar_app_latency_relay.cpp

free_udp_port() {
  local port
  for _ in $(seq 50); do
    port=$(( 20000 + RANDOM % 30000 ))
    if ! ss -Hlun "sport = :$port" | grep -q .; then echo "$port"; return; fi
  done
  return 1
}

# Eight grey levels (RGB), one per second in turn; a flash lasts the first 100 ms (three
# pictures) of its second.
levels=(48 74 100 126 152 178 204 230)
flash_filters=""
for i in "${!levels[@]}"; do
  g=$(printf '0x%02x%02x%02x' "${levels[$i]}" "${levels[$i]}" "${levels[$i]}")
  flash_filters+=",drawbox=c=$g:t=fill:enable='lt(mod(t\,1)\,0.1)*eq(mod(floor(t)\,8)\,$i)'"
done

mkdir -p "$work/pulse"
XDG_RUNTIME_DIR=$work/pulse HOME=$work/pulse "${side[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --load="module-null-sink sink_name=lumenar_null" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" >/dev/null 2>&1 &
pulse=$!
for _ in $(seq 100); do [ -S "$work/pulse/native" ] && break; sleep 0.05; done
export PULSE_SERVER=unix:$work/pulse/native
# Silence into the sink from the start, so that it runs all along.
"${side[@]}" pacat -p --raw --format=s16le --rate=48000 --channels=2 --latency-msec=10 </dev/zero &
silence=$!

if [ -n "${SENDER_CPUS:-}" ]; then
  mkfifo "$work/display"
  taskset -c "$SENDER_CPUS" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 10 number <"$work/display"
  export DISPLAY=:$number QT_QUICK_BACKEND=software XDG_DATA_HOME=$work/data HOME=$work
  mkdir -p "$work/data/com.varnholt/lumenar_app"
  bench_seen_dialogs
else
  bench_window
fi

# One run: the sender, the relay (and for SRT the router session), the grab and the player
# for the flashes plus a few seconds, then the figures from the relay's log and the grab.
run_transport() {
  local transport=$1 out=$work/$1
  mkdir -p "$out"
  local relay_port player_port router_port input
  relay_port=$(free_udp_port)
  player_port=$(free_udp_port)
  "${side[@]}" "$relay_tool" "$relay_port" "$player_port" "$out/relay" &
  relay=$!
  case $transport in
    udp) input="udp://127.0.0.1:$player_port" ;;
    srt)
      router_port=$(free_udp_port)
      "${side[@]}" "$router_tool" "udp://127.0.0.1:$player_port" "srt://:$router_port?mode=listener&latency=$srt_latency" \
        >"$out/router.out" 2>&1 &
      router=$!
      input="srt://127.0.0.1:$router_port?latency=$srt_latency"
      ;;
    router-udp)
      router_port=$(free_udp_port)
      "${side[@]}" "$router_tool" "udp://127.0.0.1:$player_port" "udp://127.0.0.1:$router_port?pkt_size=1316" \
        >"$out/router.out" 2>&1 &
      router=$!
      input="udp://127.0.0.1:$router_port"
      ;;
    *) echo "unknown transport $transport"; return 1 ;;
  esac
  sleep 0.5
  local sound=(-an)
  [ "$audio" = 1 ] && sound=(-re -f lavfi -i "sine=frequency=440:sample_rate=48000" -c:a mp2 -b:a 192k)
  local length=$(( flashes + 6 ))
  local rate=()
  [ -n "${VIDEO_BITRATE:-}" ] && rate=(-b:v "$VIDEO_BITRATE" -minrate "$VIDEO_BITRATE" -maxrate "$VIDEO_BITRATE" -bufsize 1M -x264-params nal-hrd=cbr)
  local options=(-i "$input")
  [ -n "${LATENCY:-}" ] && options+=(--latency "$LATENCY")
  start_sender() {
    "${side[@]}" ffmpeg -nostdin -loglevel error -re -f lavfi -i "color=c=black:s=1280x720:r=30$flash_filters" \
      "${sound[@]}" -t "$length" -c:v libx264 "${rate[@]}" -preset ultrafast -tune zerolatency -g 30 -pix_fmt yuv420p \
      -f mpegts "udp://127.0.0.1:$relay_port?pkt_size=1316" &
    sender=$!
  }
  start_grab() {
    # The screen's centre is picture (the window is centred, and the picture in it).
    "${side[@]}" ffmpeg -nostdin -loglevel error -copyts -f x11grab -framerate 60 -t "$(( length + 2 ))" -video_size 320x180 \
      -i "$DISPLAY+800,450" \
      -vf settb=1/1000000,signalstats,metadata=print:key=lavfi.signalstats.YAVG:direct=1:file="$out/luma" -f null - 2>"$out/grab.err" &
    grab=$!
  }
  start_app() {
    "${pin[@]}" "$BUILD/runner/lumenar_app" "${options[@]}" >"$out/stdout" 2>"$out/stderr" &
    app=$!
  }
  if [ "$open_first" = 1 ]; then
    # The player waits on the address before the sender starts: flash 0, the stream's first
    # picture (a key frame), is the live open's first picture.
    start_app
    sleep 3
    start_grab
    sleep 1
    start_sender
  else
    start_sender
    start_grab
    sleep 1
    start_app
  fi
  wait "$sender" || true
  sender=
  sleep 1
  kill -TERM "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=
  wait "$grab" 2>/dev/null || true
  grab=
  [ -n "${router:-}" ] && { kill -TERM "$router" 2>/dev/null || true; wait "$router" 2>/dev/null || true; router=; }
  kill -TERM "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true
  relay=
  report "$transport" "$out"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else printf "%.0f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

report() {
  local transport=$1 out=$2
  # Flash n is picture 30 n of the stream (the first picture the relay passed is picture 0):
  # the time its last datagram passed, in ms.
  awk '$1 == "V" { if (first == "") first = $2; k = int(($2 - first) / 3000 + 0.5)
                   if (k % 30 == 0) printf "%d %.1f\n", k / 30, $4 / 1000 }' "$out/relay" >"$out/sent"
  # Onsets on screen: a grab brighter than the black after one that was not; its level is the
  # brightest of it and the next three grabs (the first may be caught half painted).
  awk -v list="${levels[*]}" '
    BEGIN { n = split(list, g, " "); for (i = 1; i <= n; i++) y[i - 1] = 16 + 219 * g[i] / 255 }
    /pts:/ { split($0, p, "pts:"); split(p[2], q, " "); stamp = q[1] / 1000 }
    /YAVG=/ { split($0, v, "="); luma[m] = v[2] + 0; time[m] = stamp; m++ }
    END {
      for (j = 1; j < m; j++) {
        if (luma[j] > 30 && luma[j - 1] <= 30) {
          top = luma[j]; for (k = j + 1; k < m && k <= j + 3; k++) if (luma[k] > top) top = luma[k]
          best = 0; for (i = 1; i < n; i++) if ((top - y[i]) ^ 2 < (top - y[best]) ^ 2) best = i
          for (k = j + 1; k < m && luma[k] > 30; k++) {}
          printf "%.1f %d %.1f %.1f\n", time[j], best, top, (k < m ? time[k] - time[j] : 0)
        }
      }
    }' "$out/luma" >"$out/shown"
  # Each onset with the latest flash of its level sent before it.
  awk 'NR == FNR { sent[$1] = $2; if ($1 > last) last = $1; next }
       { best = -1; for (n = 0; n <= last; n++) if (n % 8 == $2 && (n in sent) && sent[n] < $1 && (best < 0 || sent[n] > sent[best])) best = n
         if (best >= 0) printf "%d %.0f\n", best, $1 - sent[best] }' "$out/sent" "$out/shown" |
    awk '!seen[$1]++' >"$out/delays"
  echo "== $transport$([ "$transport" = srt ] && echo " latency=$srt_latency")$([ -n "${LATENCY:-}" ] && echo ", player latency $LATENCY" || echo ", player latency 160 (default)")$([ "$audio" = 1 ] || echo ', no sound')${VIDEO_BITRATE:+, video at $VIDEO_BITRATE CBR}"
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg); player on ${CPUS:-any core}; sender, relays, X and sound servers, grab on ${SENDER_CPUS:-any core}"
  local count
  count=$(wc -l <"$out/delays")
  if [ "$count" -eq 0 ]; then
    echo "no flash reached the screen; the player said:"
    tail -5 "$out/stderr" "$out/stdout"
    return
  fi
  echo "flashes shown: $count of $(wc -l <"$out/sent") sent; on screen for a median $(awk '$4 > 0 { print $4 }' "$out/shown" | median) ms each (three pictures: 100 ms)"
  echo "pictures the player discarded: $(grep -c 'discard (' "$out/stdout" || true); replaced before the host took them: $(sed -n 's/.*running behind. Counter=\([0-9]*\).*/\1/p' "$out/stdout" | tail -1 | grep . || echo 0)"
  if [ "$open_first" = 1 ]; then
    echo "live open: the first picture (flash 0) on screen $(awk '$1 == 0 { print $2 }' "$out/delays" | grep . || echo "-, not seen") ms after its last datagram"
  fi
  echo "delay per flash, ms (flash:delay): $(awk '{ printf "%s%d:%d", (NR > 1 ? " " : ""), $1, $2 }' "$out/delays")"
  local first ten settled
  first=$(head -10 "$out/delays" | awk '{ print $2 }' | median)
  ten=$(sed -n 3,12p "$out/delays" | awk '{ print $2 }' | median)
  settled=$(tail -15 "$out/delays" | awk '{ print $2 }' | median)
  echo "median of the first ten: $first ms; of flashes 3-12: $ten ms; of the last fifteen: $settled ms (creep $(( settled - ten )) ms)"
  # Flash n passed the relay n seconds into the stream.
  at_second() { awk -v s="$1" '$1 >= s - 1 && $1 <= s + 1 { print $2 }' "$out/delays" | median; }
  echo "delay at the start (flashes 2-4): $(at_second 3) ms; after 10 s: $(at_second 10) ms; after 40 s: $(at_second 40) ms"
  # Sound's lead over pictures at the relay: how much later the sound of a moment arrives
  # than its picture (the multiplexer packs several audio frames into one PES).
  awk '$1 == "V" { v[$2] = $4 } $1 == "A" { a[n++] = $2 " " $3 }
       END { for (i = 0; i < n; i++) { split(a[i], f, " "); best = ""; for (p in v) { d = f[1] - p; if (d >= 0 && d < 3000) best = v[p] }
             if (best != "") { s += f[2] - best; c++ } } if (c) printf "sound PES arrive %.0f ms after the picture of their first moment (mean of %d)\n", s / c / 1000, c }' "$out/relay"
  echo "player's latency lines (first, middle, last):"
  # None without sound (no audio service): the runs of the other transports go on.
  { grep -h "Latency Buffer Manager\|Latency Breakdown" "$out/stdout" || true; } | awk '{ l[NR] = $0 } END { if (NR) { print "  " l[1]; print "  " l[int((NR + 1) / 2)]; print "  " l[NR] } }'
}

for t in $transports; do
  run_transport "$t"
done
