#!/usr/bin/env bash
# End-to-end test of the journal readers in the window under Wine:
# lumidex-live.exe (Lumidex's window over an in-memory volume D: that
# changes while it runs, app/win/live/) is driven with lumidex-driver.exe.
# Creations, renames, a directory move and deletions made while the window
# is open must reach the result list through the volume's monitor; changes
# made while the program is not running must reach it at the next start
# through the catch-up of the saved index.
#   tools/wine/e2e-journal.sh BUILD_DIR
# Run by run-windows-tests.sh (which owns the prefix and its server).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-lib.sh"
e2e_begin e2e-journal "${1:-}"

app_pid=
cleanup() {
    e2e_end_app "$app_pid"
    xvfb_stop
}
trap cleanup EXIT
unset DISPLAY
xvfb_start || exit 1

clear_index
changes="$build/wine-logs/live-changes.txt"
export LUMIDEX_LIVE_CHANGES="Z:$changes"
tab=$'\t'
# The volume at the first start.
cat >"$changes" <<LINES
dir${tab}Work
file${tab}Work\\notes.txt${tab}1200
file${tab}Work\\plan.doc${tab}5000
dir${tab}Users
dir${tab}Users\\李明
file${tab}Users\\李明\\budget.xlsx${tab}9000
dir${tab}Archive
LINES

# append_wait LINE COUNT: the line goes into the volume (tabs as escapes,
# which survive Wine's command line); the list must then hold COUNT items
# within 10 s. Prints the ms from the change.
append_wait() { drive append-wait "Z:$changes" "${1//$tab/\\u0009}" "$2" 10; }
# change WHAT LINE COUNT (a monitor reads every one to two seconds).
latencies=()
change() {
    local ms
    if ms=$(append_wait "$2" "$3"); then
        echo "  ok   $1 ($ms ms from the change to the list)"
        latencies+=("$ms")
    else
        echo "  FAIL $1: the list holds [$(drive count)] items, not $3, 10 s after the change"
        failures=$((failures + 1))
    fi
}
cells() { drive rows "$1" | cut -f1-3; }
# change_cells WHAT LINE ROWS EXPECTED: a change that leaves the count as it
# was; the first ROWS rows must show EXPECTED (name, extension, folder)
# within 10 s.
change_cells() {
    local shown start=$(date +%s%3N)
    append_wait "$2" "$(drive count)" >/dev/null
    for _ in $(seq 100); do
        shown=$(cells "$3")
        [ "$shown" == "$4" ] && break
        sleep 0.1
    done
    check "$1 ($(($(date +%s%3N) - start)) ms, driver calls included)" "$4" "$shown"
}
live_log="$logs/e2e-journal-live.log"
start_live() {
    wine ./lumidex-live.exe >"$live_log" 2>&1 &
    app_pid=$!
    drive wait-window 60 >/dev/null || { echo "  FAIL the window did not appear"; exit 1; }
    drive wait-status "个结果!" 60 >/dev/null || { echo "  FAIL no first search: [$(drive status)]"; failures=$((failures + 1)); }
}
stop_live() {
    drive close 30 >/dev/null || { echo "  FAIL the window did not close"; failures=$((failures + 1)); }
    expect_exit "exit code" 30
}

# --- first start: a scan, then the monitor of D: ------------------------------
start_live
no_error_box
drive type "report" >/dev/null
check "nothing named report yet" "0" "$(drive count)"
change "a new file shows" "file${tab}Work\\report.doc${tab}2048" 1
check "its cells" "report${tab}doc${tab}D:\\Work\\" "$(cells 1)"
change_cells "a renamed file shows under its new name" "rename${tab}Work\\report.doc${tab}Work\\report-final.doc" 1 \
    "report-final${tab}doc${tab}D:\\Work\\"
change_cells "a file moved to another folder" "rename${tab}Work\\report-final.doc${tab}Archive\\report-final.doc" 1 \
    "report-final${tab}doc${tab}D:\\Archive\\"
change "a second match comes in" "file${tab}Users\\李明\\weekly report.txt${tab}300" 2
# A renamed directory: the shown paths below it change, the count does not.
change_cells "a renamed folder changes the shown path" "rename${tab}Users\\李明${tab}Users\\李华" 2 \
    "$(printf 'report-final\tdoc\tD:\\Archive\\\nweekly report\ttxt\tD:\\Users\\李华\\')"
change "a deleted file goes" "delete${tab}Archive\\report-final.doc" 1
change "a new folder shows" "dir${tab}Work\\Reports 2024" 2
drive type "报表" >/dev/null
check "nothing named 报表 yet" "0" "$(drive count)"
change "a Chinese name shows" "file${tab}Work\\Reports 2024\\季度报表.xlsx${tab}7000" 1
check "its cells" "季度报表${tab}xlsx${tab}D:\\Work\\Reports 2024\\" "$(cells 1)"
drive type "report" >/dev/null
xvfb_screenshot "$logs/e2e-journal-live.png"
no_error_box
stop_live
check "the first start scanned" "lumidex-live: saved index: no index file" "$(grep -a 'saved index' "$live_log" | tr -d '\r')"
check "the index was saved on close" "yes" "$(index_saved)"

# --- changes while the program is not running: the catch-up -------------------
cat >>"$changes" <<LINES
file${tab}Work\\offline plan.txt${tab}100
delete${tab}Work\\Reports 2024\\季度报表.xlsx
rename${tab}Work\\plan.doc${tab}Archive\\plan-2023.doc
LINES
start_live
check "the saved index was current: no scan reminder" "" "$(drive message-box '文件扫描提醒' 0 2>/dev/null)"
drive type "offline" >/dev/null
check "a file made while the program was closed" "offline plan${tab}txt${tab}D:\\Work\\" "$(cells 1)"
drive type "报表" >/dev/null
check "a file deleted while the program was closed" "0" "$(drive count)"
drive type "plan" >/dev/null
check "a file moved while the program was closed" \
    "$(printf 'offline plan\ttxt\tD:\\Work\\\nplan-2023\tdoc\tD:\\Archive\\')" "$(cells 5)"
# ...and the monitor runs after a catch-up as after a scan.
change "a change after the catch-up" "file${tab}Archive\\plan-2024.doc${tab}10" 3
no_error_box
stop_live
check "the second start loaded the saved index" "lumidex-live: saved index: loaded" \
    "$(grep -a 'saved index' "$live_log" | tr -d '\r')"
check "no change failed to apply" "" "$(grep -a 'change not applied' "$live_log")"

# --- /fldb over a current save: load, catch-up, save, no window ------------
before=$(saved_stamp)
sleep 1.1  # a later save gets a later time stamp
printf 'file\tWork\\after refresh.txt\t42\n' >>"$changes"
wine ./lumidex-live.exe /fldb >"$live_log" 2>&1 &
app_pid=$!
expect_exit "/fldb ends by itself with code 0" 60
check "/fldb loaded the current save" "lumidex-live: saved index: loaded" \
    "$(grep -a 'saved index' "$live_log" | tr -d '\r')"
check_true "/fldb saved anew" test "$before" != "$(saved_stamp)"

# --- a filter pass, and a close while its output is shown --------------------
# (the monitor still runs then: the close ends it before the volume goes,
# or the exit code would tell). The index under the filtered list is saved,
# whole: the next start finds every plan again.
before=$(saved_stamp)
sleep 1.1  # a later save would get a later time stamp
start_live
drive type "after refresh" >/dev/null
check "what /fldb caught up is in the index it saved" "after refresh${tab}txt${tab}D:\\Work\\" "$(cells 2)"
drive type "plan" >/dev/null
check "three plans" "3" "$(drive count)"
drive command 40029 >/dev/null  # the filter panel
drive check 1029 1 >/dev/null   # size filter on
drive select 1030 1 >/dev/null  # 大于
drive set-text 1031 1 >/dev/null
drive select 1041 1 >/dev/null  # KB
drive command 1027 >/dev/null   # 过滤
check "the filter keeps files above 1 KB" "plan-2023${tab}doc${tab}D:\\Archive\\" "$(cells 5)"
check "the status counts them" "1 个结果!" "$(drive status)"
xvfb_screenshot "$logs/e2e-journal-filter.png"
drive type "pla" >/dev/null
check "the next edit searches again" "3" "$(drive count)"
drive command 1027 >/dev/null
check "filtered again" "1" "$(drive count)"
no_error_box
stop_live
check_true "a close in the filtered view saves the index" test "$before" != "$(saved_stamp)"
start_live
drive type "plan" >/dev/null
check "the index saved under the filtered list is whole" "3" "$(drive count)"
stop_live

# --- a close during the scan: the worker stops, nothing is saved ------------
clear_index
big="$logs/live-changes-big.txt"
printf 'dir\tBulk\nbulk\tBulk\t1000000\n' >"$big"
LUMIDEX_LIVE_CHANGES="Z:$big" wine ./lumidex-live.exe >"$live_log" 2>&1 &
app_pid=$!
drive wait-window 120 >/dev/null || { echo "  FAIL the window did not appear"; exit 1; }
# Closed as the enumeration begins: it, the links and both sorts are still
# to come; the scan stops at its next reply.
if drive close 120 "正在扫描" >/dev/null; then
    echo "  ok   closed while the status said the scan was running"
else
    echo "  FAIL no scan to close during, or the window stayed: [$(drive status)]"
    failures=$((failures + 1))
fi
expect_exit "exit code after a close during the scan" 60
check "nothing saved after a close during the scan" "no" "$([ -n "$(saved_stamp)" ] && echo yes || echo no)"

sorted=$(printf '%s\n' "${latencies[@]}" | sort -n)
median=$(echo "$sorted" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "       change to list, median of ${#latencies[@]}: $median ms (the monitor's pause is 1 to 2 s)"
e2e_finish "screenshot in $logs"
