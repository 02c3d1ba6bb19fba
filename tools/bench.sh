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
