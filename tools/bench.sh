#!/usr/bin/env bash
# Runs every native benchmark program of build/native, then, under Wine in the private prefix,
# the time from start to mapped window of setup.exe and setup-sim.exe beside a bare window and
# the floor (window_start_bench, watching the private display).
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
status=0
while IFS= read -r b; do
    [ -n "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@" || status=1
done <build/native/benchmarks.txt

win32=${LENTRIX_WIN32_BUILD:-build/win32}
start_bench=build/native/tests/window/window_start_bench
if [ -x "$start_bench" ] && [ -f "$win32/setup/setup.exe" ]; then
    . tools/wine-env.sh
    wine_start || exit 1
    w=$(cd "$win32" && pwd)
    mkdir -p "$wine_dir/run"
    # The Windows 7 prefix hides the logo by default: the switch shows it ("mice 1").
    echo "== window_start_bench (under Wine, logo shown by its switch)"
    (cd "$wine_dir/run" && "$top/$start_bench" --wine "$(command -v wine)" --rounds "${LENTRIX_START_ROUNDS:-10}" \
        --bare "$w/tests/window/bare_window.exe" --floor "$w/tests/window/floor_window.exe" \
        --setup "$w/setup/setup.exe" --setup-sim "$w/setup/setup-sim.exe") || status=1
    stop_all
fi
exit $status
