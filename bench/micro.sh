#!/usr/bin/env bash
# `make bench-micro`: builds the Google Benchmark programs of bench/ (the
# release build) and runs every one, a report per program in
# bench/work/micro/<name>.txt. `make bench` is the report against the peers.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}/release
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "${JOBS:-8}"
results=bench/work/micro
mkdir -p "$results"
found=0
for program in "$build"/bench/*_bench; do
  [ -x "$program" ] || continue
  found=1
  name=$(basename "$program")
  echo "== $name"
  "$program" --benchmark_counters_tabular=true | tee "$results/$name.txt"
done
[ "$found" = 1 ] || { echo "no benchmarks built (is libbenchmark-dev installed?)" >&2; exit 1; }

# The keystroke cost of the search beside grep and plocate, on one core, at
# the corpus sizes in SEARCH_BENCH_NAMES (10M objects need ~2 GB and a few
# minutes, mostly for writing the peers' files).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The records are read in name order, not in memory order: at 10M objects
# the walk is bound by TLB misses, so each size runs a second time with
# glibc's malloc on transparent huge pages.
for names in ${SEARCH_BENCH_NAMES:-1000000 10000000}; do
  echo "== search_keystroke, $names objects"
  "$build/bench/search_keystroke" --names "$names" --runs 7 --peers "$work" |
    tee "$results/search_keystroke_$names.txt"
  echo "== search_keystroke, $names objects, malloc on huge pages"
  GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$build/bench/search_keystroke" --names "$names" --runs 7 |
    tee "$results/search_keystroke_${names}_hugepages.txt"
done
