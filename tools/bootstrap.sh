#!/usr/bin/env bash
# Installs everything Pagevigil's build, tests and tools need on a Debian machine.
# Idempotent: packages already present are left alone. Run as root (or it uses sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libcurl4-openssl-dev ca-certificates
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core xvfb xauth xdg-utils
  clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix
  valgrind
  libxml2-dev libgumbo-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
