#!/usr/bin/env bash
# Runs the demo of the build: tarvelo-sim boots the image on the simulated
# board and prints the debug UART log; the run ends at a virtual-time limit.
set -euo pipefail
build=${1:-build}
sim="$build/sim/program/tarvelo-sim"
if [ ! -x "$sim" ]; then
  echo "demo: $sim not built" >&2
  exit 1
fi
exec "$sim" run --time-limit 3
