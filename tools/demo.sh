#!/usr/bin/env bash
# Runs the demo of the build: for now the kernel demo on the simulated board
# (a task set with a queue, a software timer and a device interrupt).
set -euo pipefail
build=${1:-build}
demo="$build/sim/examples/tarvelo-kernel-demo"
if [ ! -x "$demo" ]; then
  echo "demo: $demo not built" >&2
  exit 1
fi
exec "$demo"
