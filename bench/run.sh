#!/usr/bin/env bash
# `make bench`: one reproducible run of every measurement against its peer
# or floor, written to bench/results/latest.md with plots of cost against
# index size (bench/results/*.png).
#
#   make bench                 100k and 1M objects
#   make bench BENCH_10M=1     also 10M (the NTFS image takes about an hour to
#                              make once and ~15 GB of disk; the 10M steps then
#                              take ~35 min, 20 of them fls, and ~3 GB of memory)
#   make bench BENCH_100M=1    also 10M and 100M objects on the in-memory volume
#                              (no NTFS image; see the README for what it costs)
#   BENCH_SIZES="100000" make bench     sizes of your choice
#   BENCH_RUNS=7 make bench             repetitions (medians are reported)
#   BENCH_CHANGES=50000 make bench      changes per catch-up batch
#   BENCH_COUNT_PLOCATE_UP_TO=10000000 make bench   plocate under callgrind at 10M too
#
# Per size, in bench/work/<objects>/ (kept: the tree file and the NTFS image
# are remade only when they would change):
#   1. the synthetic Windows-like tree and its NTFS image (ntfs-3g);
#   2. scan of the image (Lumidex, the raw $MFT read; fls -r -p in step 5);
#   3. load of the saved index (Lumidex, reading the files' bytes);
#   4. memory after the load (resident set; peaks by /usr/bin/time -v);
#   5. one keystroke per query class (Lumidex on 1 and the default threads,
#      memchr/memmem over the packed names, grep and plocate through
#      hyperfine), and the same under callgrind for instruction counts,
#      fls -r -p timed meanwhile on another core;
#   6. live update on the simulated volume holding the same tree: catch-up
#      of a batch of changes (beside reading the journal alone and a full
#      rescan) and change-to-result latency (beside one search).
# Then, when the Windows build and Wine are there, the window under Wine at
# 1M objects (bench/wine_window.sh) beside `lumidex search --repeat`; and
# with BENCH_100M=1 the in-memory volume's runs (bench/work/volume/<objects>).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}/release
runs=${BENCH_RUNS:-5}
changes=${BENCH_CHANGES:-20000}
sizes=${BENCH_SIZES:-100000 1000000}
[ "${BENCH_10M:-0}" = 1 ] && sizes="$sizes 10000000"
queries=bench/report/queries.tsv
# plocate runs ~80M instructions/s under callgrind, ~45 G a query at 10M
# objects: an hour for the ten queries. Above this size only its wall times
# are measured (grep and Lumidex are counted at every size).
count_plocate_up_to=${BENCH_COUNT_PLOCATE_UP_TO:-1000000}
started=$(date -u +%Y-%m-%dT%H:%M:%SZ)
# grep and sort behave by locale: a UTF-8 one, as a user's shell has.
export LC_ALL=C.UTF-8

for tool in hyperfine valgrind plocate plocate-build fls gnuplot python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done

echo "== release build in $build"
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "${JOBS:-8}" --target bench_measure bench_populate lumidex
measure=$build/bench/bench_measure
populate=$build/bench/bench_populate
lumidex=$build/app/lumidex

# plocate is setgid: valgrind cannot follow it, so callgrind counts a plain copy.
work=bench/work
mkdir -p "$work"
install -m 0755 "$(command -v plocate)" "$work/plocate-for-callgrind"

# Instructions of one shell command under callgrind: the sum over every
# process of its pipeline, the shell itself left out.
count_instructions() {  # OUT_DIR COMMAND
  rm -rf "$1" && mkdir -p "$1"
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$1/%p.out" \
    sh -c "$2" > "$1/stdout" 2> "$1/valgrind.log" || true
  # printf: print would write a sum past 2^31 as 4.2e+09.
  awk '/^cmd:/ { shell = ($2 == "sh") } /^totals:/ && !shell { sum += $2 } END { printf "%.0f\n", sum }' "$1"/*.out
}

peer_command() {  # TEMPLATE DIR: NAMES, PATHS and DB filled in
  local names=$2/names.txt paths=$2/paths.txt db=$2/paths.plocate
  local c=${1//NAMES/$names}
  c=${c//PATHS/$paths}
  echo "${c//DB/$db}"
}

for n in $sizes; do
  w=$work/$n
  mkdir -p "$w"
  echo
  echo "== $n objects: tree and NTFS image"
  "$measure" tree --objects "$n" --out "$w/tree.tsv"
  bash bench/report/make_image.sh "$populate" "$w/tree.tsv" "$w/volume.img"
  image=$w/volume.img

  echo "== $n objects: scan"
  rm -rf "$w/db"
  "$measure" scan --image "$image" --db "$w/db" --peers "$w" --runs "$runs" \
    --facts "$w/scan.facts.json" --json "$w/scan.json"

  echo "== $n objects: load"
  "$measure" load --image "$image" --db "$w/db" --runs "$runs" --facts "$w/load.facts.json" --json "$w/load.json"

  echo "== $n objects: memory"
  "$measure" memory --db "$w/db" --facts "$w/memory.facts.json"
  mkdir -p "$w/empty"
  /usr/bin/time -v -o "$w/time.load.txt" "$lumidex" load --db "$w/db" > /dev/null
  /usr/bin/time -v -o "$w/time.empty.txt" "$lumidex" load --db "$w/empty" > /dev/null 2>&1 || true

  echo "== $n objects: search"
  LC_ALL=C sort "$w/paths.txt" > "$w/paths.sorted"
  plocate-build -p -l no "$w/paths.sorted" "$w/paths.plocate"
  "$measure" search --db "$w/db" --queries "$queries" --runs "$runs" \
    --facts "$w/search.facts.json" --json "$w/search.json"
  rm -rf "$w/peers" && mkdir -p "$w/peers"
  count_out=() count_command=()
  i=0
  while IFS=$'\t' read -r -u 3 label mode query grep_template plocate_template; do
    [ -z "$label" ] || [ "${label:0:1}" = "#" ] && continue
    i=$((i + 1))
    for peer in grep plocate; do
      template=$grep_template
      [ "$peer" = plocate ] && template=$plocate_template
      command=$(peer_command "$template" "$w")
      out=$w/peers/$i.$peer
      printf '%s\t%s\t%s\t%s\n' "$label" "$mode" "$peer" "$command" > "$out.what"
      # grep and plocate exit 1 when nothing matched: a count of 0 is a
      # result to time like any other; anything above 1 is an error.
      status=0
      sh -c "$command" > "$out.count" || status=$?
      if [ "$status" -gt 1 ]; then
        echo "bench: $peer failed (exit $status): $command" >&2
        exit 1
      fi
      # Without a pipeline no shell is needed, and hyperfine then has no
      # shell start-up to subtract (which it cannot do well below ~5 ms).
      shell=()
      case $command in *'|'*) ;; *) shell=(-N) ;; esac
      hyperfine "${shell[@]}" --ignore-failure --runs "$runs" --warmup 1 --output pipe --export-json "$out.json" "$command" > /dev/null
      rm -f "$out.instructions" "$out.not-counted"
      if [ "$peer" = plocate ] && [ "$n" -gt "$count_plocate_up_to" ]; then
        echo "plocate's instructions are not counted above $count_plocate_up_to objects (BENCH_COUNT_PLOCATE_UP_TO)" > "$out.not-counted"
        continue
      fi
      count_out+=("$out")
      count_command+=("${command//plocate -d/$work/plocate-for-callgrind -d}")
    done
  done 3< "$queries"

  # fls lists ~10k records/s, a quarter of an hour at 10M objects: it runs
  # beside the callgrind counts, the one step whose figures another busy
  # core does not change (fls itself is 80-100x slower than the scan).
  echo "== $n objects: fls -r -p beside the instruction counts"
  fls_runs=$(( n >= 10000000 ? 1 : n >= 1000000 ? 3 : runs ))
  hyperfine --runs "$fls_runs" --output pipe --export-json "$w/fls.json" \
    "fls -r -p '$image' | wc -l > '$w/fls.lines'" > "$w/fls.log" &
  fls_pid=$!
  for k in "${!count_out[@]}"; do
    count_instructions "${count_out[$k]}.callgrind" "${count_command[$k]}" > "${count_out[$k]}.instructions"
  done
  rm -rf "$w/callgrind" && mkdir -p "$w/callgrind"
  valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no \
    --callgrind-out-file="$w/callgrind/ours.%p" \
    "$measure" search --db "$w/db" --queries "$queries" --callgrind > /dev/null 2> "$w/callgrind/valgrind.log"
  # Built before valgrind was installed, the program has no client requests
  # and callgrind writes one dump of everything instead of one per query.
  if ! ls "$w"/callgrind/ours.*.1 > /dev/null 2>&1; then
    echo "bench: $measure counts no instructions per query: rebuild it with valgrind installed (rm -r $build)" >&2
    exit 1
  fi
  wait "$fls_pid" || { echo "bench: fls -r -p failed on $image (see $w/fls.log)" >&2; exit 1; }

  echo "== $n objects: live update"
  "$measure" live --tree "$w/tree.tsv" --changes "$changes" --runs "$runs" \
    --facts "$w/live.facts.json" --json "$w/live.json"
done

echo
echo "== the window under Wine, 1M objects"
rm -f "$work/wine_window.tsv" "$work/wine_window.skipped"
windows=${BUILD:-build}/windows/bin
why_not=
for tool in wine Xvfb xdpyinfo; do command -v "$tool" >/dev/null || why_not="$tool is missing"; done
[ -x "$windows/Lumidex.exe" ] && [ -x "$windows/lumidex-driver.exe" ] || why_not="no Windows build (make windows)"
if [ -z "$why_not" ]; then
  cmake --build "$build" -j "${JOBS:-8}" --target ntfs_populate
  # The script runs its tools from the Wine prefix's folder: absolute paths.
  here=$(pwd)
  NTFS_POPULATE=$(realpath "$build/tools/ntfs_populate") LUMIDEX=$(realpath "$lumidex") \
    WINE_WINDOW_DATA=$here/$work/wine_window.tsv \
    bash bench/wine_window.sh 1000000 || why_not="bench/wine_window.sh failed"
fi
if [ -n "$why_not" ]; then
  echo "bench: the window under Wine is skipped: $why_not"
  echo "$why_not" > "$work/wine_window.skipped"
fi

if [ "${BENCH_100M:-0}" = 1 ]; then
  # The corpus on the in-memory volume, scanned and saved, then the same
  # load, memory and search steps as for an image; 10M beside 100M.
  for n in 10000000 100000000; do
    w=$work/volume/$n
    rm -rf "$w" && mkdir -p "$w"
    echo
    echo "== $n objects on the in-memory volume"
    begin=$(date +%s)
    /usr/bin/time -v -o "$w/time.volume.txt" "$measure" volume --objects "$n" --db "$w/db" --facts "$w/volume.facts.json"
    echo $(( $(date +%s) - begin )) > "$w/seconds"
    "$measure" memory --db "$w/db" --facts "$w/memory.facts.json"
    "$measure" load --db "$w/db" --runs "$runs" --facts "$w/load.facts.json" --json "$w/load.json"
    "$measure" search --db "$w/db" --queries "$queries" --runs "$runs" \
      --facts "$w/search.facts.json" --json "$w/search.json"
    rm -rf "$w/db"  # ~2 GB at 100M
  done
fi

echo
echo "== report"
python3 bench/report/write_report.py --started "$started" --work "$work" --sizes "$sizes" \
  --queries "$queries" --out bench/results
echo "bench: bench/results/latest.md"
