#!/usr/bin/env bash
# End-to-end test of the result list's shell actions under Wine: double
# clicks open a file, its folder, a folder, and a shortcut's target with its
# arguments; a right click shows the shell's own context menu for the file,
# and a command chosen in it runs. lumidex-live.exe (app/win/live/) shows an
# in-memory volume D: whose names the test chooses; Wine's own drive D: is
# pointed at a folder holding the same files, so that the shell finds them.
#   tools/wine/e2e-shell.sh BUILD_DIR
# Run by run-windows-tests.sh (which owns the prefix and its server).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-lib.sh"
e2e_begin e2e-shell "${1:-}"

app_pid=
drive_link="$WINEPREFIX/dosdevices/d:"
cleanup() {
    drive close-title Notepad >/dev/null 2>&1
    e2e_end_app "$app_pid"
    rm -f "$drive_link"
    xvfb_stop
}
trap cleanup EXIT
unset DISPLAY
xvfb_start || exit 1
# opens WHAT TITLE: a window whose title holds TITLE comes up; it is closed.
opens() {
    local title
    if title=$(drive wait-title "$2" 20); then
        echo "  ok   $1 (window \"$title\")"
        drive close-title "$2" >/dev/null
        for _ in $(seq 50); do drive wait-title "$2" 0 >/dev/null || break; sleep 0.1; done
    else
        echo "  FAIL $1: no window titled [$2]"
        failures=$((failures + 1))
    fi
}

# The files, on Wine's D: and in the volume the window shows.
files="$build/wine-logs/shell-d"
rm -rf "$files"
mkdir -p "$files/Work/Sub"
echo "notes" >"$files/Work/notes.txt"
echo "plan" >"$files/Work/plan.txt"
ln -sfn "$files" "$drive_link"
# A fresh prefix may lack the .txt association that notepad's own entry needs.
wine reg add 'HKCR\.txt' /ve /d txtfile /f >/dev/null 2>&1
drive make-shortcut 'D:\Work\notes-link.lnk' 'C:\windows\system32\notepad.exe' 'D:\Work\plan.txt' ||
    { echo "  FAIL the shortcut could not be made"; failures=$((failures + 1)); }
tab=$'\t'
changes="$logs/shell-changes.txt"
cat >"$changes" <<LINES
dir${tab}Work
dir${tab}Work\\Sub
file${tab}Work\\notes.txt${tab}6
file${tab}Work\\plan.txt${tab}5
file${tab}Work\\notes-link.lnk${tab}$(stat -c %s "$files/Work/notes-link.lnk")
LINES
export LUMIDEX_LIVE_CHANGES="Z:$changes"
clear_index

wine ./lumidex-live.exe >"$logs/e2e-shell-live.log" 2>&1 &
app_pid=$!
drive wait-window 60 >/dev/null || { echo "  FAIL the window did not appear"; exit 1; }
drive wait-status "个结果!" 60 >/dev/null || { echo "  FAIL no first search"; failures=$((failures + 1)); }
drive type "notes" >/dev/null
check "the rows" "$(printf 'notes\ttxt\tD:\\Work\\\nnotes-link\tlnk\tD:\\Work\\')" "$(drive rows 2 | cut -f1-3)"

# Columns 0 and 1 open the item, column 2 its folder, the others nothing.
drive double-click 0 0 >/dev/null
opens "double click on a file's name opens the file" "notes.txt - Notepad"
drive double-click 0 1 >/dev/null
opens "double click on its extension opens it too" "notes.txt - Notepad"
drive double-click 0 2 >/dev/null
opens "double click on its folder opens the folder" "Work"
drive double-click 1 0 >/dev/null
opens "double click on a shortcut opens its target with its arguments" "plan.txt - Notepad"
for column in 3 4 7; do drive double-click 0 "$column" >/dev/null; done
check "double clicks on size, times and attributes open nothing" "" "$(drive wait-title Notepad 3)"
drive type "Sub" >/dev/null
drive double-click 0 0 >/dev/null
opens "double click on a folder's name opens the folder" "Sub"

# The shell's own menu for the file; Escape closes it, a chosen command runs.
drive type "notes" >/dev/null
drive right-click 0 0 >/dev/null
if drive wait-menu 20; then
    echo "  ok   right click shows the menu with the shell's items"
    xvfb_screenshot "$logs/e2e-shell-menu.png"
    drive menu-key escape >/dev/null
    sleep 0.5
    check "Escape closes it" "1" "$(drive wait-menu 0 && echo 0 || echo 1)"
else
    echo "  FAIL no menu after a right click"
    failures=$((failures + 1))
fi
drive right-click 0 0 >/dev/null
if drive wait-menu 20; then
    # The own four items (打开, 打开所在文件夹, 复制完整路径, 复制文件名),
    # then the shell's Open, Cut, Copy, Create Link, Delete, Properties (separators are
    # passed over). Wine's shell opens nothing through its menu's Open and
    # links nothing through Create Link; Properties works.
    for _ in $(seq 10); do drive menu-key down >/dev/null; done
    sleep 0.3
    xvfb_screenshot "$logs/e2e-shell-menu-choice.png"
    drive menu-key return >/dev/null
fi
opens "a command chosen in the menu runs (Properties)" "Properties for notes.txt"
check "the window still answers" "2" "$(drive count)"

check_true "closes" drive close 30
expect_exit "exit code" 30
e2e_finish "screenshot in $logs"
