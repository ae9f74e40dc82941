#!/usr/bin/env bash
# Measures what a newcomer's machine pays: a clean clone of this checkout built with the
# compiler cache off on a given number of cores, first what `make run` builds, then the rest
# of `make test`'s build, then the tests. Prints the wall times and the ten most expensive
# units of the build.
#
#   scripts/measure-build.sh [-c CORES] [-f FIRST] [-r REVISION] [-k] [-n]
#     -c CORES     cores to build and test on (taskset -c FIRST..FIRST+CORES-1; default 2)
#     -f FIRST     the first of those cores (default 0)
#     -r REVISION  what to clone (default HEAD)
#     -k           keep the clone (its path is printed)
#     -n           build only, run no tests
set -euo pipefail

cores=2
first=0
revision=HEAD
keep=0
tests=1
while getopts "c:f:r:kn" opt; do
  case $opt in
    c) cores=$OPTARG ;;
    f) first=$OPTARG ;;
    r) revision=$OPTARG ;;
    k) keep=1 ;;
    n) tests=0 ;;
    *) sed -n '2,14p' "$0"; exit 2 ;;
  esac
done

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"

clone=$(mktemp -d "${TMPDIR:-/tmp}/lumenar-measure.XXXXXX")
cleanup() { if [ "$keep" -eq 0 ]; then rm -rf "$clone"; fi; }
trap cleanup EXIT
git clone -q --no-hardlinks "$top" "$clone/src"
git -C "$clone/src" checkout -q "$(git -C "$top" rev-parse "$revision")"

export CCACHE_DISABLE=1
cpus="$first-$((first + cores - 1))"
run() { taskset -c "$cpus" "$@"; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { s = b - a; printf "%dm%02ds", s / 60, s % 60 }'; }

cd "$clone/src"
t0=$(now)
run make -s configure JOBS="$cores" >/dev/null
t1=$(now)
program="-"
if grep -q '^program:' Makefile; then
  run make -s program JOBS="$cores" >/dev/null
  t2=$(now)
  program=$(elapsed "$t1" "$t2")
else
  t2=$t1
fi
run make -s build JOBS="$cores" >/dev/null
t3=$(now)
test_time="-"
test_status=0
if [ "$tests" -eq 1 ]; then
  # As make test runs them: two tests a core (the Makefile's TEST_JOBS).
  (cd build && run ctest -j "$((2 * cores))" --timeout 120 --output-on-failure >"$clone/ctest.log" 2>&1) || test_status=$?
  t4=$(now)
  test_time=$(elapsed "$t3" "$t4")
fi

echo "revision $(git rev-parse --short HEAD), $cores cores, compiler cache off"
echo "configure                 $(elapsed "$t0" "$t1")"
echo "make run's build          $program"
echo "the rest of the build     $(elapsed "$t2" "$t3")"
echo "build in all              $(elapsed "$t1" "$t3")"
echo "tests                     $test_time"
if [ "$tests" -eq 1 ]; then
  echo "make test in all          $(elapsed "$t1" "$t4")"
  grep -E 'tests passed|^[[:space:]]+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)' "$clone/ctest.log" |
    sed 's/^/  /' || true
fi
units=$(awk -F'\t' 'NR > 1 && $4 ~ /\.o$/' build/.ninja_log | wc -l)
echo "units compiled            $units"
echo "the ten most expensive units (seconds):"
awk -F'\t' 'NR > 1 && $4 ~ /\.o$/ { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' build/.ninja_log |
  sort -rn | sed -n '1,10p'
if [ "$keep" -eq 1 ]; then
  echo "clone kept in $clone/src"
fi
exit "$test_status"
