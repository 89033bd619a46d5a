#!/usr/bin/env bash
# Installs what the build and the three test tiers need, once: a second run finds everything
# and does nothing. Not root: prints the one command to run and stops.
set -eu

packages=(
  cmake ninja-build make g++ zip file
  googletest libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev zlib1g-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64 wine32:i386 xvfb xauth x11-utils imagemagick
  clang libclang-rt-14-dev
  # The PNG tests' reference decoder: libpng decodes in-process from the same bytes, with no
  # colour management between the file's samples and the pixels compared.
  libpng-dev
  # make package: osslsigncode signs the programs and the driver (Authenticode), openssl makes the
  # test certificate.
  osslsigncode openssl
  # make bench: the start-up benchmark watches the X display for the programs' windows.
  libx11-dev
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
needs_i386=0
dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386 || needs_i386=1

if [ ${#missing[@]} -eq 0 ] && [ $needs_i386 -eq 0 ]; then
    exit 0
fi

echo "deps: missing ${missing[*]:-(the i386 architecture)}"
if [ "$(id -u)" -ne 0 ]; then
    echo "deps: run as root:"
    echo "  dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}"
    exit 1
fi
if [ $needs_i386 -eq 1 ]; then
    dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
echo "deps: installed ${missing[*]}"
