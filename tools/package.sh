#!/usr/bin/env bash
# dist/lentrix/ and dist/lentrix-<version>.zip: what a Windows user unpacks. Every file of the
# package must be there: a missing one stops the packaging with its name. The packed programs
# pass the files tier's checks, README.txt has CR LF line ends, and the zip holds exactly the
# files listed below.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
version=1.2.0.12
out=dist/lentrix
zipfile=dist/lentrix-$version.zip

# The package, one file a line: the file here, and its name in the package when that differs.
# A .txt file is written with CR LF line ends, for Notepad.
files=(
    "build/win32/setup/setup.exe"
    "build/win32/ratecheck/ratecheck.exe"
    "build/win64/helper/KW64.EXE"
    "build/win64/cli/lentrixctl.exe"
    "build/win64/driver/lentrix.sys"
    "inf/lentrix.inf"
    "inf/lentrix_as.inf"
    "inf/lentrixU.inf"
    "tools/README-windows.txt README.txt"
)

source_of() { printf '%s' "${1%% *}"; }
name_of() { case $1 in *" "*) printf '%s' "${1#* }" ;; *) basename "$1" ;; esac; }

missing=0
for entry in "${files[@]}"; do
    f=$(source_of "$entry")
    if [ ! -f "$f" ]; then
        echo "package: $f is missing"
        missing=$((missing + 1))
    fi
done
[ "$missing" -eq 0 ] || { echo "package: not made, $missing file(s) missing"; exit 1; }

rm -rf "$out" "$zipfile"
mkdir -p "$out"
for entry in "${files[@]}"; do
    f=$(source_of "$entry")
    name=$(name_of "$entry")
    case $name in
    *.txt) sed 's/\r$//; s/$/\r/' "$f" >"$out/$name" ;;
    *) cp "$f" "$out/$name" ;;
    esac
done
(cd dist && zip -q -r -X "$(basename "$zipfile")" lentrix)

fail() { echo "package: $*"; exit 1; }
for entry in "${files[@]}"; do
    name=$(name_of "$entry")
    case $name in
    *.txt)
        # Every line, the last one too, ends in CR LF.
        if grep -qv $'\r$' "$out/$name" || [ -n "$(tail -c 1 "$out/$name" | tr -d '\n')" ]; then
            fail "$name has a line that does not end in CR LF"
        fi ;;
    esac
done
expected=$(for entry in "${files[@]}"; do echo "lentrix/$(name_of "$entry")"; done | sort)
packed=$(cd dist && zip -sf "$(basename "$zipfile")" | sed -n 's/^  *\(lentrix\/..*\)$/\1/p' | sort)
[ "$packed" = "$expected" ] || fail "the zip holds $(echo $packed), not $(echo $expected)"

if ! checks=$(LENTRIX_PACKAGE_DIR="$out" tools/files-tier.sh); then
    printf '%s\n' "$checks" | grep -v '^ok '
    fail "the packed files fail their checks"
fi
printf '%s\n' "$checks" | tail -n 1
echo "package: $zipfile"
ls -l "$out"
