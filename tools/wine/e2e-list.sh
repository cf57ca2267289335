#!/usr/bin/env bash
# End-to-end test of what a user's hands do in the result list under Wine,
# through real messages from lumidex-driver.exe: the keys (Down to the list,
# Enter, Ctrl+Enter, Ctrl+A, Ctrl+C, Esc, Ctrl+F, F3, Delete, F2), header
# clicks that sort, the status bar's parts, the context menu's own items,
# and the About box. The first half runs Lumidex.exe over the demo image
# and compares with the Linux command on it; the shell knows no such D:,
# so its menu has only the own items. The second half runs
# lumidex-live.exe over an in-memory volume whose files Wine's D: also
# holds: Delete and F2 change that volume, and the journal brings the
# change back to the list.
#   tools/wine/e2e-list.sh BUILD_DIR
# Run by run-windows-tests.sh (which owns the prefix and its server).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-lib.sh"
e2e_begin e2e-list "${1:-}"

app_pid=
drive_link="$WINEPREFIX/dosdevices/d:"
scaled=
cleanup() {
    # The prefix is shared: the 150% setting never outlives the test.
    [ -n "$scaled" ] && wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
    drive close-title Notepad >/dev/null 2>&1
    e2e_end_app "$app_pid"
    rm -f "$drive_link"
    xvfb_stop
}
trap cleanup EXIT
unset DISPLAY
xvfb_start || exit 1
rm -f "$drive_link"

repo=$(cd "$here/../.." && pwd)
lumidex="$repo/build/linux/app/lumidex"
image="$build/fixtures/demo.img"
mkdir -p "$build/fixtures"
bash "$repo/tools/fixtures/make_ntfs_image.sh" demo "$image" >"$logs/e2e-list-fixture.log" 2>&1
case $? in
    0) ;;
    77) echo "e2e-list: skipped, no demo image"; echo "e2e-list: ok"; exit 0 ;;
    *) echo "  FAIL the demo image could not be made"; exit 1 ;;
esac
[ -x "$lumidex" ] || { echo "  FAIL no $lumidex (make build first)"; exit 1; }
export LUMIDEX_VOLUMES="D=Z:$image"

# The window's rows as the command prints them: full paths.
window_paths() { drive rows "$1" | awk -F'\t' '{ print $3 $1 ($2 == "" ? "" : "." $2) }'; }
# The list reads each row's record, as --details does: both give a name as
# stored (README.TXT), where the index folds extensions.
search_paths() { "$lumidex" search --volume "D=$image" --details -- "$1" 2>/dev/null | cut -f1; }
# The command's rows with details: path, then the size in bytes ("" for a folder).
search_sizes() {
    "$lumidex" search --volume "D=$image" --details -- "$1" 2>/dev/null | awk -F'\t' '{
        split($2, s, " "); m = s[2] == "KB" ? 1024 : s[2] == "MB" ? 1048576 : s[2] == "GB" ? 1073741824 : 1
        print $1 "\t" ($2 == "" ? "" : s[1] * m) }'
}
# Folders first, then by size, equal sizes in the command's (name) order.
by_size_ascending() { awk -F'\t' '{ print ($2 == "" ? 0 : 1) "\t" ($2 == "" ? 0 : $2) "\t" $1 }' | sort -s -t$'\t' -k1,1n -k2,2n | cut -f3; }
part() { drive status-parts | sed -n "$1p"; }
wait_focus() {  # ID: the control with the focus within 5 s
    for _ in $(seq 50); do [ "$(drive focus)" == "$1" ] && return 0; sleep 0.1; done
    return 1
}

clear_index
wine ./Lumidex.exe >"$logs/e2e-list-lumidex.log" 2>&1 &
app_pid=$!
drive wait-window 60 >/dev/null || { echo "  FAIL the window did not appear"; exit 1; }
drive wait-status "个结果!" 120 >/dev/null || { echo "  FAIL no first search: [$(drive status)]"; failures=$((failures + 1)); }

# --- columns and status bar ---------------------------------------------------
default_width=$(drive window-rect | cut -d' ' -f1)
widths=$(drive column-widths)
list_width=$(drive rect 1002 | cut -d' ' -f3)
total=$(echo "$widths" | awk '{ t += $1 } END { print t }')
check_true "all eight columns fit the list at the default size ($total of $list_width px)" \
    test "$total" -le "$list_width" -a "$(echo "$widths" | awk '$1 >= 20' | grep -c '')" -eq 8
drive size 1200 720 >/dev/null
sleep 0.3
wider=$(drive column-widths)
check "on a resize only the name and directory columns change" \
    "$(echo "$widths" | sed -n '2p;4,8p')" "$(echo "$wider" | sed -n '2p;4,8p')"
check_true "the name and directory columns take the spare width" \
    test "$(echo "$wider" | sed -n 3p)" -gt "$(echo "$widths" | sed -n 3p)"

# --- keystrokes that grow, shrink, empty and fill the list ---------------------
# Each time the rows, the count and the selection part are the new query's,
# and the timed keystroke lasts until the window has painted them.
timed_ok() {  # LINE QUERY COUNT: query, ms to the paint, count, ms to the return
    awk -F'\t' -v q="$2" -v n="$3" 'NF == 4 && $1 == q && $3 == n && $2 >= $4 && $4 > 0 { ok = 1 } END { exit !ok }' <<<"$1"
}
for q in re r readme zzzz dll; do
    timed=$(drive type-timed "$q")
    wanted=$(search_paths "$q")
    count=$(printf '%s' "$wanted" | grep -c '')
    check "[$q] the rows after the keystroke" "$wanted" "$(window_paths 100)"
    check "[$q] status: the count" "$count 个结果!" "$(part 1)"
    check "[$q] status: no row selected" "已选中 0 项" "$(part 2)"
    check_true "[$q] the timed keystroke ends after the paint [$timed]" timed_ok "$timed" "$q" "$count"
done
xvfb_screenshot "$logs/e2e-list-filled.png"

drive type "re" >/dev/null
expected=$(search_paths "re")
rows=$(printf '%s\n' "$expected" | grep -c '')
check "[re] rows as the command finds them" "$expected" "$(window_paths 100)"
check "status: the count" "$rows 个结果!" "$(part 1)"
check "status: no row selected" "已选中 0 项" "$(part 2)"
check_true "status: the search time in ms [$(part 3)]" grep -qE '^搜索用时 [0-9]+ 毫秒$' <<<"$(part 3)"

# --- keys ---------------------------------------------------------------------
check "the search box has the focus" "1001" "$(drive focus)"
drive post-key down >/dev/null
check_true "Down goes to the list" wait_focus 1002
check "Down selects the first row" "0" "$(drive selected)"
drive key ctrl+a >/dev/null
check "Ctrl+A selects every row" "$rows" "$(drive selected | grep -c '')"
check "status: the selected rows" "已选中 $rows 项" "$(part 2)"
drive key ctrl+c >/dev/null
# The copy reads the records too: the paths as the rows show them.
copied=$expected
check "Ctrl+C: the full paths as text" "$copied"$'\n--\n'"$copied" "$(drive clipboard)"
drive select-rows 1 3 >/dev/null
drive key ctrl+c >/dev/null
picked=$(printf '%s\n' "$copied" | sed -n '2p;4p')
check "Ctrl+C of two rows: text and files" "$picked"$'\n--\n'"$picked" "$(drive clipboard)"
drive key f3 >/dev/null
check_true "F3 returns to the search box" wait_focus 1001
drive post-key down >/dev/null
wait_focus 1002
drive key ctrl+f >/dev/null
check_true "Ctrl+F returns to the search box" wait_focus 1001
drive post-key escape >/dev/null
for _ in $(seq 50); do [ "$(drive status)" == "0 个结果!" ] && break; sleep 0.1; done
check "Esc clears the query (an empty query shows nothing)" "0 个结果!" "$(drive status)"
check "the box is empty" "" "$(drive get-text 1001)"

# --- sort by column -----------------------------------------------------------
drive type "re" >/dev/null
drive header-click 3 >/dev/null
check "a size sort: the order of the command's sizes" "$(search_sizes re | by_size_ascending)" "$(window_paths 100)"
check "the arrow shows on the size header" "- - - up - - - -" "$(drive sort-arrows | tr '\n' ' ' | sed 's/ $//')"
xvfb_screenshot "$logs/e2e-list-sorted.png"
drive header-click 3 >/dev/null
check "a second click reverses" "$(search_sizes re | awk -F'\t' '$2 != ""' | cut -f2 | sort -gr)" \
    "$(drive rows 100 | awk -F'\t' '$4 != "" { split($4, s, " "); m = s[2] == "KB" ? 1024 : s[2] == "MB" ? 1048576 : 1; print s[1] * m }')"
check "the arrow turns" "down" "$(drive sort-arrows | sed -n 4p)"
drive header-click 3 >/dev/null
drive type "r" >/dev/null
check "a new query keeps the sort" "$(search_sizes r | by_size_ascending)" "$(window_paths 100)"
drive header-click 0 >/dev/null
check "a name sort gives the search's own order" "$(search_paths r)" "$(window_paths 100)"
check "the arrow moves to the name" "up - - - - - - -" "$(drive sort-arrows | tr '\n' ' ' | sed 's/ $//')"

# --- the context menu without the shell ---------------------------------------
drive type "re" >/dev/null
drive select-rows 2 >/dev/null
drive right-click 2 0 >/dev/null
if drive wait-menu 20; then
    echo "  ok   a right click on a path the shell cannot parse shows the own items"
    xvfb_screenshot "$logs/e2e-list-menu.png"
    # 打开, 打开所在文件夹, 复制完整路径, 复制文件名: the third copies the path.
    for _ in 1 2 3; do drive menu-key down >/dev/null; done
    drive menu-key return >/dev/null
    sleep 0.5
    third=$(printf '%s\n' "$expected" | sed -n 3p)
    check "复制完整路径 copies the row's path" "$third"$'\n--\n'"$third" "$(drive clipboard)"
else
    echo "  FAIL no menu on a row the shell cannot parse"
    failures=$((failures + 1))
fi
drive right-click 2 0 >/dev/null
if drive wait-menu 20; then
    for _ in 1 2 3 4; do drive menu-key down >/dev/null; done
    drive menu-key return >/dev/null
    sleep 0.5
    check "复制文件名 copies the name alone" "${third##*\\}"$'\n--' "$(drive clipboard)"
fi

# --- About --------------------------------------------------------------------
drive command 40025 >/dev/null
about=$(drive message-box '关于 Lumidex' 10)
check "About: the version of lumidex --version" "yes" \
    "$(grep -qF "$("$lumidex" --version | grep -oE '[0-9]+\.[0-9]+\.[0-9]+' | head -n1)" <<<"$about" && echo yes)"
check "About: where the index file is" "yes" "$(grep -qiF 'c:\ntfslx.db' <<<"$about" && echo yes)"
drive answer '关于 Lumidex' IDOK >/dev/null
check_true "closes" drive close 30
expect_exit "exit code" 30

# --- at 150% scale ----------------------------------------------------------------
desktop='HKCU\Control Panel\Desktop'
scaled=1
wine reg add "$desktop" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
wine ./Lumidex.exe >"$logs/e2e-list-lumidex-150.log" 2>&1 &
app_pid=$!
if drive wait-window 60 >/dev/null && drive wait-status "个结果!" 120 >/dev/null; then
    drive type "re" >/dev/null
    scaled_width=$(drive window-rect | cut -d' ' -f1)
    # Wine sizes the dialog from its font's average width, which the font
    # replacements give unevenly between runs: the window must grow, and the
    # screenshot shows the text at its size.
    check_true "at 150% the window and its font scale ($default_width px, now $scaled_width px)" \
        test $((scaled_width * 100 / default_width)) -ge 115 -a $((scaled_width * 100 / default_width)) -le 160
    widths=$(drive column-widths)
    check_true "at 150% the columns still fit" \
        test "$(echo "$widths" | awk '{ t += $1 } END { print t }')" -le "$(drive rect 1002 | cut -d' ' -f3)"
    # The directory panel's scope list: 3 px down and 25 px before the
    # edge at 96 dpi, so 5 and 38 at 144.
    drive command 40028 >/dev/null
    client_width=$(drive window-rect | cut -d' ' -f4)
    scope=$(drive rect 1020)
    check "at 150% the scope list sits 5 px down and ends 38 px before the edge" "5 $((client_width - 38))" \
        "$(echo "$scope" | cut -d' ' -f2) $(($(echo "$scope" | cut -d' ' -f1) + $(echo "$scope" | cut -d' ' -f3)))"
    xvfb_screenshot "$logs/e2e-list-150.png"
    check_true "closes" drive close 30
    expect_exit "exit code" 30
else
    echo "  FAIL the window did not come up at 150%"
    failures=$((failures + 1))
fi
wine reg delete "$desktop" /v LogPixels /f >/dev/null 2>&1
scaled=

# --- Delete, F2, Enter and Ctrl+Enter over a changing volume -------------------
files="$logs/list-d"
rm -rf "$files"
mkdir -p "$files/Work"
echo "notes" >"$files/Work/notes.txt"
echo "plan" >"$files/Work/plan.txt"
ln -sfn "$files" "$drive_link"
wine reg add 'HKCR\.txt' /ve /d txtfile /f >/dev/null 2>&1
tab=$'\t'
changes="$logs/list-changes.txt"
cat >"$changes" <<LINES
dir${tab}Work
file${tab}Work\\notes.txt${tab}6
file${tab}Work\\plan.txt${tab}5
file${tab}Work\\old.txt${tab}7
LINES
export LUMIDEX_LIVE_CHANGES="Z:$changes"
unset LUMIDEX_VOLUMES
clear_index
wine ./lumidex-live.exe >"$logs/e2e-list-live.log" 2>&1 &
app_pid=$!
drive wait-window 60 >/dev/null || { echo "  FAIL the live window did not appear"; exit 1; }
drive wait-status "个结果!" 60 >/dev/null || { echo "  FAIL no first search"; failures=$((failures + 1)); }
names() { drive rows 10 | cut -f1,2 | tr '\t\n' '. ' | sed 's/ $//'; }
drive type "*.txt" >/dev/null
check "the live rows" "notes.txt old.txt plan.txt" "$(names)"

drive post-key down >/dev/null
wait_focus 1002
drive post-key return >/dev/null
if title=$(drive wait-title "notes.txt - Notepad" 20); then
    echo "  ok   Enter opens the selected file"
    drive close-title Notepad >/dev/null
    for _ in $(seq 50); do drive wait-title Notepad 0 >/dev/null || break; sleep 0.1; done
    drive activate >/dev/null || { echo "  FAIL the window did not take the focus back"; failures=$((failures + 1)); }
    check "the list has the focus again" "1002" "$(drive focus)"
else
    echo "  FAIL Enter opened nothing"
    failures=$((failures + 1))
fi
drive key ctrl+return >/dev/null
if title=$(drive wait-title "Work" 20); then
    echo "  ok   Ctrl+Enter opens the containing folder (window \"$title\")"
    drive close-title "Work" >/dev/null
else
    echo "  FAIL Ctrl+Enter opened no folder"
    failures=$((failures + 1))
fi
drive right-click 0 0 >/dev/null
if drive wait-menu 20; then
    xvfb_screenshot "$logs/e2e-list-shell-menu.png"
    # The own items come first, the shell's after them.
    for _ in 1 2 3 4; do drive menu-key down >/dev/null; done
    drive menu-key return >/dev/null
    sleep 0.5
    check "with the shell's menu the own items stay on top (复制文件名)" "notes.txt"$'\n--' "$(drive clipboard)"
else
    echo "  FAIL no menu on a row the shell knows"
    failures=$((failures + 1))
fi

drive select-rows 1 >/dev/null
drive key delete >/dev/null
for _ in $(seq 100); do [ "$(drive count)" == 2 ] && break; sleep 0.1; done
check "Delete removes the file; the journal takes the row away" "notes.txt plan.txt" "$(names)"
drive select-rows 0 >/dev/null
drive key f2 >/dev/null
drive label-edit "renamed.txt" >/dev/null || { echo "  FAIL no label edit after F2"; failures=$((failures + 1)); }
for _ in $(seq 100); do [ "$(names)" == "plan.txt renamed.txt" ] && break; sleep 0.1; done
check "F2 renames; the journal moves the row to the new name" "plan.txt renamed.txt" "$(names)"
drive select-rows 0 >/dev/null
drive key f2 >/dev/null
drive label-edit 'bad:name.txt' >/dev/null
check "a name Windows refuses is told" "yes" "$(drive message-box '重命名' 10 | grep -q '不能包含' && echo yes)"
drive answer '重命名' IDOK >/dev/null
check "and nothing changes" "plan.txt renamed.txt" "$(names)"

check_true "closes" drive close 30
expect_exit "exit code" 30
e2e_finish "screenshots in $logs"
