#!/usr/bin/env bash
# Wine tier: the cross-built test programs under Wine, in a private 64-bit prefix under build/
# and on a private Xvfb display. Xvfb and wineserver are started here and stopped by their own
# process ids on every way out.
#
#   tools/wine-tier.sh [TEST-PROGRAM ...]   (default: every program listed by the two Windows builds)
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. tools/wine-env.sh
wine_start || { echo "wine: 0 passed, 1 failed"; exit 1; }

# Builds to take the programs from (a developer may point these at builds of their own).
win32=$(cd "${LENTRIX_WIN32_BUILD:-build/win32}" && pwd)
win64=$(cd "${LENTRIX_WIN64_BUILD:-build/win64}" && pwd)

# What the tests need to find: the shipped binaries by their Windows paths, signed as shipped
# when LENTRIX_PACKAGE_DIR names the package (make test does), else as built.
pkg=${LENTRIX_PACKAGE_DIR:+$(cd "$LENTRIX_PACKAGE_DIR" && pwd)}
export LENTRIX_SETUP_EXE="$(winpath "${pkg:-$win32/setup}/setup.exe")"
export LENTRIX_RATECHECK_EXE="$(winpath "${pkg:-$win32/ratecheck}/ratecheck.exe")"
export LENTRIX_SETUP_SIM_EXE="$(winpath "$win32/setup/setup-sim.exe")"
export LENTRIX_KW64_EXE="$(winpath "${pkg:-$win64/helper}/KW64.EXE")"
export LENTRIX_LENTRIXCTL_EXE="$(winpath "${pkg:-$win64/cli}/lentrixctl.exe")"
export LENTRIX_SYS="$(winpath "${pkg:-$win64/driver}/lentrix.sys")"
export LENTRIX_SOURCE_DIR="$(winpath "$top")"
# The marker DLL and marker helper of each build, for the tests of what the programs load and run.
export LENTRIX_ELEVATED_FIXTURES32="$(winpath "$win32/tests/elevated")"
export LENTRIX_ELEVATED_FIXTURES64="$(winpath "$win64/tests/elevated")"
# Where a test leaves a screenshot for people to look at (make run names it).
mkdir -p build/run
export LENTRIX_SHOT_DIR="$(winpath "$top/build/run")"

passed=0
failed=0
# Each Windows build lists its Wine test programs; a list that is missing or names none fails.
if [ $# -gt 0 ]; then
    programs=("$@")
else
    programs=()
    for list in "$win64/wine-tests.txt" "$win32/wine-tests.txt"; do
        if [ ! -f "$list" ]; then
            echo "wine: $list is missing: that build lists no Wine test program"
            failed=$((failed + 1))
            continue
        fi
        listed=0
        while IFS= read -r p; do [ -n "$p" ] && programs+=("$p") && listed=$((listed + 1)); done <"$list"
        if [ "$listed" -eq 0 ]; then
            echo "wine: $list names no Wine test program"
            failed=$((failed + 1))
        fi
    done
fi

for p in "${programs[@]}"; do
    name=$(basename "$p" .exe)
    log="$logdir/$name.log"
    # Run from an empty folder: sc.exe and friends must not find a file of ours by their name.
    rundir="$wine_dir/run"
    mkdir -p "$rundir"
    (cd "$rundir" && timeout 900 wine "$p" --gtest_color=no) >"$log" 2>&1
    rc=$?
    ok=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -n 1)
    bad=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -n 1)
    ok=${ok:-0}
    bad=${bad:-0}
    if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then bad=1; fi
    if [ "$ok" -eq 0 ] && [ "$bad" -eq 0 ]; then
        echo "wine: $name ran no test"
        bad=1
    fi
    grep -E '^\[ +(OK|FAILED) +\]' "$log" | grep -v ' tests\? ' | sed "s|^|$name |"
    if [ "$bad" -ne 0 ]; then
        echo "---- $name (exit $rc), last lines of $log:"
        tail -n 40 "$log"
    fi
    passed=$((passed + ok))
    failed=$((failed + bad))
done

stop_all
# Screenshots the tests left, as PNG for any viewer.
for shot in build/run/*.bmp; do
    [ -f "$shot" ] && convert "$shot" "${shot%.bmp}.png" 2>/dev/null && rm -f "$shot"
done
echo "wine: $passed passed, $failed failed (tests of ${#programs[@]} Wine test program(s)${pkg:+, the binaries of ${LENTRIX_PACKAGE_DIR%/}})"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
