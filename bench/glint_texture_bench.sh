#!/usr/bin/env bash
# The UI runtime's texture path under Xvfb, on the software scene graph and on OpenGL
# (Mesa's llvmpipe): frames taken per second and CPU per frame beside a
# memcpy of one frame. Builds the benchmarks first (make bench builds and runs them all).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZVMAF_BUILD_TESTS=OFF -DZVMAF_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "${JOBS:-4}" --target glint_texture_bench
unset DISPLAY  # the benchmark starts an X server of its own
echo "== software scene graph"
QT_QUICK_BACKEND=software build-bench/bench/glint_texture_bench "$@"
echo "== OpenGL on llvmpipe"
LIBGL_ALWAYS_SOFTWARE=1 build-bench/bench/glint_texture_bench --benchmark_filter=Producer "$@"
