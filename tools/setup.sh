#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the test peers
# need. Idempotent: quiet and quick when everything is already present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build clang libclang-rt-14-dev git python3
  # libraries the image and the host side use
  zlib1g-dev libcjson-dev libstb-dev libpng-dev libqrencode-dev libcli11-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # peers nobody here wrote: file systems, partitions, Kermit, DfuSe
  dosfstools mtools exfatprogs fdisk ckermit gkermit dfu-util
  # QR code reader that checks the graphics library's QR widget
  zbar-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
