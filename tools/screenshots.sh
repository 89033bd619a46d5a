#!/usr/bin/env bash
# The README's screenshots, made again from the built programs: setup-sim.exe (the real window
# over the default simulated PC, its "USB" list, the logo shown) under Wine on a private Xvfb
# display, and the same window with its About box open. Each is cropped to what it shows and
# written without dates, so the same build gives the same files:
#
#   docs/screenshots/setup.png   the window
#   docs/screenshots/about.png   the window with the About box
#   docs/screenshots/ratecheck.png  the real ratecheck.exe after two seconds of pointer motion
#                                (SendInput every 8 ms, which Wine delivers as raw input)
#
# Run `make build` first (or `make screenshots`).
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
win32=${LENTRIX_WIN32_BUILD:-build/win32}
setup=$win32/setup/setup-sim.exe
ratecheck=$win32/ratecheck/ratecheck.exe
remote=$win32/tools/ui-remote.exe
out=docs/screenshots
caption="USB Devices Rate Setup"
for f in "$setup" "$ratecheck" "$remote"; do
    [ -f "$f" ] || { echo "screenshots: $f is missing (make build)" >&2; exit 1; }
done
magick=$(command -v convert-im6.q16 || command -v convert)
mkdir -p "$out" build/screenshots

unset LENTRIX_USE_DISPLAY
. tools/wine-env.sh
wine_start || exit 1

# A top-level window's place on the screen from the window tree (WxH+X+Y); empty when not shown.
geometry() {
    xwininfo -root -tree 2>/dev/null | grep -F "\"$1\":" | head -n 1 | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' | head -n 1
}
wait_for() {
    for _ in $(seq 100); do [ -n "$(geometry "$1")" ] && return 0; sleep 0.2; done
    echo "screenshots: no window \"$1\"" >&2
    return 1
}
# shot FILE GEOMETRY...: the screen cropped to the smallest rectangle around the geometries.
shot() {
    local file=$1; shift
    local box
    box=$(printf '%s\n' "$@" | awk -F'[x+]' '
        { l = $3; t = $4; r = $3 + $1; b = $4 + $2
          if (NR == 1 || l < L) L = l; if (NR == 1 || t < T) T = t
          if (NR == 1 || r > R) R = r; if (NR == 1 || b > B) B = b }
        END { printf "%dx%d+%d+%d", R - L, B - T, L, T }')
    import -window root build/screenshots/screen.png &&
        "$magick" build/screenshots/screen.png -crop "$box" +repage -strip \
            -define png:exclude-chunks=date,time "$file" &&
        echo "screenshots: $file ($box)"
}

# The pointer out of the way first, so no tooltip shows in the pictures.
wine "$top/$remote" park
(cd build/screenshots && exec wine "$top/$setup" usb 1) >build/screenshots/setup-sim.log 2>&1 &
app=$!
status=1
if wait_for "$caption"; then
    sleep 1  # the first paint of every control
    window=$(geometry "$caption")
    if shot "$out/setup.png" "$window" &&
        wine "$top/$remote" press "$caption" About && wait_for " About"; then
        sleep 0.5
        shot "$out/about.png" "$window" "$(geometry " About")" && status=0
        wine "$top/$remote" press " About" OK
        sleep 0.5
        wine "$top/$remote" press "$caption" Close
    fi
fi
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null

# The rate check: motion where the pointer is parked, away from the window, then the picture
# while the table still shows the device as measuring.
rc_caption="USB Report Rate Check"
rc_status=1
wine "$top/$remote" park
(cd build/screenshots && exec wine "$top/$ratecheck") >build/screenshots/ratecheck.log 2>&1 &
app=$!
if wait_for "$rc_caption"; then
    sleep 1
    wine "$top/$remote" move 2000 8 && sleep 0.1 &&
        shot "$out/ratecheck.png" "$(geometry "$rc_caption")" && rc_status=0
    wine "$top/$remote" press "$rc_caption" Close
fi
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null
[ "$status" -eq 0 ] && [ "$rc_status" -eq 0 ]
