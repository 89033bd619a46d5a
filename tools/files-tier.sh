#!/usr/bin/env bash
# Files tier: the cross-built binaries checked as files (format, machine, subsystem, imports,
# manifest, version resource) with our own PE reader.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
pecheck=${LENTRIX_NATIVE_BUILD:-build/native}/tools/pecheck
passed=0
failed=0

check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@" >/dev/null 2>&1; then
        passed=$((passed + 1)); echo "ok   $what"
    else
        failed=$((failed + 1)); echo "FAIL $what"
    fi
}
facts() { "$pecheck" "$1" 2>/dev/null; }
has() { facts "$1" | grep -qxF -- "$2"; }
has_re() { facts "$1" | grep -qE -- "$2"; }
# lacks FILE KEY PATTERN: the checker prints KEY= lines for the file, and none matches (a checker
# that printed nothing proves nothing absent).
lacks() {
    local lines
    lines=$(facts "$1" | grep -E "^$2=")
    [ -n "$lines" ] || return 1
    ! printf '%s\n' "$lines" | grep -qiE -- "$3"
}
imports_only() {  # every imported DLL is one of the given names (case-insensitive)
    local file=$1; shift
    local allowed=" $(echo "$*" | tr 'A-Z' 'a-z') " dll
    [ -n "$(facts "$file" | sed -n 's/^import=//p')" ] || return 1
    for dll in $(facts "$file" | sed -n 's/^import=//p' | tr 'A-Z' 'a-z'); do
        case "$allowed" in *" $dll "*) ;; *) return 1 ;; esac
    done
}
discardable() {  # discardable FILE SECTION: the section's flags carry IMAGE_SCN_MEM_DISCARDABLE
    local flags
    flags=$(facts "$1" | sed -n "s/^section=$2 //p" | head -n 1)
    [ -n "$flags" ] && [ $((flags & 0x02000000)) -ne 0 ]
}
first_icon_group() {  # first_icon_group FILE EXPECTED: the group Explorer shows
    [ "$(facts "$1" | grep -m 1 '^icon_group=')" = "icon_group=$2" ]
}
no_runtime_dlls() { lacks "$1" import '^import=(libstdc\+\+|libgcc|libwinpthread|libssp|zlib1|libz)'; }
# Windows' known DLLs, as os/dlls.h lists them: the only DLLs a program may import by name (any
# other would be looked for in the program's folder first).
known_dlls() { sed -n '/KnownDlls\[\] = {/,/};/p' os/dlls.h | grep -o '"[^"]*"' | tr -d '"'; }
# hardened FILE PROTECTION...: the checker names each protection for the image.
hardened() {
    local file=$1 name protection
    name=$(basename "$file"); shift
    for protection in "$@"; do check "$name hardening: $protection" has "$file" "hardening=$protection"; done
}
hardened_program() {  # every user-mode program: ASLR (high entropy on x64), NX, the stack protector
    local extra=""
    has "$1" format=PE32+ && extra=high_entropy_va
    hardened "$1" dynamic_base relocatable relocations nx_compat stack_protector $extra
}
win32_gui_program() {  # win32_gui_program FILE: the checks every 32-bit program of the package passes
    local name
    name=$(basename "$1")
    check "$name is PE32" has "$1" format=PE32
    check "$name machine i386" has "$1" machine=i386
    check "$name GUI subsystem" has "$1" subsystem=gui
    check "$name needs no runtime DLL" no_runtime_dlls "$1"
    check "$name imports only known DLLs and Common Controls (by its manifest)" imports_only "$1" $(known_dlls) comctl32.dll
    hardened_program "$1"
}

if [ -n "${LENTRIX_PACKAGE_DIR:-}" ]; then   # the files as packaged
    setup=$LENTRIX_PACKAGE_DIR/setup.exe
    ratecheck=$LENTRIX_PACKAGE_DIR/ratecheck.exe
    kw64=$LENTRIX_PACKAGE_DIR/KW64.EXE
    sys=$LENTRIX_PACKAGE_DIR/lentrix.sys
else
    setup=${LENTRIX_WIN32_BUILD:-build/win32}/setup/setup.exe
    ratecheck=${LENTRIX_WIN32_BUILD:-build/win32}/ratecheck/ratecheck.exe
    kw64=${LENTRIX_WIN64_BUILD:-build/win64}/helper/KW64.EXE
    sys=${LENTRIX_WIN64_BUILD:-build/win64}/driver/lentrix.sys
fi

win32_gui_program $setup
check "setup.exe manifest identity ORW.LENTRIX.Setup 1.0.0.0 X86 win32" \
    has_re $setup '^manifest=.*<assemblyIdentity name="ORW\.LENTRIX\.Setup" version="1\.0\.0\.0" processorArchitecture="X86" type="win32"'
check "setup.exe manifest requireAdministrator, no UI access" \
    has_re $setup '^manifest=.*requestedExecutionLevel level="requireAdministrator" uiAccess="false"'
check "setup.exe manifest dpiAware True/PM" has_re $setup '^manifest=.*<dpiAware[^>]*>True/PM</dpiAware>'
check "setup.exe manifest Common Controls 6.0.0.0" \
    has_re $setup '^manifest=.*name="Microsoft\.Windows\.Common-Controls" version="6\.0\.0\.0"'
check "setup.exe manifest lists no supportedOS" lacks $setup manifest 'supportedOS'
check "setup.exe first icon group MAINICON: 16, 24, 32, 48, 256 pixels" \
    first_icon_group $setup "MAINICON 16x16 24x24 32x32 48x48 256x256"
check "setup.exe RCDATA QMPNG is an 8-bit RGBA PNG of 1600 x 640" has $setup "rcdata=QMPNG png 1600x640 depth=8 colour=6"
check "setup.exe file version 1.2.0.12" has $setup file_version=1.2.0.12
check "setup.exe file type application" has $setup file_type=1
check "setup.exe FileVersion string 1.2.0.12" has $setup string.FileVersion=1.2.0.12

win32_gui_program $ratecheck
check "ratecheck.exe manifest identity ORW.LENTRIX.RateCheck 1.0.0.0 X86 win32" \
    has_re $ratecheck '^manifest=.*<assemblyIdentity name="ORW\.LENTRIX\.RateCheck" version="1\.0\.0\.0" processorArchitecture="X86" type="win32"'
check "ratecheck.exe manifest asInvoker, no UI access" \
    has_re $ratecheck '^manifest=.*requestedExecutionLevel level="asInvoker" uiAccess="false"'
check "ratecheck.exe manifest never asks for elevation" lacks $ratecheck manifest 'requireAdministrator|highestAvailable'
check "ratecheck.exe first icon group MAINICON: 16, 24, 32, 48, 256 pixels" \
    first_icon_group $ratecheck "MAINICON 16x16 24x24 32x32 48x48 256x256"
check "ratecheck.exe file version 1.2.0.12" has $ratecheck file_version=1.2.0.12

check "KW64.EXE is PE32+" has $kw64 format=PE32+
check "KW64.EXE machine x86-64" has $kw64 machine=x86-64
check "KW64.EXE needs no runtime DLL" no_runtime_dlls $kw64
check "KW64.EXE GUI subsystem (no console window)" has $kw64 subsystem=gui
check "KW64.EXE imports only known DLLs" imports_only $kw64 $(known_dlls)
hardened_program $kw64
check "KW64.EXE manifest identity ORW.LENTRIX.KW64 amd64" \
    has_re $kw64 '^manifest=.*<assemblyIdentity name="ORW\.LENTRIX\.KW64" version="1\.0\.0\.0" processorArchitecture="amd64" type="win32"'
check "KW64.EXE manifest requireAdministrator, no UI access" \
    has_re $kw64 '^manifest=.*requestedExecutionLevel level="requireAdministrator" uiAccess="false"'
check "KW64.EXE file version 1.2.0.12" has $kw64 file_version=1.2.0.12
check "KW64.EXE product version 1.2.0.0" has $kw64 product_version=1.2.0.0
check "KW64.EXE file type application" has $kw64 file_type=1
check "KW64.EXE translation 0000/04B0" has $kw64 translation=000004b0
check "KW64.EXE FileVersion string 1.2.0.12" has $kw64 string.FileVersion=1.2.0.12

check "lentrix.sys is PE32+" has $sys format=PE32+
check "lentrix.sys machine x86-64" has $sys machine=x86-64
check "lentrix.sys native subsystem" has $sys subsystem=native
check "lentrix.sys imports only ntoskrnl.exe and USBD.SYS" imports_only $sys ntoskrnl.exe usbd.sys
hardened $sys dynamic_base relocatable high_entropy_va nx_compat
check "lentrix.sys entry code in a discardable INIT section" discardable $sys INIT
check "lentrix.sys carries its function table (x64 unwind data)" has_re $sys '^section=\.pdata '
check "lentrix.sys image checksum valid" has $sys checksum=valid
check "lentrix.sys file version 1.2.0.12" has $sys file_version=1.2.0.12
check "lentrix.sys product version 1.2.0.0" has $sys product_version=1.2.0.0
check "lentrix.sys file type driver" has $sys file_type=3
check "lentrix.sys translation 0000/04B0" has $sys translation=000004b0
check "lentrix.sys FileVersion string 1.2.0.12" has $sys string.FileVersion=1.2.0.12

echo "files: $passed passed, $failed failed ($((passed + failed)) checks of $(basename "$setup"), $(basename "$ratecheck"), $(basename "$kw64"), $(basename "$sys"))"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
