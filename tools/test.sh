#!/usr/bin/env bash
# The three tiers in order; the first failing tier stops the run.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
for tier in native files wine; do
    start=$(date +%s)
    if ! "tools/$tier-tier.sh"; then
        echo "make test: the $tier tier failed"
        exit 1
    fi
    echo "($tier tier: $(( $(date +%s) - start )) s)"
done
