#!/usr/bin/env bash
# dist/lentrix/ and dist/lentrix-<version>.zip: what a Windows user unpacks. Every file of the
# package must be there: a missing one stops the packaging with its name.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
version=1.2.0.12
out=dist/lentrix
files=(build/win32/setup/setup.exe build/win64/helper/KW64.EXE build/win64/driver/lentrix.sys
       inf/lentrix.inf inf/lentrix_as.inf inf/lentrixU.inf tools/README-windows.txt)
missing=0
for f in "${files[@]}"; do
    if [ ! -f "$f" ]; then
        echo "package: $f is missing"
        missing=$((missing + 1))
    fi
done
[ "$missing" -eq 0 ] || { echo "package: not made, $missing file(s) missing"; exit 1; }

rm -rf "$out" "dist/lentrix-$version.zip"
mkdir -p "$out"
for f in "${files[@]}"; do
    case $f in
    tools/README-windows.txt) sed 's/$/\r/' "$f" >"$out/README.txt" ;;
    *) cp "$f" "$out/" ;;
    esac
done
(cd dist && zip -q -r -X "lentrix-$version.zip" lentrix)
if ! checks=$(LENTRIX_PACKAGE_DIR="$out" tools/files-tier.sh); then
    printf '%s\n' "$checks" | grep -v '^ok '
    echo "package: the packed files fail their checks"
    exit 1
fi
printf '%s\n' "$checks" | tail -n 1
echo "package: dist/lentrix-$version.zip"
ls -l "$out"
