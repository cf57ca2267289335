# What the end-to-end scripts of this folder share; each sources it first:
#   e2e_begin NAME BUILD_DIR  checks the set-up (run-windows-tests.sh owns the
#                             prefix and its server), sets build, logs and
#                             drive_c (Wine's C:, where the index is saved),
#                             and works from BUILD_DIR/bin
#   check WHAT EXPECTED ACTUAL, check_true WHAT COMMAND...
#                             one line each, failures counted
#   e2e_end_app PID           ends a program under test that still runs
#   expect_exit WHAT SECONDS  the program of $app_pid ends within SECONDS
#                             with code 0 (checked as WHAT); app_pid is cleared
#   e2e_finish [NOTE]         the summary line; the script's status
#   drive ARGS...             lumidex-driver.exe's answer, without \r; its
#                             errors go to $logs/NAME-driver.log
#   no_error_box              a check that no error box is open
#   clear_index               removes the saved index (and a half-written one)
#   index_saved               "yes" when both index files hold something
#   saved_stamp               the time of the last save ("" without one)
source "$(dirname "${BASH_SOURCE[0]}")/wine-lib.sh"

failures=0
e2e_name=

e2e_begin() {
    e2e_name=$1
    [ -n "${2:-}" ] || { echo "usage: $1.sh BUILD_DIR" >&2; exit 2; }
    [ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set (run through run-windows-tests.sh)" >&2; exit 2; }
    build=$(cd "$2" && pwd) || exit 2
    logs="$build/wine-logs"
    mkdir -p "$logs"
    drive_c="$WINEPREFIX/drive_c"
    cd "$build/bin" || exit 2
}

check() {
    if [ "$2" == "$3" ]; then
        echo "  ok   $1"
    else
        echo "  FAIL $1: expected [$2], got [$3]"
        failures=$((failures + 1))
    fi
}

check_true() {
    local what=$1
    shift
    if "$@"; then echo "  ok   $what"; else echo "  FAIL $what"; failures=$((failures + 1)); fi
}

e2e_end_app() {
    [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null || return 0
    kill "$1" 2>/dev/null
    timeout 10 tail --pid="$1" -f /dev/null 2>/dev/null || kill -9 "$1" 2>/dev/null
}

expect_exit() {
    if timeout "$2" tail --pid="$app_pid" -f /dev/null; then
        wait "$app_pid"
        check "$1" "0" "$?"
    else
        echo "  FAIL $1: the process did not end within $2 s"
        failures=$((failures + 1))
    fi
    app_pid=
}

drive() { timeout 60 wine ./lumidex-driver.exe "$@" 2>>"$logs/$e2e_name-driver.log" | tr -d '\r'; }

no_error_box() {
    local text
    text=$(drive message-box '错误' 0 2>/dev/null)
    [ -z "$text" ] || { echo "  FAIL error box: $text"; failures=$((failures + 1)); }
}

clear_index() { rm -f "$drive_c/ntfslx.db" "$drive_c/ext.db" "$drive_c/ntfslx.pair" "$drive_c"/*.tmp; }
index_saved() { [ -s "$drive_c/ntfslx.db" ] && [ -s "$drive_c/ext.db" ] && echo yes || echo no; }
saved_stamp() { stat -c %Y.%s "$drive_c/ntfslx.db" 2>/dev/null; }

e2e_finish() {
    echo "$e2e_name: $failures failure(s)${1:+; $1}"
    [ "$failures" -eq 0 ] && echo "$e2e_name: ok"
    [ "$failures" -eq 0 ]
}
