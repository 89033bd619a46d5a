#!/usr/bin/env bash
# Files tier: the package's binaries checked as files (format, machine, subsystem, imports,
# manifest, version resource) with our own PE reader, and their signatures with osslsigncode.
# It checks dist/lentrix/ as make package left it, or the folder LENTRIX_PACKAGE_DIR names.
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

# The files as packaged: signed, as users get them.
pkg=${LENTRIX_PACKAGE_DIR:-dist/lentrix}
if [ ! -d "$pkg" ]; then
    echo "files: $pkg is missing: make package makes it"
    echo "files: 0 passed, 1 failed (no package to check)"
    exit 1
fi
setup=$pkg/setup.exe
ratecheck=$pkg/ratecheck.exe
kw64=$pkg/KW64.EXE
ctl=$pkg/lentrixctl.exe
sys=$pkg/lentrix.sys

win32_gui_program $setup
# The shell and COM serve commands only: loaded when one needs them, not before the window.
check "setup.exe imports neither the shell nor COM (loaded when a command needs them)" \
    lacks $setup import '^import=(shell32|ole32|oleaut32)\.dll$'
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

check "lentrixctl.exe is PE32+" has $ctl format=PE32+
check "lentrixctl.exe machine x86-64" has $ctl machine=x86-64
check "lentrixctl.exe console subsystem" has $ctl subsystem=console
check "lentrixctl.exe needs no runtime DLL" no_runtime_dlls $ctl
check "lentrixctl.exe imports only known DLLs" imports_only $ctl $(known_dlls)
hardened_program $ctl
check "lentrixctl.exe manifest identity ORW.LENTRIX.Ctl amd64" \
    has_re $ctl '^manifest=.*<assemblyIdentity name="ORW\.LENTRIX\.Ctl" version="1\.0\.0\.0" processorArchitecture="amd64" type="win32"'
check "lentrixctl.exe manifest asInvoker, no UI access" \
    has_re $ctl '^manifest=.*requestedExecutionLevel level="asInvoker" uiAccess="false"'
check "lentrixctl.exe manifest never asks for elevation" lacks $ctl manifest 'requireAdministrator|highestAvailable'
check "lentrixctl.exe file version 1.2.0.12" has $ctl file_version=1.2.0.12
check "lentrixctl.exe product version 1.2.0.0" has $ctl product_version=1.2.0.0
check "lentrixctl.exe file type application" has $ctl file_type=1
check "lentrixctl.exe FileVersion string 1.2.0.12" has $ctl string.FileVersion=1.2.0.12

check "lentrix.sys is PE32+" has $sys format=PE32+
check "lentrix.sys machine x86-64" has $sys machine=x86-64
check "lentrix.sys native subsystem" has $sys subsystem=native
check "lentrix.sys imports only ntoskrnl.exe and USBD.SYS" imports_only $sys ntoskrnl.exe usbd.sys
hardened $sys dynamic_base relocatable high_entropy_va nx_compat
check "lentrix.sys entry code in a discardable INIT section" discardable $sys INIT
check "lentrix.sys carries its function table (x64 unwind data)" has_re $sys '^section=\.pdata '
check "lentrix.sys file version 1.2.0.12" has $sys file_version=1.2.0.12
check "lentrix.sys product version 1.2.0.0" has $sys product_version=1.2.0.0
check "lentrix.sys file type driver" has $sys file_type=3
check "lentrix.sys translation 0000/04B0" has $sys translation=000004b0
check "lentrix.sys FileVersion string 1.2.0.12" has $sys string.FileVersion=1.2.0.12

# Signatures. The certificate every image must be signed with, and the roots its chain must reach:
# the shipped test certificate itself, or the builder's release certificate (read from the same
# PKCS#12 file packaging used) and the roots LENTRIX_SIGN_ROOTS names (the system's by default).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ -f "$pkg/lentrix-test.cer" ]; then
    signer_name=lentrix-test.cer
    openssl x509 -inform DER -in "$pkg/lentrix-test.cer" -out "$scratch/signer.pem" 2>/dev/null
    roots=$scratch/signer.pem
else
    signer_name="the release certificate"
    [ -n "${LENTRIX_SIGN_PKCS12:-}" ] && openssl pkcs12 -in "$LENTRIX_SIGN_PKCS12" -passin "file:${LENTRIX_SIGN_PASSWORD_FILE:-}" \
        -nokeys -clcerts -out "$scratch/signer.pem" 2>/dev/null
    roots=${LENTRIX_SIGN_ROOTS:-/etc/ssl/certs/ca-certificates.crt}
fi
signer_hash=$(openssl x509 -in "$scratch/signer.pem" -outform DER 2>/dev/null | sha256sum | cut -d' ' -f1)
[ -s "$scratch/signer.pem" ] || signer_hash=
check "the package ships lentrix-test.cer, or LENTRIX_SIGN_PKCS12 names the release certificate" test -n "$signer_hash"

verify_signature() { osslsigncode verify -CAfile "$roots" "$@" 2>&1; }
# The signature's digest and page hashes match the file, and its chain reaches the roots.
signature_intact() { verify_signature -in "$1" >/dev/null; }
signature_sha256() {  # every digest the signature names is SHA-256, and it names one
    local algorithms
    algorithms=$(verify_signature -in "$1" | sed -n 's/^[[:space:]]*\(Message digest\|Page hash\) algorithm *: *//p')
    [ -n "$algorithms" ] && ! printf '%s\n' "$algorithms" | grep -qvx SHA256
}
page_hashes_sha256() { verify_signature -in "$1" | grep -qE '^Page hash algorithm *: SHA256$'; }
signed_by_package_signer() { [ -n "$signer_hash" ] && verify_signature -require-leaf-hash "sha256:$signer_hash" -in "$1" >/dev/null; }
signed_image() {  # signed_image FILE: the checks every program and driver of the package passes
    local name
    name=$(basename "$1")
    check "$name signature intact (digest and page hashes match the file, chain verified)" signature_intact "$1"
    check "$name signature SHA-256" signature_sha256 "$1"
    check "$name signed by $signer_name" signed_by_package_signer "$1"
    check "$name image checksum valid" has "$1" checksum=valid
}
# altered_fails FILE HOW: a copy of FILE with its signature taken off ("unsigned") or a byte of its
# code changed after signing ("changed") fails the signature check that FILE itself passes.
altered_fails() {
    local copy=$scratch/altered-$(basename "$1") offset=1040 byte
    case $2 in
    unsigned) osslsigncode remove-signature -in "$1" -out "$copy" >/dev/null 2>&1 || return 1 ;;
    changed)
        cp "$1" "$copy" || return 1
        byte=$(od -An -tu1 -j $offset -N 1 "$copy" | tr -d ' ')
        [ -n "$byte" ] || return 1
        printf "\\$(printf '%03o' $((byte ^ 0xFF)))" | dd of="$copy" bs=1 seek=$offset conv=notrunc 2>/dev/null ;;
    esac
    ! cmp -s "$1" "$copy" && signature_intact "$1" && ! signature_intact "$copy"
}
test_certificate() {  # a self-signed RSA 3072 code-signing certificate that says it is lentrix's test certificate
    local text subject issuer
    text=$(openssl x509 -inform DER -in "$1" -noout -text 2>/dev/null) || return 1
    subject=$(openssl x509 -inform DER -in "$1" -noout -subject -nameopt RFC2253)
    issuer=$(openssl x509 -inform DER -in "$1" -noout -issuer -nameopt RFC2253)
    grep -q 'Public-Key: (3072 bit)' <<<"$text" &&
        grep -A 1 'X509v3 Extended Key Usage' <<<"$text" | grep -qx ' *Code Signing' &&
        grep -qE '^subject=CN=lentrix test certificate,OU=Test signing only' <<<"$subject" &&
        [ "${subject#subject=}" = "${issuer#issuer=}" ]
}
catalogs_ship() {  # catalogs_ship INF: every catalog the INF's CatalogFile entries name lies beside it
    local catalog
    for catalog in $(tr -d '\r' <"$1" | sed -n 's/;.*//; s/^[[:space:]]*[Cc][Aa][Tt][Aa][Ll][Oo][Gg][Ff][Ii][Ll][Ee][^=]*=[[:space:]]*\([^[:space:]]*\).*/\1/p'); do
        ls "$(dirname "$1")" | grep -qixF -- "$catalog" || return 1
    done
}

for image in "$pkg"/*; do
    case ${image,,} in *.exe | *.sys) signed_image "$image" ;; esac
done
check "lentrix.sys carries SHA-256 page hashes" page_hashes_sha256 $sys
check "lentrix.sys with its signature taken off fails the signature check" altered_fails $sys unsigned
check "lentrix.sys changed after signing fails the signature check" altered_fails $sys changed
[ "$signer_name" = lentrix-test.cer ] &&
    check "lentrix-test.cer: self-signed, RSA 3072, code signing, subject \"lentrix test certificate\"" test_certificate "$pkg/lentrix-test.cer"
for inf in "$pkg"/*.inf; do
    [ -f "$inf" ] || continue
    check "$(basename "$inf") names only catalogs that ship" catalogs_ship "$inf"
done

echo "files: $passed passed, $failed failed ($((passed + failed)) checks of $(basename "$setup"), $(basename "$ratecheck"), $(basename "$kw64"), $(basename "$ctl"), $(basename "$sys"))"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
