#!/usr/bin/env bash
# The real Lumidex.exe under Wine on the demo NTFS image (drive C:):
#   tools/wine/demo-window.sh WINDOWS_BUILD_DIR IMAGE
# With a display it opens the window there and waits until you close it;
# without one it runs on a private Xvfb, types a query, saves a screenshot
# and says where it is.
set -uo pipefail
build=$(cd "${1:?usage: demo-window.sh WINDOWS_BUILD_DIR IMAGE}" && pwd)
image=$(cd "$(dirname "${2:?}")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-lib.sh"
wine_fixed_layout "$@"
bin="$build/bin"
[ -x "$bin/Lumidex.exe" ] || { echo "demo: no $bin/Lumidex.exe (make windows)" >&2; exit 1; }

exec 9>"$build/wine-prefix.lock"
timeout 600 flock 9 || { echo "demo: the Wine prefix is busy" >&2; exit 1; }
app_pid=
own_display=0
cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null; fi
    wine_stop_server
    [ "$own_display" = 1 ] && xvfb_stop
}
trap cleanup EXIT
wine_setup "$build/wine-prefix" || exit 1
if [ -z "${DISPLAY:-}" ]; then
    xvfb_start || exit 1
    own_display=1
fi
wine_start_server || exit 1
export LUMIDEX_VOLUMES="C=Z:$image,Demo"
cd "$bin" || exit 1
drive() { timeout 60 wine ./lumidex-driver.exe "$@" 2>/dev/null | tr -d '\r'; }

wine ./Lumidex.exe >"$build/wine-logs-demo.log" 2>&1 &
app_pid=$!
drive wait-window 60 >/dev/null || { echo "demo: the window did not appear" >&2; exit 1; }
# A saved index from an earlier demo is stale when the image was made anew
# since: rescan rather than keep it.
drive message-box '文件扫描提醒' 3 >/dev/null && drive answer '文件扫描提醒' IDYES >/dev/null
drive wait-status "个结果!" 60 >/dev/null
drive type 'o' >/dev/null
echo "demo: the Lumidex window, query o: $(drive status)"
drive rows 5 | awk -F'\t' '{ printf "  %s%s%s  %s  %s\n", $3, $1, ($2 == "" ? "" : "." $2), $4, $5 }'
if [ "$own_display" = 1 ]; then
    sleep 0.5
    shot="$build/demo-window.png"
    xvfb_screenshot "$shot" && echo "demo: screenshot of the window in $shot"
    drive close 30 >/dev/null
else
    echo "demo: the window is open on $DISPLAY; close it to end the demo"
fi
timeout 3600 tail --pid="$app_pid" -f /dev/null
app_pid=
