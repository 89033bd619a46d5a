#!/usr/bin/env bash
# dist/lentrix/ and dist/lentrix-<version>.zip: what a Windows user unpacks. Every file of the
# package must be there: a missing one stops the packaging with its name. Every program and the
# driver gets an embedded Authenticode signature (SHA-256, with page hashes), README.txt has CR LF
# line ends and says who signed them, the zip holds exactly the files README.txt lists, and the
# packed files pass the files tier's checks.
#
# The signer: the builder's release certificate when LENTRIX_SIGN_PKCS12 names its PKCS#12 file
# and LENTRIX_SIGN_PASSWORD_FILE a file holding its password (both are only read, never copied).
# Otherwise a test certificate made for this package alone: its key lives in a private temporary
# folder outside the checkout and is deleted when the files are signed, so that trusting the
# shipped lentrix-test.cer can never admit anything signed later; only its public part ships.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
version=1.2.0.12
out=dist/lentrix
zipfile=dist/lentrix-$version.zip

# The package, one file a line: the file here, and its name in the package when that differs.
# A .txt file is written with CR LF line ends, for Notepad. Every .exe and .sys is signed.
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
test_certificate=lentrix-test.cer

source_of() { printf '%s' "${1%% *}"; }
name_of() { case $1 in *" "*) printf '%s' "${1#* }" ;; *) basename "$1" ;; esac; }
signed() { case ${1,,} in *.exe | *.sys) return 0 ;; *) return 1 ;; esac; }
fail() { echo "package: $*"; exit 1; }

missing=0
for entry in "${files[@]}"; do
    f=$(source_of "$entry")
    if [ ! -f "$f" ]; then
        echo "package: $f is missing"
        missing=$((missing + 1))
    fi
done
[ "$missing" -eq 0 ] || { echo "package: not made, $missing file(s) missing"; exit 1; }
for tool in osslsigncode openssl; do
    command -v "$tool" >/dev/null || fail "$tool is missing (make deps installs it)"
done

# The signer's arguments to osslsigncode, and which README.txt lines apply ("@test" or "@release").
if [ -n "${LENTRIX_SIGN_PKCS12:-}" ]; then
    [ -f "$LENTRIX_SIGN_PKCS12" ] && [ -r "$LENTRIX_SIGN_PKCS12" ] ||
        fail "LENTRIX_SIGN_PKCS12 names no readable file"
    [ -n "${LENTRIX_SIGN_PASSWORD_FILE:-}" ] && [ -f "$LENTRIX_SIGN_PASSWORD_FILE" ] && [ -r "$LENTRIX_SIGN_PASSWORD_FILE" ] ||
        fail "LENTRIX_SIGN_PASSWORD_FILE names no readable file (the release certificate's password)"
    # The password goes by file: on the command line every user of the machine could read it.
    signer=(-pkcs12 "$LENTRIX_SIGN_PKCS12" -readpass "$LENTRIX_SIGN_PASSWORD_FILE")
    mode=release other=test
else
    # In memory where the machine has it, so the key never reaches a disk.
    for base in /dev/shm "${TMPDIR:-/tmp}"; do [ -d "$base" ] && [ -w "$base" ] && break; done
    keys=$(mktemp -d "$base/lentrix-sign.XXXXXX")
    trap 'rm -rf "$keys"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    cat >"$keys/certificate.cnf" <<'EOF'
[req]
distinguished_name = subject
x509_extensions = extensions
prompt = no
[subject]
O = lentrix
OU = Test signing only: made for one build of the package
CN = lentrix test certificate
[extensions]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
EOF
    if ! log=$( (umask 077 && openssl req -x509 -config "$keys/certificate.cnf" -newkey rsa:3072 -sha256 \
        -days 3650 -noenc -keyout "$keys/key.pem" -out "$keys/certificate.pem") 2>&1); then
        printf '%s\n' "$log"
        fail "the test certificate could not be made"
    fi
    signer=(-certs "$keys/certificate.pem" -key "$keys/key.pem")
    mode=test other=release
fi

rm -rf "$out" "$zipfile"
mkdir -p "$out"
for entry in "${files[@]}"; do
    f=$(source_of "$entry")
    name=$(name_of "$entry")
    case $name in
    *.txt) sed -e "/^@$other /d" -e "s/^@$mode //" -e 's/\r$//; s/$/\r/' "$f" >"$out/$name" ;;
    *) if signed "$name"; then
           if ! log=$(osslsigncode sign "${signer[@]}" -h sha256 -ph -in "$f" -out "$out/$name" 2>&1); then
               printf '%s\n' "$log"
               fail "$name could not be signed"
           fi
           chmod --reference="$f" "$out/$name"
       else
           cp "$f" "$out/$name"
       fi ;;
    esac
done
if [ $mode = test ]; then
    openssl x509 -in "$keys/certificate.pem" -outform DER -out "$out/$test_certificate"
    rm -rf "$keys"   # signed: the key has done all it is for
fi
(cd dist && zip -q -r -X "$(basename "$zipfile")" lentrix)

for f in "$out"/*.txt "$out"/*.inf; do
    # Every line of a text file, the last one too, ends in CR LF.
    if grep -qv $'\r$' "$f" || [ -n "$(tail -c 1 "$f" | tr -d '\n')" ]; then
        fail "$(basename "$f") has a line that does not end in CR LF"
    fi
done
! grep -q '^@' "$out/README.txt" || fail "README.txt keeps a line marked for one signer: $(grep -m 1 '^@' "$out/README.txt")"
# The files README.txt lists under "What is in this folder": a line that starts with two blanks
# and a name (a line that goes on the entry above starts with more).
listed=$(tr -d '\r' <"$out/README.txt" | sed -n '/^What is in this folder/,/^$/ s/^  \([^ ][^ ]*\).*/lentrix\/\1/p' | sort)
packed=$(cd dist && zip -sf "$(basename "$zipfile")" | sed -n 's/^  *\(lentrix\/..*\)$/\1/p' | sort)
[ -n "$listed" ] || fail "README.txt lists no file under \"What is in this folder\""
[ "$packed" = "$listed" ] || fail "the zip holds $(echo $packed), but README.txt lists $(echo $listed)"

if ! checks=$(LENTRIX_PACKAGE_DIR="$out" tools/files-tier.sh); then
    printf '%s\n' "$checks" | grep -v '^ok '
    fail "the packed files fail their checks"
fi
printf '%s\n' "$checks" | tail -n 1
echo "package: $zipfile, signed with $([ $mode = test ] && echo "the test certificate $test_certificate made for it" || echo "the release certificate")"
ls -l "$out"
