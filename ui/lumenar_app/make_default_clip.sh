#!/bin/sh
# make_default_clip.sh FFMPEG OUT: 10 s of 1280x720 colour bars with a running time code in
# DejaVu Sans Mono and a 1 kHz tone, H.264 and MP2 in MPEG-TS.
set -e
ffmpeg=$1
out=$2
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
tmp=$out.part.ts
"$ffmpeg" -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "smptehdbars=s=1280x720:r=30:d=10,drawtext=fontfile=$font:timecode='00\:00\:00\:00':rate=30:fontsize=64:fontcolor=white:box=1:boxcolor=black@1:boxborderw=12:x=(w-tw)/2:y=h*0.08" \
  -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=10" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -b:v 4M \
  -c:a mp2 -b:a 192k -shortest -f mpegts "$tmp"
mv "$tmp" "$out"
