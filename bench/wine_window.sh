#!/usr/bin/env bash
# The real window under Wine on large ntfs-3g images: time from start to the
# first result list (scan, then load of the saved index) and from a
# keystroke to the updated count, median over a set of queries.
#   bash bench/wine_window.sh [OBJECTS...]     default: 100000 1000000
# Needs `make build windows`; images are made once into build/bench-images
# (a 1M-object image takes ~2 minutes and ~1.3 GB). Report in
# bench/results/wine_window.txt.
set -uo pipefail
# Before the cd: wine_fixed_layout runs this script again by its path.
source "$(dirname "$0")/../tools/wine/wine-lib.sh"
wine_fixed_layout "$@"
cd "$(dirname "$0")/.."
repo=$(pwd)
windows=$repo/${BUILD:-build}/windows
[ -x "$windows/bin/Lumidex.exe" ] || { echo "build first: make windows" >&2; exit 1; }
images=$repo/${BUILD:-build}/bench-images
mkdir -p "$images" bench/results
report=bench/results/wine_window.txt
queries=(a e report 1 2024 .txt "*.log" "f*1" "bulk 7" zzzz)
# The sizes asked for, or the two defaults, one word each.
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)

exec 9>"$windows/wine-prefix.lock"
timeout 600 flock 9 || { echo "the Wine prefix is busy" >&2; exit 1; }
cleanup() {
    wine_stop_server
    xvfb_stop
}
trap cleanup EXIT
unset DISPLAY
wine_setup "$windows/wine-prefix" && xvfb_start && wine_start_server || exit 1
drive_c="$WINEPREFIX/drive_c"
cd "$windows/bin" || exit 1
drive() { timeout 600 wine ./lumidex-driver.exe "$@" 2>/dev/null | tr -d '\r'; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

{
echo "Lumidex.exe under Wine $(wine --version 2>/dev/null) on Xvfb, $(nproc) cores (load average $(cut -d' ' -f1-3 /proc/loadavg) at the start); ntfs-3g images through LUMIDEX_VOLUMES"
for objects in "${sizes[@]}"; do
    image="$images/bulk$objects.img"
    bash "$repo/tools/fixtures/make_ntfs_image.sh" "bulk:$objects" "$image" >/dev/null 2>&1 ||
        { echo "$objects objects: the image could not be made"; continue; }
    export LUMIDEX_VOLUMES="D=Z:$image"
    rm -f "$drive_c"/ntfslx.* "$drive_c"/ext.db

    scan_ms=$(drive launch-timed IDNO 900)
    timings=$(drive type-timed "${queries[@]}")
    keystroke=$(echo "$timings" | cut -f2 | median)
    drive close 300 >/dev/null  # saves the index
    sleep 1

    # The next start loads the saved pair. The image has no journal of its
    # own, so the index counts as stale and the reminder asks: "No" keeps it.
    load_ms=$(drive launch-timed IDNO 900)
    drive close 300 >/dev/null
    sleep 1

    objects_found=$(echo "$timings" | awk -F'\t' '$1 == "a" { print $3 }')
    echo
    echo "$objects objects ($objects_found match \"a\"):"
    echo "  start to first result list, scan: $scan_ms ms (process start and window included)"
    echo "  start to first result list, load: $load_ms ms (the reminder's wait left out)"
    echo "  keystroke to updated count, median of ${#queries[@]} queries: $keystroke ms"
    echo "$timings" | awk -F'\t' '{ printf "    %-8s %8.2f ms %9d results\n", $1, $2, $3 }'
done
} | tee "$repo/$report"
