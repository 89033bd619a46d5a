#!/usr/bin/env bash
# Native tier: CTest over the GoogleTest programs of the native builds.
#   build/native   every native test
#   build/fuzz     the fuzz targets (clang, libFuzzer), each for a bounded time
#   build/asan, build/tsan  (CI=true) every test under AddressSanitizer, the threaded ones under
#                  ThreadSanitizer
# Each of these folders must hold tests: one that holds none, a fuzz target that did not run, or a
# fuzz run that executed no input, fails the tier with a line naming it.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)
passed=0
failed=0
ran=()

nothing_ran() {  # nothing_ran WHAT: a required run that ran nothing counts as one failure
    echo "native: $1"
    failed=$((failed + 1))
}

run_ctest() {  # run_ctest DIR WHAT [ctest args]: WHAT names the tests DIR must hold; false if none ran
    local dir=$1 what=$2; shift 2
    local log="$dir/ctest.log" total bad
    rm -f "$log"
    if [ ! -f "$dir/CTestTestfile.cmake" ]; then
        nothing_ran "$dir ran no $what: it holds no CTest file (not configured or not built)"
        return 1
    fi
    echo "== ctest $dir $*"
    (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" "$@") >"$log" 2>&1
    local rc=$?
    grep -E '\*\*\*|\(Failed\)|Not Run|Timeout' "$log" | grep -v ' Passed ' || true
    total=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\2/p' "$log" | tail -n 1)
    bad=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    if [ -z "$total" ] || [ "$total" -eq 0 ]; then
        if grep -q 'No tests were found' "$log"; then
            nothing_ran "$dir ran no $what: none is registered there"
        else
            tail -n 30 "$log"
            nothing_ran "$dir: ctest ended (exit $rc) without running a $what"
        fi
        return 1
    fi
    if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then
        bad=1; total=$((total + 1))
    fi
    [ "$bad" -ne 0 ] && sed -n '/The following tests FAILED/,$p' "$log"
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    ran+=("$dir $total ${what}s")
}

# The project's fuzz targets: a build that drops one of them must not pass with the others.
fuzz_targets=(driver_fuzz png_fuzz)

# Every fuzz target must have run and report the inputs it executed, and more than none.
check_fuzz_runs() {  # check_fuzz_runs DIR
    local log="$1/ctest.log" line number name units inputs=0 target
    for target in "${fuzz_targets[@]}"; do
        grep -qE "^ *[0-9]+/[0-9]+ Test +#[0-9]+: $target " "$log" ||
            nothing_ran "$1: the fuzz target $target did not run (not registered there)"
    done
    while IFS= read -r line; do
        number=${line%%|*}; name=${line#*|}
        units=$(sed -n "s/^$number: stat::number_of_executed_units: *\([0-9]*\).*/\1/p" "$log" | tail -n 1)
        if [ -z "$units" ] || [ "$units" -eq 0 ]; then
            nothing_ran "$1: the fuzz run $name executed no input"
        else
            inputs=$((inputs + units))
        fi
    done < <(sed -n 's/^ *[0-9]*\/[0-9]* Test *#\([0-9]*\): \([^ ]*\) .*/\1|\2/p' "$log")
    ran[${#ran[@]} - 1]="${ran[${#ran[@]} - 1]} ($inputs inputs)"
}

run_ctest build/native "test"
run_ctest build/fuzz "fuzz test" -L fuzz -V && check_fuzz_runs build/fuzz
if [ "${CI:-}" = true ]; then
    run_ctest build/asan "test"
    run_ctest build/tsan "ThreadSanitizer test" -L tsan
fi

summary=$(IFS=';'; echo "${ran[*]:-nothing}")
echo "native: $passed passed, $failed failed (${summary//;/, })"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
