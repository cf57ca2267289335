#!/usr/bin/env bash
# `make bench`: builds the benchmarks (RelWithDebInfo, in build/linux) and
# runs every one, a report per program in bench/results/<name>.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}/linux
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "${JOBS:-$(nproc)}"
mkdir -p bench/results
found=0
for program in "$build"/bench/*_bench; do
  [ -x "$program" ] || continue
  found=1
  name=$(basename "$program")
  echo "== $name"
  "$program" --benchmark_counters_tabular=true | tee "bench/results/$name.txt"
done
[ "$found" = 1 ] || { echo "no benchmarks built (is libbenchmark-dev installed?)" >&2; exit 1; }
