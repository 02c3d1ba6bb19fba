#!/usr/bin/env bash
# Runs the demo of the build: makes an SD card image with tarvelo-sim's `sd`
# commands (carried out by the image's own storage service), then boots the
# image on the simulated board with that card and prints the debug UART log;
# the run ends at a virtual-time limit.
set -euo pipefail
build=${1:-build}
sim="$build/sim/program/tarvelo-sim"
if [ ! -x "$sim" ]; then
  echo "demo: $sim not built" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$sim" sd create "$work/card.img" --size 512M
"$sim" sd put "$work/card.img" README.md /ext/README.md
echo "== sd ls card.img /ext"
"$sim" sd ls "$work/card.img" /ext
echo "== run --card card.img --time-limit 3"
"$sim" run --card "$work/card.img" --time-limit 3
