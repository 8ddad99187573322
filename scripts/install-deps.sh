#!/usr/bin/env bash
# Installs the Debian packages that building and testing need: the native
# toolchain and test libraries, the i686 mingw-w64 cross toolchain for the
# Windows DLL, Wine (with its 32-bit part) to run it, the independent ZIP
# tools the interoperability tests check against, clang with its sanitizer
# and libFuzzer runtimes for the fuzzers, and what the packages are made and
# checked with (llvm-dlltool and lld-link for the MSVC import library and an
# MSVC-style link, dpkg-shlibdeps and file for the Debian packages, make and
# groff for the example and the manual page, Free Pascal for the Pascal
# declarations of the Windows hosts' README). Safe to run again.
# Usage: scripts/install-deps.sh [--tool]
#   --tool  only what building zipspan and running the main job need
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libglib2.0-dev libcli11-dev zlib1g-dev
  zip unzip
)
if [ "${1:-}" != "--tool" ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686 libz-mingw-w64-dev
    wine wine32:i386 wine64
    p7zip-full python3 xvfb
    clang libclang-rt-dev
    llvm lld dpkg-dev file make groff-base
    fp-compiler fp-units-rtl
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
# Waits for another apt run (a second build on the machine) instead of failing.
lock=(-o DPkg::Lock::Timeout=900)
$SUDO apt-get "${lock[@]}" update -qq
# The tool alone needs nothing recommended; Wine's recommended libraries and
# fonts are what its message boxes and the tests were checked with.
recommends=()
if [ "${1:-}" = "--tool" ]; then recommends=(--no-install-recommends); fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${lock[@]}" install -y -qq "${recommends[@]}" "${missing[@]}"
