#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the test peers
# need. Idempotent: quiet and quick when everything is already present.
set -euo pipefail

packages=(
  # toolchain (ccache: the compiler cache the Makefile uses where present)
  build-essential cmake ninja-build clang libclang-rt-14-dev git python3 ccache
  # the device build: Cortex-M33 cross compiler with newlib's C and C++ libraries
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  # an emulated Cortex-M33 (mps2-an505) on which the kernel port's checks run
  qemu-system-arm
  # libraries the image and the host side use
  zlib1g-dev libcjson-dev libstb-dev libpng-dev libcli11-dev libssl-dev
  # animated overviews of a run's frames (tarvelo-overview)
  libgif-dev
  # the graphics library's PNG decoder and QR code generator
  liblodepng-dev libqrcodegen-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # peers nobody here wrote: file systems, partitions, Kermit, DfuSe
  dosfstools mtools exfatprogs fdisk ckermit gkermit dfu-util
  # QR code reader that checks the graphics library's QR widget
  zbar-tools
  # fonts for the graphics library's font tests (converted by lv_font_conv)
  fonts-dejavu-core
  # the image's bitmap fonts are made from the X11 misc-fixed fonts (PCF,
  # read through pcf2bdf)
  xfonts-base pcf2bdf
  # node, for the npm test peers below
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm test peers, installed outside the repository; tests look for them under
# this prefix. heatshrink-ts: an independent heatshrink decoder; lv_font_conv:
# the font converter whose files the font tests load.
npm_prefix=/opt/tarvelo-npm
for pkg in heatshrink-ts lv_font_conv; do
  [ -e "$npm_prefix/node_modules/$pkg/package.json" ] && continue
  if ! command -v npm >/dev/null; then
    $SUDO apt-get update -qq >/dev/null
    $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
  fi
  echo "setup: installing $pkg (npm)"
  $SUDO npm install --prefix "$npm_prefix" --no-audit --no-fund --silent "$pkg" >/dev/null
done
