#!/usr/bin/env bash
# Checks that the given libraries and programs export no name of the SRT library: our own SRT
# code must stay hidden, because the SRT library that Debian's FFmpeg loads beside the engine
# exports names of the same shape (srt_*, srt::), and neither may bind to the other's.
# Exit 0 when none does, 1 when one does, 77 (skipped) when a file has not been built.
set -uo pipefail

missing=()
for file in "$@"; do
  [ -e "$file" ] || missing+=("$file")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "not built, nothing to check: ${missing[*]}"
  exit 77
fi

status=0
for file in "$@"; do
  if ! symbols=$(nm -D --defined-only "$file" 2>&1); then
    echo "$file: nm failed: $symbols"
    status=1
    continue
  fi
  exported=$(printf '%s\n' "$symbols" | awk 'NF >= 3 {print $NF}' | grep 'srt' || true)
  if [ -n "$exported" ]; then
    echo "$file exports SRT names:"
    printf '%s\n' "$exported" | head -20
    status=1
  fi
done
exit $status
