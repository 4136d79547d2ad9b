#!/usr/bin/env bash
# Installs everything Pagevigil's build, tests and tools need on a Debian machine.
# Idempotent: packages already present are left alone. Run as root (or it uses sudo).
#
#   tools/bootstrap.sh            the build, the tests and the tools
#   tools/bootstrap.sh bench      also what the benchmark scripts run (bench/*.sh)
#   tools/bootstrap.sh shots      also what the Windows pictures are taken with (tools/screenshots-win32)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  dpkg-dev file
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libcurl4-openssl-dev ca-certificates zlib1g-dev libbrotli-dev
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n qt6-l10n-tools qt6-tools-dev fonts-dejavu-core xvfb xauth xdg-utils openbox xdotool x11-utils
  clang clang-format libclang-rt-14-dev
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 libz-mingw-w64-dev googletest python3
  wine wine32:i386 fonts-wine
  valgrind
  libxml2-dev libgumbo-dev
)
# The programs bench/peers.sh times pvtext against, and GNU time for the peak memory.
bench_packages=(lynx w3m html2text time)
# ImageMagick's import, which cuts the Win32 windows out of the virtual screen.
shots_packages=(imagemagick)

for group in "$@"; do
  case $group in
    bench) packages+=("${bench_packages[@]}") ;;
    shots) packages+=("${shots_packages[@]}") ;;
    *) echo "bootstrap: unknown group '$group' (known: bench, shots)" >&2; exit 2 ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "bootstrap: run this as root, or install sudo: it installs Debian packages" >&2
    exit 1
  fi
  SUDO="sudo"
fi

# Wine runs the 32-bit Windows build's tests: its 32-bit half needs the i386 architecture.
added_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  added_i386=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ] || [ "$added_i386" -eq 1 ]; then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
