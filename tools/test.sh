#!/usr/bin/env bash
# The three tiers in order; the first failing tier stops the run.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
for tier in native files wine; do
    start=$(date +%s)
    if [ "$tier" = files ]; then
        # The files and Wine tiers take the programs and the driver as shipped: signed, in dist/lentrix.
        if ! made=$(tools/package.sh 2>&1); then
            printf '%s\n' "$made"
            echo "make test: make package failed"
            exit 1
        fi
        printf '%s\n' "$made" | grep '^package: '
        export LENTRIX_PACKAGE_DIR=dist/lentrix
    fi
    if ! "tools/$tier-tier.sh"; then
        echo "make test: the $tier tier failed"
        exit 1
    fi
    echo "($tier tier: $(( $(date +%s) - start )) s)"
done
