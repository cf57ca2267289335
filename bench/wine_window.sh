#!/usr/bin/env bash
# The real window under Wine on large ntfs-3g images: time from start to the
# first result list (scan, then load of the saved index) and from a
# keystroke to the updated list (the new count, status texts and rows
# painted), median over a set of queries; beside each keystroke the same
# search run by the Linux `lumidex search` on the index the window saved,
# timed from outside as (time of --repeat 41 - time of --repeat 1) / 40.
#   bash bench/wine_window.sh [OBJECTS...]     default: 100000 1000000
# Needs `make windows` and the release `lumidex` (LUMIDEX=path to another);
# images are made once into build/bench-images (a 1M-object image takes ~2
# minutes and ~1.3 GB). Report in bench/results/wine_window.txt; one line a
# query (objects, query, window ms, search ms, window's results, search's
# results, the window's own search ms as its status bar shows it, the ms
# until the keystroke's message returned, before the paint) into the file
# WINE_WINDOW_DATA names, when set (make bench's report reads it).
set -uo pipefail
# Before the cd: wine_fixed_layout runs this script again by its path.
source "$(dirname "$0")/../tools/wine/wine-lib.sh"
wine_fixed_layout "$@"
cd "$(dirname "$0")/.."
repo=$(pwd)
windows=$repo/${BUILD:-build}/windows
[ -x "$windows/bin/Lumidex.exe" ] || { echo "build first: make windows" >&2; exit 1; }
lumidex=${LUMIDEX:-$repo/${BUILD:-build}/release/app/lumidex}
[ -x "$lumidex" ] || { echo "build first: cmake --build ${BUILD:-build}/release --target lumidex" >&2; exit 1; }
data=${WINE_WINDOW_DATA:-}
[ -z "$data" ] || : > "$data"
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
# Wall time of one `lumidex search` in ms.
search_ms() {  # DB QUERY REPEAT
    local begin end
    begin=$(date +%s%N)
    "$lumidex" search --db "$1" --count --repeat "$3" -- "$2" > /dev/null 2>&1
    [ $? -le 1 ] || return 1  # 1: nothing matched
    end=$(date +%s%N)
    echo "($end - $begin) / 1000000" | bc -l
}
# One search of the loaded index, process start and load left out: the
# difference of 41 runs and 1, the median of three such pairs.
keystroke_ms() {  # DB QUERY
    local k one many
    for k in 1 2 3; do
        one=$(search_ms "$1" "$2" 1) && many=$(search_ms "$1" "$2" 41) || return 1
        echo "($many - $one) / 40" | bc -l
    done | median
}

{
echo "Lumidex.exe under Wine $(wine --version 2>/dev/null) on Xvfb, $(nproc) cores (load average $(cut -d' ' -f1-3 /proc/loadavg) at the start); ntfs-3g images through LUMIDEX_VOLUMES"
for objects in "${sizes[@]}"; do
    image="$images/bulk$objects.img"
    bash "$repo/tools/fixtures/make_ntfs_image.sh" "bulk:$objects" "$image" >/dev/null 2>&1 ||
        { echo "$objects objects: the image could not be made"; continue; }
    export LUMIDEX_VOLUMES="D=Z:$image"
    rm -f "$drive_c"/ntfslx.* "$drive_c"/ext.db

    scan_ms=$(drive launch-timed IDNO 900)
    # One query at a time: the ms to the painted list, the count, the ms
    # until the message returned, then the status bar's own search time
    # (whole ms): what of the keystroke is the search inside the window.
    timings=$(for q in "${queries[@]}"; do
        printf '%s\t%s\n' "$(drive type-timed "$q")" \
            "$(drive status-parts | sed -n 's/^搜索用时 \([0-9]*\) 毫秒$/\1/p')"
    done)
    keystroke=$(echo "$timings" | cut -f2 | median)
    drive close 300 >/dev/null  # saves the index
    sleep 1
    # The Linux command searches a copy of the pair the window saved.
    saved=$images/saved$objects
    rm -rf "$saved" && mkdir -p "$saved"
    cp "$drive_c"/ntfslx.db "$drive_c"/ext.db "$drive_c"/ntfslx.pair "$saved"/ 2>/dev/null ||
        { echo "$objects objects: the window saved no index"; continue; }
    searches=$(for q in "${queries[@]}"; do
        printf '%s\t%s\t%s\n' "$q" "$(keystroke_ms "$saved" "$q" || echo -)" \
            "$("$lumidex" search --db "$saved" --count -- "$q" 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')"
    done)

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
    search=$(echo "$searches" | cut -f2 | median)
    echo "  keystroke to updated list (rows and status painted), median of ${#queries[@]} queries: $keystroke ms" \
        "($(echo "$timings" | cut -f4 | median) ms until the keystroke's message returned, before the paint)"
    echo "  the same searches by \`lumidex search --repeat\` (Linux, the saved index): $(printf '%.2f' "$search") ms," \
        "the window takes $(echo "$keystroke / $search" | bc -l | xargs printf '%.2f')x as long"
    echo "             window  returned  its search   lumidex search  ratio   results (window, search)"
    paste <(echo "$timings") <(echo "$searches") | awk -F'\t' -v n="$objects" -v data="$data" '{
        printf "    %-8s %8.2f ms %6.2f ms %6d ms %11.2f ms %7.2fx %9d %9d\n", $1, $2, $4, $5, $7, ($7 > 0 ? $2 / $7 : 0), $3, $8
        if (data != "") printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", n, $1, $2, $7, $3, $8, $5, $4 >> data
    }'
done
} | tee "$repo/$report"
