#!/usr/bin/env bash
# Runs the Windows test programs of a mingw build under Wine:
#   tools/wine/run-windows-tests.sh BUILD_DIR [NAME_PATTERN]
# BUILD_DIR/windows-tests.txt lists them ("gtest x.exe", "screen-gtest x.exe"
# for one that needs a screen, "probe y.exe" or "e2e z.sh" for a script here
# that drives the window). A GoogleTest program
# passes when it exits 0 and reports PASSED; a probe or a script when it
# exits 0 and prints "<name>: ok". The prefix lives in
# BUILD_DIR/wine-prefix and is reused; only its own wineserver is stopped.
set -uo pipefail

build=${1:?usage: run-windows-tests.sh BUILD_DIR [NAME_PATTERN]}
pattern=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-lib.sh"
wine_fixed_layout "$@"

build=$(cd "$build" && pwd)
list="$build/windows-tests.txt"
[ -f "$list" ] || { echo "no $list: build with 'make windows' first" >&2; exit 2; }
per_test_seconds=${LUMIDEX_WINE_TEST_TIMEOUT:-300}
logs="$build/wine-logs"
mkdir -p "$logs"

# One run per prefix at a time: the server is stopped at the end.
exec 9>"$build/wine-prefix.lock"
timeout 600 flock 9 || { echo "prefix is busy" >&2; exit 2; }

trap 'wine_stop_server' EXIT
wine_setup "$build/wine-prefix" || exit 1
wine_start_server || { echo "wineserver did not start" >&2; exit 1; }

passed=0
failed=()
# Work from the bin folder so programs find files beside them.
cd "$build/bin" || exit 2
while read -r kind exe; do
    [ -n "$kind" ] || continue
    name=${exe%.exe}
    if [ -n "$pattern" ] && [[ "$name" != *$pattern* ]]; then continue; fi
    log="$logs/$name.log"
    start=$(date +%s.%N)
    if [ "$kind" = e2e ]; then
        # A script of tools/wine/ that drives the real programs; it brings its
        # own X server and passes when it prints "<name>: ok".
        name=${exe%.sh}
        log="$logs/$name.log"
        timeout -k 10 "$per_test_seconds" bash "$here/$exe" "$build" >"$log" 2>&1
        code=$?
        kind=probe
    elif [ "$kind" = screen-gtest ]; then
        # Its own Xvfb, started and stopped around this one program.
        (
            unset DISPLAY
            xvfb_start || exit 1
            wine_run "$per_test_seconds" "./$exe"
            code=$?
            xvfb_stop
            exit $code
        ) >"$log" 2>&1
        code=$?
        kind=gtest
    else
        wine_run "$per_test_seconds" "./$exe" >"$log" 2>&1
        code=$?
    fi
    seconds=$(printf '%.1f' "$(echo "$(date +%s.%N) - $start" | bc)")
    ok=0
    if [ $code -eq 0 ]; then
        case $kind in
            gtest) grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log" && ok=1 ;;
            probe) grep -qx "$name: ok" <(tr -d '\r' <"$log") && ok=1 ;;
        esac
    fi
    if [ $ok = 1 ]; then
        passed=$((passed + 1))
        echo "wine: $name passed (${seconds} s)"
    else
        [ $code -eq 124 ] && why="timed out after ${per_test_seconds} s" || why="exit $code"
        failed+=("$name")
        echo "wine: $name FAILED ($why, ${seconds} s); last lines of $log:"
        tail -n 25 "$log" | sed 's/^/    /'
    fi
done <"$list"

echo "wine: $passed passed, ${#failed[@]} failed${failed:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
