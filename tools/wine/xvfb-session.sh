#!/usr/bin/env bash
# Runs a command inside a headless Windows desktop: a Wine prefix with the
# Chinese fonts mapped, a fresh Xvfb on a free display and a wineserver of
# that prefix; everything started here is stopped when the command ends.
#   tools/wine/xvfb-session.sh PREFIX_DIR SECONDS COMMAND [ARGS...]
# The command sees DISPLAY and WINEPREFIX and may call the wine-lib.sh
# functions after sourcing it (xvfb_screenshot FILE).
set -uo pipefail
prefix=${1:?usage: xvfb-session.sh PREFIX_DIR SECONDS COMMAND [ARGS...]}
seconds=${2:?}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-lib.sh"
wine_fixed_layout "$prefix" "$seconds" "$@"

exec 9>"$prefix.lock"
timeout 600 flock 9 || { echo "prefix $prefix is busy" >&2; exit 2; }

trap 'wine_stop_server; xvfb_stop' EXIT
wine_setup "$prefix" || exit 1
xvfb_start || exit 1
wine_start_server || exit 1
timeout -k 10 "$seconds" "$@"
