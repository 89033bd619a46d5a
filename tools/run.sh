#!/usr/bin/env bash
# The main job. First on the simulated PC (lentrix-sim, a state made anew under build/run): the
# mice of the built-in PC, the filter put on the mouse at 1000 Hz, a restart, and the mice again,
# now with the bInterval the driver wrote, and the report "Copy IDs" makes of it. Then the setup
# window on the same default PC: setup-sim.exe under Wine, the real window over the simulated PC
# (its Mice list with the mouse's bInterval): on a desktop ($DISPLAY set) it opens there until you
# close it, for you to click through; without one it runs on a private Xvfb display, a screenshot
# of the window is saved to build/run/setup.png, and the window is closed again; then the Wine
# test that drives the same road through the real window (Install Service, Filter On Device, 1000,
# Restart) runs and leaves the window as the road ends it in build/run/setup-road.png.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mkdir -p build/run

sim=${LENTRIX_NATIVE_BUILD:-build/native}/tools/lentrix-sim/lentrix-sim
state=build/run/lentrix-sim.json
table() { if command -v column >/dev/null; then column -t -s $'\t'; else cat; fi; }
lsim() { "$sim" --state "$state" "$@"; }
step() {
    local out
    out=$(lsim "$@") || { echo "run: lentrix-sim $* failed" >&2; exit 1; }
    printf '%s\n' "$out" | sed 's/^/run: /'
}
rm -f "$state" "$state.new"
mouse=$(lsim ids --category Mice | head -n 1)
if [ -z "$mouse" ]; then
    echo "run: lentrix-sim found no mouse on the simulated PC" >&2
    exit 1
fi
echo "run: the simulated PC's mice"
lsim list --category Mice | table
step install
step filter on "$mouse"
step rate 1 "$mouse"
step restart "$mouse"
echo "run: the mice after the restart"
lsim list --category Mice | table
echo "run: what \"Copy IDs\" puts on the clipboard for the mouse (lines end in CR LF)"
lsim report "$mouse" | tr -d '\r' | sed 's/^/run:   /'
echo "run: state of the simulated PC: $state (lentrix-sim --state $state --help)"
echo

if [ -n "${DISPLAY:-}" ]; then export LENTRIX_USE_DISPLAY=1; fi
. tools/wine-env.sh
wine_start || exit 1
# The setup window on the same default PC: setup-sim.exe is the real window over the simulated PC.
setup=build/win32/setup/setup-sim.exe
if [ "${LENTRIX_USE_DISPLAY:-0}" = 1 ]; then
    echo "run: setup-sim.exe (the setup window on the default simulated PC) on $DISPLAY; close its window to end"
    echo "run: the road: Install Service, check Filter On Device, pick 1000, Restart; a second later the grid shows bInterval 1"
    [ -f build/run/setup-road.png ] && echo "run: the road as the Wine tier last drove it: build/run/setup-road.png"
    (cd build/run && wine "$top/$setup")
    exit $?
fi
# The pointer out of the way first, so no tooltip covers the grid in the picture.
remote=build/win32/tools/ui-remote.exe
[ -f "$remote" ] && wine "$top/$remote" park
(cd build/run && exec wine "$top/$setup") >build/run/setup.log 2>&1 &
app=$!
shot=build/run/setup.png
for _ in $(seq 100); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"USB Devices Rate Setup"'; then break; fi
    sleep 0.2
done
sleep 1
# The window's place on the screen, from the window tree: WxH+X+Y.
geometry=$(xwininfo -root -tree 2>/dev/null | grep '"USB Devices Rate Setup"' | head -n 1 |
    grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' | head -n 1)
if import -window root "$shot" 2>/dev/null; then
    [ -n "$geometry" ] && convert "$shot" -crop "$geometry" +repage "$shot" 2>/dev/null
    echo "run: the setup window on the default simulated PC, as shown: $shot"
fi
echo "run: window: \"USB Devices Rate Setup\" ${geometry:-(not found)}"
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null

# The road through the real window, driven by its Wine test, and the window as the road ends.
road=build/win32/tests/commands/commands_wine.exe
if [ -f "$road" ]; then
    rm -f build/run/setup-road.bmp build/run/setup-road.png
    (cd build/run &&
        LENTRIX_SETUP_SIM_EXE="$(winpath "$top/build/win32/setup/setup-sim.exe")" LENTRIX_SHOT_DIR="$(winpath "$top/build/run")" \
            wine "$top/$road" --gtest_filter='SetupSimWindow.TheRoad*' --gtest_color=no) >build/run/road.log 2>&1
    if [ -f build/run/setup-road.bmp ] && convert build/run/setup-road.bmp build/run/setup-road.png 2>/dev/null; then
        rm -f build/run/setup-road.bmp
        grep -q '^\[  PASSED  \] 1 test' build/run/road.log && result="the grid shows Yes, 1000 and bInterval 1" ||
            result="the road did not end as it should: see build/run/road.log"
        echo "run: the road through the real window (Install Service, Filter On Device, 1000, Restart): $result"
        echo "run: the window as the road ends it: build/run/setup-road.png"
    else
        echo "run: the road through the real window did not run (see build/run/road.log)"
    fi
fi
exit 0
