#!/usr/bin/env bash
# The main job: the setup window. On a desktop ($DISPLAY set) it opens there under Wine until
# you close it; without one it runs on a private Xvfb display, a screenshot is saved to
# build/run/setup.png, and the window is closed again.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mkdir -p build/run
if [ -n "${DISPLAY:-}" ]; then export LENTRIX_USE_DISPLAY=1; fi
. tools/wine-env.sh
wine_start || exit 1
setup=build/win32/setup/setup.exe
if [ "${LENTRIX_USE_DISPLAY:-0}" = 1 ]; then
    echo "run: setup.exe on $DISPLAY; close its window to end"
    (cd build/run && wine "$top/$setup")
    exit $?
fi
(cd build/run && exec wine "$top/$setup") >build/run/setup.log 2>&1 &
app=$!
shot=build/run/setup.png
for _ in $(seq 100); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"USB Devices Rate Setup"'; then break; fi
    sleep 0.2
done
sleep 1
import -window root "$shot" 2>/dev/null && echo "run: the setup window, as shown: $shot"
echo "run: window: $(xwininfo -root -tree 2>/dev/null | grep -o '"USB Devices Rate Setup"' | head -n 1)"
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null
exit 0
