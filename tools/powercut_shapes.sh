#!/usr/bin/env bash
# make powercut-shapes: the power-cut sweep over update packages of varied
# shapes (tools/powercut_inputs.py: a folder of many files, long names,
# cluster-boundary sizes, a deep tree, a folder outgrowing its cluster, a
# large old tree to clean up, a mix drawn with the salt). For each shape and
# salt, tools/powercut.sh cuts at N write operations spread over the update,
# plainly and torn, runs it again and compares with an uninterrupted run; with
# --fsck, fsck.exfat -n must find "/ext" clean after each re-run.
#
#   tools/powercut_shapes.sh [BUILD] [--cuts N] [--shapes "many long ..."] [--salts "1 2 ..."]
#                            [--plain-only] [--fsck]
#
# Prints one line per shape and salt (write operations, cuts, converged), a
# total, and every cut that did not converge; exits 1 if any did not.
set -euo pipefail
build=build
cuts=40
shapes="many long sizes deep grow cleanup mixed"
salts="1"
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cuts) cuts=$2; shift 2 ;;
    --shapes) shapes=$2; shift 2 ;;
    --salts) salts=$2; shift 2 ;;
    --plain-only|--fsck) extra+=("$1"); shift ;;
    -*) echo "powercut_shapes: unknown option $1" >&2; exit 64 ;;
    *) build=$1; shift ;;
  esac
done
tools=$(cd "$(dirname "$0")" && pwd)
out=${POWERCUT_OUT:-out/powercut-shapes}
rm -rf "$out"
mkdir -p "$out"

total_cuts=0
total_ok=0
printf '%-8s %5s %10s %6s %10s\n' shape salt writes cuts converged
for shape in $shapes; do
  for salt in $salts; do
    dir="$out/$shape-$salt"
    status=0
    POWERCUT_OUT="$dir" "$tools/powercut.sh" "$build" --shape "$shape" --salt "$salt" --sample "$cuts" \
      "${extra[@]}" >"$out/$shape-$salt.txt" 2>&1 || status=$?
    writes=$(sed -n 's/^write operations of the run: //p' "$out/$shape-$salt.txt")
    line=$(grep -E '^[0-9]+ of [0-9]+ cuts converged$' "$out/$shape-$salt.txt" || true)
    if [ -z "$line" ]; then
      echo "$shape (salt $salt): the sweep did not run: $(tail -n 1 "$out/$shape-$salt.txt")"
      echo "$shape $salt: the sweep did not run" >>"$out/failures.txt"
      continue
    fi
    ok=${line%% of *}
    n=${line#* of }
    n=${n%% *}
    printf '%-8s %5s %10s %6s %10s\n' "$shape" "$salt" "${writes:-?}" "$n" "$ok"
    total_cuts=$((total_cuts + n))
    total_ok=$((total_ok + ok))
    grep '^cut ' "$out/$shape-$salt.txt" | sed "s/^/$shape $salt: /" >>"$out/failures.txt" || true
    [ "$status" -eq 0 ] && rm -rf "$dir"
  done
done
echo "$total_ok of $total_cuts cuts converged"
if [ -s "$out/failures.txt" ]; then
  cat "$out/failures.txt"
  exit 1
fi
