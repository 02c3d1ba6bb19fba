#!/usr/bin/env bash
# Runs every benchmark executable of the build; each reports its own ratios
# against a baseline measured in the same run.
set -euo pipefail
build=${1:-build}
found=0
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
[ $found -eq 1 ] || echo "bench: no benchmarks built"

# The whole update, demo package and a large one (2 MiB firmware, 1.6 MiB
# radio image, 1 MiB application image, 8 MiB of resources in 1000 files):
# virtual and wall time, each stage's share, the heap's high-water mark (both
# displays and the GUI running); the large one again with the frames of both
# displays written, and the frames counted per display.
for size in demo large; do
  echo "== whole update: $size package"
  dir="out/bench-$size"
  flag=()
  [ $size = large ] && flag=(--large)
  tools/demo_card.sh "$build" "$dir" "${flag[@]}"
  rm -rf "$dir/flash.bin" "$dir/coproc"
  "$build/sim/program/tarvelo-sim" update --card "$dir/card.img" --flash "$dir/flash.bin" \
    --coproc "$dir/coproc" --stats 2>&1 >/dev/null | sed 's/^/  /'
  if [ $size = large ]; then
    echo "== whole update: large package, frames written"
    tools/demo_card.sh "$build" "$dir" "${flag[@]}"
    rm -rf "$dir/flash.bin" "$dir/coproc" "$dir/frames"
    mkdir -p "$dir/frames"
    "$build/sim/program/tarvelo-sim" update --card "$dir/card.img" --flash "$dir/flash.bin" \
      --coproc "$dir/coproc" --frames "$dir/frames" --stats 2>&1 >/dev/null | grep -v '^stage' | sed 's/^/  /'
    echo "  frames: front $(ls "$dir/frames" | grep -c '^front-'), back $(ls "$dir/frames" | grep -c '^back-')"
  fi
done
