#!/usr/bin/env bash
# Native tier: CTest over the GoogleTest programs of the native builds.
#   build/native   every native test
#   build/fuzz     the fuzz targets (clang, libFuzzer), each for a bounded time
#   build/asan, build/tsan  (CI=true) every test under AddressSanitizer, the threaded ones under
#                  ThreadSanitizer
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)
passed=0
failed=0

run_ctest() {  # run_ctest DIR [ctest args]
    local dir=$1; shift
    [ -f "$dir/CTestTestfile.cmake" ] || return 0
    local log="$dir/ctest.log" total bad
    echo "== ctest $dir $*"
    (cd "$dir" && ctest --output-on-failure --no-tests=ignore -j "$jobs" "$@") >"$log" 2>&1
    local rc=$?
    grep -E '\*\*\*|\(Failed\)|Not Run|Timeout' "$log" | grep -v ' Passed ' || true
    total=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\2/p' "$log" | tail -n 1)
    bad=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    if [ -z "$total" ]; then
        # No summary: no test matched (fine when ctest agrees), or ctest itself broke.
        if [ "$rc" -eq 0 ]; then total=0; bad=0; else tail -n 30 "$log"; total=1; bad=1; fi
    elif [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then
        bad=1; total=$((total + 1))
    fi
    [ "$bad" -ne 0 ] && sed -n '/The following tests FAILED/,$p' "$log"
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

run_ctest build/native
run_ctest build/fuzz -L fuzz
if [ "${CI:-}" = true ]; then
    run_ctest build/asan
    run_ctest build/tsan -L tsan
fi

echo "native: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
