#!/usr/bin/env bash
# End-to-end test of the real Lumidex.exe under Wine on a headless X server:
# starts the program, works it from another process with lumidex-driver.exe
# (layout, panels, options, the reminder box, Enter/Escape, closing), saves
# screenshots, and checks the command-line modes.
#   tools/wine/e2e-window.sh BUILD_DIR
# Run by run-windows-tests.sh (which owns the prefix and its server), or on
# its own inside xvfb-session.sh. Screenshots go to BUILD_DIR/wine-logs/.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-lib.sh"
e2e_begin e2e-window "${1:-}"

app_pid=
cleanup() {
    e2e_end_app "$app_pid"
    xvfb_stop
}
trap cleanup EXIT
# Always a private X server: the test must not open windows on a real desktop.
unset DISPLAY
xvfb_start || exit 1

# The volumes: the demo NTFS image under drive letter D (Wine's own drives
# have no NTFS controls). The index files go to Wine's C:.
repo=$(cd "$here/../.." && pwd)
image="$build/fixtures/demo.img"
mkdir -p "$build/fixtures"
bash "$repo/tools/fixtures/make_ntfs_image.sh" demo "$image" >"$logs/e2e-fixture.log" 2>&1
case $? in
    0) ;;
    77) echo "e2e-window: skipped, no demo image: $(tail -n1 "$logs/e2e-fixture.log")"; echo "e2e-window: ok"; exit 0 ;;
    *) echo "  FAIL the demo image could not be made (see $logs/e2e-fixture.log)"; exit 1 ;;
esac
export LUMIDEX_VOLUMES="D=Z:$image"
field() { echo "$1" | cut -d' ' -f"$2"; }

# --- the interactive window -------------------------------------------------
clear_index
start_ms=$(date +%s%3N)
# In a zone with summer time, so that the list shows whether each time is
# converted by its own date's rules.
TZ=Europe/Berlin wine ./Lumidex.exe >"$logs/e2e-lumidex.log" 2>&1 &
app_pid=$!
if ! drive wait-window 60 >/dev/null; then
    echo "  FAIL the window did not appear"
    exit 1
fi
echo "  ok   window up after $(($(date +%s%3N) - start_ms)) ms"
if drive wait-status "个结果!" 120 >/dev/null; then
    echo "  ok   first result list after $(($(date +%s%3N) - start_ms)) ms (scan of the demo image)"
else
    echo "  FAIL no first search: status [$(drive status)]"
    failures=$((failures + 1))
fi
no_error_box

# --- searches, against the Linux command on the same image ------------------
lumidex="$repo/build/linux/app/lumidex"
# The window's row as the command prints it: the folder or file's full path.
window_paths() { drive rows "$1" | awk -F'\t' '{ print $3 $1 ($2 == "" ? "" : "." $2) }'; }
if [ -x "$lumidex" ]; then
    set -f  # the queries hold wildcards for the program, not the shell
    # The list reads each row's file record, as --details does: both show a
    # name as stored (WINWORD.EXE), where the index folds extensions.
    for query in dll win 报告 "*.txt" "sys 32" "Windows" "*.mui" "doc"; do
        expected=$("$lumidex" search --details --volume "D=$image" -- $query 2>/dev/null | cut -f1)
        count=$(printf '%s' "$expected" | grep -c '')
        [ "$count" -gt 0 ] || { echo "  FAIL [$query] finds nothing on the demo image"; failures=$((failures + 1)); }
        typed_ms=$(date +%s%3N)
        drive type "$query" >/dev/null
        echo "       [$query] keystroke to count: $(($(date +%s%3N) - typed_ms)) ms (driver round trip included)"
        check "[$query] status" "$count 个结果!" "$(drive status)"
        check "[$query] item count" "$count" "$(drive count)"
        check "[$query] first rows" "$(printf '%s\n' "$expected" | head -n 12)" "$(window_paths 12)"
    done
    # The query language, one line of each form, and a long extension.
    for query in 'budget.xlsx' '*.docx' 'readme|calc' '"budget 2024"' 'm !e !a !i' 'system32\drivers' \
        'regex:^k.*32\.dll$'; do
        expected=$("$lumidex" search --details --volume "D=$image" -- "$query" 2>/dev/null | cut -f1)
        count=$(printf '%s' "$expected" | grep -c '')
        [ "$count" -gt 0 ] || { echo "  FAIL [$query] finds nothing on the demo image"; failures=$((failures + 1)); }
        drive type "$query" >/dev/null
        check "[$query] status" "$count 个结果!" "$(drive status)"
        check "[$query] item count" "$count" "$(drive count)"
        check "[$query] first rows" "$(printf '%s\n' "$expected" | head -n 12)" "$(window_paths 12)"
    done
    # Pinyin: the option is off at start; on, initials find ideographs.
    drive type "hy|qt" >/dev/null
    check "[hy|qt] without pinyin" "0 个结果!" "$(drive status)"
    drive command 40041 >/dev/null  # 拼音 on
    expected=$("$lumidex" search --pinyin --details --volume "D=$image" -- "hy|qt" 2>/dev/null | cut -f1)
    check "[hy|qt] pinyin item count" "$(printf '%s' "$expected" | grep -c '')" "$(drive count)"
    check "[hy|qt] pinyin rows" "$expected" "$(window_paths 12)"
    drive command 40041 >/dev/null  # 拼音 off again
    # An invalid expression: its error in the status bar, no rows.
    drive type "regex:(" >/dev/null
    check "[regex:(] status" "invalid regular expression: missing ): (" "$(drive status)"
    check "[regex:(] item count" "0" "$(drive count)"
    drive type "winword" >/dev/null
    check "[winword] the name as stored" "D:\\Program Files (x86)\\Microsoft Office\\WINWORD.EXE" "$(window_paths 1)"
    drive type "dll" >/dev/null
    row=$(drive rows 1)
    check "size, times and attributes of a row" "yes" \
        "$(echo "$row" | awk -F'\t' '$4 ~ / B$| KB$| MB$/ && $5 ~ /年.*月.*日 .*时.*分$/ && $8 ~ /^\[.*\]文件$/ { print "yes" }')"
    # A summer and a winter time, in Berlin (the window's zone): each date's
    # own offset, as the command line and the filter's bounds take it.
    for name in 夜曲.mp3 晴天.mp3; do
        drive type "$name" >/dev/null
        case $name in
            夜曲.mp3) want="2024年7月1日 0时30分" ;;  # 2024-06-30 22:30 UTC, summer: + 2
            晴天.mp3) want="2024年1月15日 13时0分" ;;  # 2024-01-15 12:00 UTC, winter: + 1
        esac
        check "[$name] times in Berlin" "$(printf '%s\t%s\t%s' "$want" "$want" "$want")" \
            "$(drive rows 1 | cut -f5-7)"
        check "[$name] times as lumidex search --details gives them" \
            "$(TZ=Europe/Berlin "$lumidex" search --details --volume "D=$image" -- "$name" | cut -f3-5)" \
            "$(drive rows 1 | cut -f5-7)"
    done
    xvfb_screenshot "$logs/e2e-search.png"
    # Options: folders only, then back.
    drive type "win" >/dev/null
    drive command 40020 >/dev/null  # files off
    check "[win] folders only" "$("$lumidex" search --folders --volume "D=$image" -- win | grep -c '')" "$(drive count)"
    drive command 40020 >/dev/null  # files on again
    drive command 40008 >/dev/null  # case-sensitive
    check "[win] case-sensitive" "$("$lumidex" search --case --volume "D=$image" -- win | grep -c '')" "$(drive count)"
    drive command 40008 >/dev/null
else
    echo "  FAIL no Linux build at $lumidex to compare with (make build)"
    failures=$((failures + 1))
fi

check "column titles" "文件名|扩展名|所在目录|文件大小|创建时间|最近修改时间|最近访问时间|属性" \
    "$(drive columns | paste -sd'|')"

client=$(drive window-rect)
width=$(field "$client" 4)
status_top=$(drive rect 12345 | cut -d' ' -f2)
check "search box, no panel" "3 2 $((width - 6)) 20" "$(drive rect 1001)"
list=$(drive rect 1002)
check "result list below the box" "24 $width" "$(field "$list" 2) $(field "$list" 3)"
check "result list reaches the status bar" "$status_top" "$(($(field "$list" 2) + $(field "$list" 4)))"

drive command 40028 >/dev/null
check "directory panel: box at 170" "170" "$(drive rect 1001 | cut -d' ' -f2)"
check "directory panel: list at 192" "192" "$(drive rect 1002 | cut -d' ' -f2)"
scope=$(drive rect 1020)
check "scope list shown at the top" "1 3" "$(drive visible 1020) $(field "$scope" 2)"
check "scope list ends 25 px before the edge" "$((width - 25))" "$(($(field "$scope" 1) + $(field "$scope" 3)))"
check "directory buttons shown" "1111" "$(for id in 1018 1019 1043 1044; do drive visible $id; done | tr -d '\n')"
check "the demo volume's row, ticked, with subfolders" "$(printf '1\tDemo (D:)\t是')" "$(drive scope)"
# The yes/no box: the choice takes effect as it is made, and the search
# runs again (the query is still "win").
all_win=$(drive count)
drive click-scope 0 1 >/dev/null  # opens the yes/no box on the row's second cell
drive cell-box 1 >/dev/null       # chooses "否"
check "the yes/no box sets 否 as it is chosen" "$(printf '1\tDemo (D:)\t否')" "$(drive scope)"
if [ -x "$lumidex" ]; then
    check "[win] over the volume's root alone" \
        "$("$lumidex" search --volume "D=$image" --scope 'D:\:nosub' -- win | grep -c '')" "$(drive count)"
fi
xvfb_screenshot "$logs/e2e-directory-panel.png"
drive click-scope 0 0 >/dev/null  # a click elsewhere keeps the choice made
check "a later click keeps 否" "$(printf '1\tDemo (D:)\t否')" "$(drive scope)"
drive click-scope 0 1 >/dev/null
drive cell-box 0 >/dev/null       # "是" again: the whole volume
check "the yes/no box sets 是 again" "$(printf '1\tDemo (D:)\t是')" "$(drive scope)"
check "[win] over the whole volume again" "$all_win" "$(drive count)"

drive command 40029 >/dev/null
check "filter panel closes the directory panel" "145 0 1" \
    "$(drive rect 1001 | cut -d' ' -f2) $(drive visible 1020) $(drive visible 1027)"
button=$(drive rect 1027)
check "filter button centred" "$(((width - $(field "$button" 3)) / 2))" "$(field "$button" 1)"
check "filter list position" "167" "$(drive rect 1002 | cut -d' ' -f2)"
xvfb_screenshot "$logs/e2e-filter-panel.png"

drive command 40029 >/dev/null
check "no panel again" "2 0 0" "$(drive rect 1001 | cut -d' ' -f2) $(drive visible 1020) $(drive visible 1027)"

# Folders off is fine; files off as well would leave nothing to search.
drive command 40019 >/dev/null
drive command 40020 >/dev/null
check "reminder when both kinds would be off" "文件和文件夹至少指定一个！" "$(drive message-box '友情提醒！' 10)"
drive answer '友情提醒！' IDOK >/dev/null
drive command 40019 >/dev/null  # folders back on

# Enter and Escape reach the dialog as IDOK and IDCANCEL and do nothing.
drive command 1 >/dev/null
drive command 2 >/dev/null
check "Enter and Escape leave the window open" "1" "$(drive visible 1001)"

# The help menu: how to search, and what the program is.
drive command 40024 >/dev/null
check "使用说明 tells how to search" "yes" \
    "$(drive message-box '使用说明' 10 | grep -q '最后一个点后的一到三个字符是扩展名' && echo yes)"
xvfb_screenshot "$logs/e2e-help.png"
drive answer '使用说明' IDOK >/dev/null
drive command 40025 >/dev/null
check "关于 names the program" "yes" "$(drive message-box '关于 Lumidex' 10 | grep -q '^Lumidex：' && echo yes)"
drive answer '关于 Lumidex' IDOK >/dev/null

drive size 300 300 >/dev/null
check "minimum size 800 x 600" "800 600" "$(drive window-rect | cut -d' ' -f1,2)"
drive size 1000 720 >/dev/null
sleep 0.5
xvfb_screenshot "$logs/e2e-window.png"

# --- the date filter: whole local days, as lumidex search --modified --------
# The pickers also hold a time of day (the moment the window opened); the
# filter takes their days alone. In Berlin 夜曲.mp3 was last written on
# 2024-07-01 at 0:30, 晴天.mp3 on 2024-01-15, the other songs today.
if [ -x "$lumidex" ]; then
    drive command 40029 >/dev/null  # the filter panel
    drive check 1032 1 >/dev/null   # by date
    drive select 1033 1 >/dev/null  # by the modified time
    for picks in "after 1036 2024-07-01.. 1038=2024-07-01" "before 1035 ..2024-06-30 1034=2024-07-01" \
        "between 1037 2024-07-01..2024-07-01 1039=2024-07-01 1040=2024-07-01"; do
        set -- $picks
        what=$1 radio=$2 range=$3
        shift 3
        drive type "*.mp3" >/dev/null  # the songs again, before each pass
        for id in 1035 1036 1037; do drive check $id "$([ $id = "$radio" ] && echo 1 || echo 0)" >/dev/null; done
        for pick in "$@"; do drive set-date "${pick%%=*}" "${pick#*=}" 12:00 >/dev/null; done
        drive command 1027 >/dev/null  # 过滤
        check "date filter [$what ${range}] as lumidex search --modified $range" \
            "$(TZ=Europe/Berlin "$lumidex" search --volume "D=$image" --modified "$range" --count -- '*.mp3' |
                awk '{ s += $1 } END { print s }')" "$(drive count)"
    done
    check "between one day and itself keeps that day's file" "夜曲" "$(drive rows 1 | cut -f1)"
fi

# Closed while the filter's output is shown: the index is saved all the same.
check "nothing saved while the window runs" "no" "$(index_saved)"
check_true "closes on WM_CLOSE" drive close 30
expect_exit "interactive exit code" 30
check "a close over filtered results saves the index" "yes" "$(index_saved)"

# --- command lines that ask for nothing end at once -------------------------
# Words are passed one by one: Wine quotes an argument that holds blanks.
for line in "/FLDB" "nodigits" "12 0 'D:\\x'*"; do
    # shellcheck disable=SC2086
    timeout 30 wine ./Lumidex.exe $line >/dev/null 2>&1
    check "command line [$line] ends at once" "0" "$?"
done

# --- the index refresh mode: no window, ends by itself ---------------------
clear_index
wine ./Lumidex.exe /fldb >"$logs/e2e-fldb.log" 2>&1 &
app_pid=$!
expect_exit "/fldb ends by itself with code 0" 120
check "/fldb saved both index files" "yes" "$(index_saved)"
# The image has no journal of its own: it gets one per state of its
# contents (serial, $MFT size, file size and modification time), so a
# write, which touch stands for, makes a saved index stale.
image_written() { touch "$image"; }

# Again over that save, made stale: no question (a reminder would keep it
# from ending), a full scan, a new save.
before=$(saved_stamp)
sleep 1.1
image_written
wine ./Lumidex.exe /fldb >>"$logs/e2e-fldb.log" 2>&1 &
app_pid=$!
expect_exit "/fldb over a stale save ends by itself, without asking" 120
check_true "/fldb over a stale save saves anew" test "$before" != "$(saved_stamp)"

# --- the saved index at the next start -------------------------------------
# The image unchanged since the save: the index is current, nothing asked.
wine ./Lumidex.exe >>"$logs/e2e-lumidex.log" 2>&1 &
app_pid=$!
drive wait-status "个结果!" 60 >/dev/null
check "an unchanged image's saved index is current: no scan reminder" "" \
    "$(drive message-box '文件扫描提醒' 0 2>/dev/null)"
drive close 30 >/dev/null
timeout 30 tail --pid="$app_pid" -f /dev/null
app_pid=

# Written since the save: stale, so the reminder asks.
start_with_saved_index() {  # start_with_saved_index ANSWER
    image_written
    wine ./Lumidex.exe >>"$logs/e2e-lumidex.log" 2>&1 &
    app_pid=$!
    local text
    text=$(drive message-box '文件扫描提醒' 60)
    case $text in
        上次文件扫描时间：*您现在需要扫描吗？*) echo "  ok   scan reminder shown (answer $1)" ;;
        *) echo "  FAIL scan reminder: [$text]"; failures=$((failures + 1)) ;;
    esac
    [ "$1" = IDYES ] && xvfb_screenshot "$logs/e2e-scan-reminder.png"
    drive answer '文件扫描提醒' "$1" >/dev/null
    drive wait-status "个结果!" 60 >/dev/null
    drive type dll >/dev/null
    check "search on the index after $1" "21 个结果!" "$(drive status)"
    drive close 30 >/dev/null
    timeout 30 tail --pid="$app_pid" -f /dev/null
    app_pid=
}
before=$(saved_stamp)
sleep 1.1  # a later save gets a later time stamp
start_with_saved_index IDNO
check "No keeps the stale index and does not save it" "$before" "$(saved_stamp)"
start_with_saved_index IDYES
check_true "Yes rescans and saves on close" test "$before" != "$(saved_stamp)"

# A close from outside (taskkill sends one) while the reminder waits for its
# answer: the box is answered No, the window closes, nothing is saved.
before=$(saved_stamp)
sleep 1.1
image_written
wine ./Lumidex.exe >>"$logs/e2e-lumidex.log" 2>&1 &
app_pid=$!
drive message-box '文件扫描提醒' 60 >/dev/null
check_true "closes while the scan reminder is open" drive close 30
expect_exit "exit code after a close during the reminder" 30
check "nothing saved after a close during the reminder" "$before" "$(saved_stamp)"

e2e_finish "screenshots in $logs"
