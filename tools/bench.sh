#!/usr/bin/env bash
# Runs every native benchmark program of build/native.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
status=0
while IFS= read -r b; do
    [ -n "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@" || status=1
done <build/native/benchmarks.txt

# The Windows benchmark programs, under Wine in the private prefix.
win32=${LENTRIX_WIN32_BUILD:-build/win32}
if [ -s "$win32/wine-benchmarks.txt" ]; then
    . tools/wine-env.sh
    wine_start || exit 1
    export LENTRIX_SETUP_EXE="$(winpath "$(cd "$win32" && pwd)/setup/setup.exe")"
    export LENTRIX_SETUP_SIM_EXE="$(winpath "$(cd "$win32" && pwd)/setup/setup-sim.exe")"
    mkdir -p "$wine_dir/run"
    while IFS= read -r b; do
        [ -n "$b" ] || continue
        echo "== $(basename "$b") (under Wine)"
        (cd "$wine_dir/run" && wine "$b") || status=1
    done <"$win32/wine-benchmarks.txt"
    stop_all
fi
exit $status
