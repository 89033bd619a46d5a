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
exit $status
