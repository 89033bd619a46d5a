# Sourced: a private 64-bit Wine prefix under build/ and a private Xvfb display.
#   wine_start   start Xvfb (or use $DISPLAY when LENTRIX_USE_DISPLAY=1) and a persistent
#                wineserver, making the prefix on first use
#   stop_all     stop both by their process ids and sweep what the prefix left (runs on exit)
#   winpath P    the Windows path (Z:\...) of a Linux path
wine_dir=${LENTRIX_WINE_DIR:-$top/build/wine}
export WINEPREFIX="$wine_dir/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
export LENTRIX_WINE64="$wine64"
logdir="$wine_dir/logs"
mkdir -p "$logdir"

xvfb_pid=""
server_pid=""

# Processes of this prefix that outlived their server (wine's services detach into sessions of their own).
sweep_prefix() {
    local dir pid
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        [ "$pid" = "$$" ] || [ "$pid" = "$xvfb_pid" ] || [ "$pid" = "${BASHPID:-}" ] && continue
        if { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
            kill -9 "$pid" 2>/dev/null
        fi
    done
}

stop_pid() {  # stop_pid PID: TERM, a few seconds' grace, then KILL
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

stop_server() {
    # The server's clients first (services, winedevice, explorer), then the server by its pid.
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        timeout 20 "$wineserver" -k 2>/dev/null
        for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
        stop_pid "$server_pid"
    fi
    server_pid=""
    sweep_prefix
}

stop_all() {
    stop_server
    stop_pid "$xvfb_pid"
    xvfb_pid=""
}
trap stop_all EXIT
trap 'exit 130' INT TERM

start_display() {
    if [ "${LENTRIX_USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
        return 0
    fi
    local n display=""
    for n in $(seq 90 189); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
    done
    [ -n "$display" ] || { echo "wine: no free X display" >&2; return 1; }
    Xvfb ":$display" -screen 0 ${LENTRIX_XVFB_SCREEN:-1920x1200x24} -nolisten tcp >>"$logdir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display"
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && return 0; sleep 0.1; done
    echo "wine: Xvfb did not start (see $logdir/xvfb.log)" >&2
    return 1
}

start_server() {  # start_server [-p]: our own wineserver, in the foreground of its process
    "$wineserver" -f ${1:-} >>"$logdir/wineserver.log" 2>&1 &
    server_pid=$!
    sleep 0.5
}

make_prefix() {
    [ -f "$WINEPREFIX/.lentrix-ready" ] && return 0
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    start_server   # not persistent: it ends once the first boot's processes are done
    if ! timeout 600 "$wine64" wineboot -i >"$logdir/wineboot.log" 2>&1; then
        echo "wine: the prefix could not be made (see $logdir/wineboot.log)" >&2
        stop_server
        return 1
    fi
    timeout 300 "$wineserver" -w 2>/dev/null
    stop_server
    touch "$WINEPREFIX/.lentrix-ready"
}

# On the private display no window manager runs: Wine then draws the window frames itself and
# does not wait (two seconds, each time) for a manager to withdraw a window that is hidden.
# On a desktop the manager has them again.
set_window_management() {
    local key='HKCU\Software\Wine\X11 Driver'
    if [ -n "$xvfb_pid" ]; then
        "$wine64" reg add "$key" /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    else
        "$wine64" reg delete "$key" /v Managed /f >/dev/null 2>&1
    fi
    return 0
}

wine_start() {
    start_display || return 1
    make_prefix || return 1
    start_server -p
    set_window_management
}

winpath() { printf 'Z:%s' "$(echo "$1" | tr '/' '\\')"; }
