#!/usr/bin/env bash
# dist/lentrix/ and dist/lentrix-<version>.zip: what a Windows user unpacks.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
version=1.2.0.12
out=dist/lentrix
rm -rf "$out" "dist/lentrix-$version.zip"
mkdir -p "$out"
cp build/win32/setup/setup.exe build/win64/helper/KW64.EXE build/win64/driver/lentrix.sys "$out/"
for inf in inf/*.inf; do [ -f "$inf" ] && cp "$inf" "$out/"; done
sed 's/$/\r/' tools/README-windows.txt >"$out/README.txt"
(cd dist && zip -q -r -X "lentrix-$version.zip" lentrix)
LENTRIX_PACKAGE_DIR="$out" tools/files-tier.sh | tail -n 1
echo "package: dist/lentrix-$version.zip"
ls -l "$out"
