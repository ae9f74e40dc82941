#!/bin/bash
# Runs every fuzz target of a fuzz build for a set time, a few side by side, and reports every
# failure at the end rather than stopping at the first. Each target starts from its seeds in
# fuzz/corpus/<target>/, copied into the build's working corpus (<build>/corpus/<target>/)
# so that the seeds in the tree stay as they are; what a run finds stays in the working
# corpus for the next one. A failing input is kept in <build>/artifacts/<target>/, the run's
# output in <build>/fuzz-logs/<target>.log. Each target runs in a process-id namespace of its
# own where the system allows one (see `isolate` below).
#
#   fuzz/run_fuzzers.sh <build folder> <seconds per target> [targets side by side] [name regex]
#
# The summary gives per target its result, its executions and its coverage (libFuzzer's
# "cov": the edges of instrumented code the inputs reached).
set -u

if [ $# -lt 2 ]; then
  echo "usage: $0 <build folder> <seconds per target> [jobs] [name regex]" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
seconds=$2
jobs=${3:-1}
filter=${4:-}
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
# One input may take this long before it counts as a hang.
input_timeout=${FUZZ_INPUT_TIMEOUT:-30}

targets=()
for f in "$build"/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  if [ -n "$filter" ] && ! [[ $name =~ $filter ]]; then continue; fi
  targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 2
fi

# The sanitizer runtime of our clang (14) never retires the record of a thread that ended,
# since it does not see the join, and the leak checker finds each thread's record by the
# kernel's thread id. Once the kernel gives a finished thread's id to a new thread (ids go
# round at pid_max, within minutes on a busy machine), the checker takes the new thread for
# the old one, skips its stack, and reports what only that stack holds as leaked: the state
# of any thread that runs while a check is made. So each target runs in a process-id
# namespace of its own, where the ids are used up by its own threads alone.
isolate=
for prefix in "unshare --pid --fork --mount-proc" \
              "unshare --user --map-current-user --pid --fork --mount-proc"; do
  if $prefix true 2>/dev/null; then
    isolate=$prefix
    break
  fi
done
if [ -z "$isolate" ]; then
  echo "warning: no process-id namespace of their own for the targets (unshare): a leak" \
       "report on a thread's state may be false once the kernel's thread ids went round" >&2
fi

mkdir -p "$build/fuzz-logs"
run_one() {
  local name=$1
  local corpus=$build/corpus/$name
  local artifacts=$build/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  if [ -d "$seeds/$name" ]; then
    cp -n "$seeds/$name"/* "$corpus"/ 2>/dev/null
  else
    echo "warning: $name has no seeds in $seeds/$name" >&2
  fi
  $isolate "$build/fuzz/$name" -max_total_time="$seconds" -timeout="$input_timeout" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" >"$build/fuzz-logs/$name.log" 2>&1
  echo $? >"$build/fuzz-logs/$name.rc"
  echo "== $name done (status $(cat "$build/fuzz-logs/$name.rc"))"
}
export -f run_one
export build seeds seconds input_timeout isolate

echo "== ${#targets[@]} fuzz targets, $seconds s each, $jobs side by side"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}

failed=0
printf '\n%-36s %-10s %12s %8s\n' target result executions edges
for name in "${targets[@]}"; do
  log=$build/fuzz-logs/$name.log
  rc=$(cat "$build/fuzz-logs/$name.rc" 2>/dev/null || echo 1)
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  result=ok
  if [ "$rc" != 0 ]; then
    failed=$((failed + 1))
    if grep -q 'ERROR: LeakSanitizer' "$log"; then result=leak
    elif grep -q 'ALARM: working on the last Unit' "$log"; then result=time-out
    elif grep -q -e 'out-of-memory' -e 'malloc(.*) exceeds limit' "$log"; then result=memory
    elif grep -q -e 'ERROR: AddressSanitizer' -e 'deadly signal' -e 'ERROR: libFuzzer' "$log"; then result=crash
    else result="failed($rc)"
    fi
  fi
  printf '%-36s %-10s %12s %8s\n' "$name" "$result" "${executions:--}" "${edges:--}"
done
if [ $failed -ne 0 ]; then
  echo
  echo "$failed of ${#targets[@]} targets failed; their output is in $build/fuzz-logs, their inputs in $build/artifacts"
  for name in "${targets[@]}"; do
    rc=$(cat "$build/fuzz-logs/$name.rc" 2>/dev/null || echo 1)
    [ "$rc" = 0 ] && continue
    echo "-- $name"
    grep -m1 -e 'ERROR:' -e 'ALARM:' -e 'deadly signal' -e 'failed:' "$build/fuzz-logs/$name.log"
    ls "$build/artifacts/$name" 2>/dev/null | sed 's/^/   input: /'
  done
  exit 1
fi
