# Shared helpers for running our Windows programs under Wine, sourced by the
# test and demo scripts. Every step has a timeout (Wine and Xvfb can hang
# without one), and every process started here is stopped by its own pid or,
# for the wine server, through its own prefix only.
#
# Functions:
#   wine_fixed_layout ARGS   runs the calling script again without address
#                            randomization (once, first thing; see below)
#   wine_setup PREFIX        create or reuse a prefix, fonts mapped; exports WINEPREFIX
#   wine_run SECONDS EXE...  run a Windows program with a timeout; its exit code
#   wine_start_server        a persistent wineserver for this prefix
#   wine_stop_server         stops this prefix's wineserver (and its programs)
#   xvfb_start               Xvfb on a free display; exports DISPLAY
#   xvfb_stop                stops the Xvfb started by xvfb_start
#   xvfb_screenshot FILE     a PNG of the whole screen

export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or Gecko installers: a prefix is made without asking anyone.
export WINEDLLOVERRIDES="mscoree,mshtml="
export GTEST_COLOR=no

WINE_LIB_SERVER_STARTED=0
XVFB_PID=

wine_log() { echo "[wine] $*" >&2; }

# Debian's Wine has no preloader, the part that reserves the addresses a
# Windows process must have before Linux maps anything else. Its loader is
# linked at 0x7d000000, and with a randomized address space Linux starts its
# heap anywhere in the 1 GiB above it: when the heap covers the shared user
# data's address (0x7ffe0000), the start fails at once with exit 1 and no
# output ("failed to map the shared user data: c0000018" under
# WINEDEBUG=err+all). Measured: 2 of about 8,000 starts, and every start
# whose heap was moved onto that address. Without randomization the heap
# starts right after the loader, the same on every start. The setting is
# inherited by every child, so an entry script calls this once, before it
# does anything, with its own arguments: it starts the script again under
# setarch -R.
wine_fixed_layout() {
    local personality
    personality=$(cat /proc/self/personality 2>/dev/null) || return 0
    (( 0x$personality & 0x0040000 )) && return 0  # ADDR_NO_RANDOMIZE already
    exec setarch "$(uname -m)" -R "$BASH" "$0" "$@"
}

# Chinese UI texts need a CJK font under the names Windows programs ask for.
# Only Replacements lasts: Wine rewrites FontLink when the code page changes.
wine_map_fonts() {
    local face
    for face in "Microsoft YaHei UI" "Microsoft YaHei" "SimSun" "MS Shell Dlg" "MS Shell Dlg 2"; do
        timeout 60 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ \
            /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1 || return 1
    done
}

wine_setup() {
    local prefix=$1
    mkdir -p "$prefix"
    export WINEPREFIX
    WINEPREFIX=$(cd "$prefix" && pwd)
    if [ -f "$WINEPREFIX/.lumidex-ready" ]; then
        return 0
    fi
    wine_log "making a Wine prefix in $WINEPREFIX (once; ~10 s)"
    if ! timeout -k 10 180 wineboot -u >"$WINEPREFIX/wineboot.log" 2>&1; then
        wine_log "wineboot failed or timed out; see $WINEPREFIX/wineboot.log"
        return 1
    fi
    if ! wine_map_fonts; then
        wine_log "could not set the font replacements"
        return 1
    fi
    # reg writes go through the server; make sure they are on disk.
    timeout 60 wineserver -w || true
    touch "$WINEPREFIX/.lumidex-ready"
}

wine_start_server() {
    # -p: persistent, so each program does not pay for a server start.
    timeout 30 wineserver -p || return 1
    WINE_LIB_SERVER_STARTED=1
}

wine_stop_server() {
    if [ "$WINE_LIB_SERVER_STARTED" = 1 ]; then
        timeout 30 wineserver -k >/dev/null 2>&1 || true
        timeout 30 wineserver -w >/dev/null 2>&1 || true
        WINE_LIB_SERVER_STARTED=0
    fi
}

wine_run() {
    local seconds=$1
    shift
    timeout -k 10 "$seconds" wine "$@"
}

# Xvfb picks a free display itself (-displayfd) and writes its number once
# it listens, so two test runs on one machine can never race for a display.
xvfb_start() {
    local fifo number waited
    fifo=$(mktemp -u /tmp/lumidex-xvfb.XXXXXX)
    mkfifo "$fifo" || return 1
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    number=$(timeout 30 head -n1 "$fifo")
    rm -f "$fifo"
    if [ -z "$number" ]; then
        wine_log "Xvfb did not start"
        xvfb_stop
        return 1
    fi
    for waited in $(seq 1 50); do
        if timeout 5 xdpyinfo -display ":$number" >/dev/null 2>&1; then
            export DISPLAY=":$number"
            return 0
        fi
        sleep 0.2
    done
    wine_log "Xvfb :$number does not answer"
    xvfb_stop
    return 1
}

xvfb_stop() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        timeout 10 tail --pid="$XVFB_PID" -f /dev/null 2>/dev/null || kill -9 "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
}

xvfb_screenshot() {
    timeout 30 import -display "$DISPLAY" -window root "$1"
}
