#!/usr/bin/env bash
# make powercut: cuts the power at write operations of an update (a flash
# page erase or program, an SD block write command, a Kermit packet to the
# co-processor), plainly and torn, runs the update again without a cut, and
# checks that the device converges: the same flash file, co-processor images
# and "/ext" tree as an uninterrupted run.
#
#   tools/powercut.sh [BUILD] [--package DIR [--old DIR] | --shape SHAPE [--salt N]]
#                     [--card-size SIZE] [--sample N | --every K] [--from N] [--to N]
#                     [--plain-only] [--fsck]
#
# The update: by default the demo's (tools/demo_card.sh); --package a package
# folder as tarvelo-pkg build writes it, on a card that carries the old
# resources of --old (a folder with its Manifest) first; --shape a package
# made by tools/powercut_inputs.py (many, long, sizes, deep, grow, cleanup,
# mixed; --salt N draws another one of the shape). --card-size: the card
# (default 512M).
# The cuts: every write operation of the run, or --sample N spread evenly, or
# every K-th; --from/--to keep them within operations N..M. --fsck also runs
# fsck.exfat -n on "/ext" after each re-run (about a second a cut).
# Prints "k of N cuts converged" and a line for each cut that did not; exits
# 1 if any did not.
set -euo pipefail
build=build
sample=0
every=1
from=1
to=0
kinds=(plain torn)
package=
old=
shape=
salt=1
card_size=512M
fsck=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sample) sample=$2; shift 2 ;;
    --every) every=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --to) to=$2; shift 2 ;;
    --plain-only) kinds=(plain); shift ;;
    --package) package=$2; shift 2 ;;
    --old) old=$2; shift 2 ;;
    --shape) shape=$2; shift 2 ;;
    --salt) salt=$2; shift 2 ;;
    --card-size) card_size=$2; shift 2 ;;
    --fsck) fsck=1; shift ;;
    -*) echo "powercut: unknown option $1" >&2; exit 64 ;;
    *) build=$1; shift ;;
  esac
done
tools=$(cd "$(dirname "$0")" && pwd)
sim="$build/sim/program/tarvelo-sim"
pkg="$build/tools/pkg/tarvelo-pkg"
out=${POWERCUT_OUT:-out/powercut}
rm -rf "$out"
mkdir -p "$out"
if [ -n "$package" ]; then
  "$tools/package_card.sh" "$build" "$out/card.img" "$card_size" "$package" "$old"
elif [ -n "$shape" ]; then
  python3 "$tools/powercut_inputs.py" "$out/inputs" "$shape" --salt "$salt"
  in="$out/inputs"
  "$pkg" build "$out/package" --name shape --timestamp 1765800000 --stage "$in/stage.bin" \
    --firmware "$in/fw_a.bin@0x08000000" --sil-radio-fw "$in/nwp.rps" --sil-fw "$in/m4.rps" \
    --resources "$in/resources" >/dev/null
  "$tools/package_card.sh" "$build" "$out/card.img" "$card_size" "$out/package" "$in/old"
else
  "$tools/demo_card.sh" "$build" "$out"
fi
cp "$out/card.img" "$out/pristine.img"

# The state a run leaves, as text: flash, co-processor images, the /ext tree.
state() { # DIR
  {
    if [ -f "$1/flash.bin" ]; then cksum <"$1/flash.bin"; else echo "flash untouched"; fi
    # quad words a cut left with a bad ECC that the update did not erase again
    if [ -f "$1/flash.bin.ecc" ]; then echo "flash ECC errors: $(grep -v '^#' "$1/flash.bin.ecc" | tr '\n' ' ')"; fi
    for slot in nwp.rps m4.rps; do
      if [ -f "$1/coproc/$slot" ]; then echo "$slot $(cksum <"$1/coproc/$slot")"; else echo "$slot missing"; fi
    done
    "$sim" sd ls -r --crc "$1/card.img" /ext 2>&1
  }
}

update() { # DIR [options...]: exit status of one update run
  local dir=$1
  shift
  local status=0
  "$sim" update --card "$dir/card.img" --flash "$dir/flash.bin" --coproc "$dir/coproc" "$@" \
    >"$dir/update.log" 2>"$dir/update.err" || status=$?
  return $status
}

# fsck.exfat -n of the card's second partition ("/ext"); prints its complaint
ext_fsck() { # DIR
  # the partition copied out, its holes left holes
  python3 - "$1/card.img" "$1/ext.img" <<'PY'
import os, struct, sys
src = os.open(sys.argv[1], os.O_RDONLY)
start, size = struct.unpack_from("<II", os.pread(src, 512, 0), 446 + 16 + 8)
first, end = start * 512, (start + size) * 512
dst = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
os.ftruncate(dst, end - first)
at = first
while at < end:
    try:
        at = os.lseek(src, at, os.SEEK_DATA)
    except OSError:
        break
    stop = min(os.lseek(src, at, os.SEEK_HOLE), end)
    while at < stop:
        chunk = os.pread(src, min(1 << 20, stop - at), at)
        os.pwrite(dst, chunk, at - first)
        at += len(chunk)
PY
  local text status=0
  text=$(fsck.exfat -n "$1/ext.img" 2>&1) || status=$?
  rm -f "$1/ext.img"
  if [ $status -ne 0 ] || ! grep -q ': clean\.' <<<"$text"; then
    echo "$text" | grep -v '^exfatprogs version' | tr '\n' ' '
  fi
}

ref="$out/reference"
mkdir -p "$ref"
cp "$out/pristine.img" "$ref/card.img"
update "$ref" --count-writes || { echo "powercut: the uninterrupted run failed" >&2; exit 1; }
total=$(sed -n 's/^write operations: \([0-9]*\)$/\1/p' "$ref/update.err")
state "$ref" >"$out/reference.state"
echo "write operations of the run: $total"
grep '^write operations: [a-z]' "$ref/update.err" | sed 's/^/  /'
if [ "$fsck" = 1 ]; then
  complaint=$(ext_fsck "$ref")
  [ -z "$complaint" ] || { echo "powercut: fsck.exfat after the uninterrupted run: $complaint" >&2; exit 1; }
fi

[ "$to" -gt 0 ] && [ "$to" -le "$total" ] || to=$total
cuts=()
if [ "$sample" -gt 0 ]; then
  span=$((to - from))
  for i in $(seq 0 $((sample - 1))); do cuts+=($((from + i * span / (sample > 1 ? sample - 1 : 1)))); done
else
  cuts=($(seq "$from" "$every" "$to"))
fi

# One cut: cut, run again, compare. Prints nothing when it converged.
one_cut() { # N KIND
  local n=$1 kind=$2 dir="$out/cut-$1-$2" torn=()
  [ "$kind" = torn ] && torn=(--torn)
  mkdir -p "$dir"
  cp "$out/pristine.img" "$dir/card.img"
  local status=0
  update "$dir" --power-cut-at-write "$n" "${torn[@]}" || status=$?
  if [ $status -ne 3 ]; then
    echo "cut $n ($kind): the cut run ended with status $status, not 3: $(tail -n 1 "$dir/update.err")"
    return
  fi
  status=0
  update "$dir" || status=$?
  if [ $status -ne 0 ]; then
    echo "cut $n ($kind): the run after the cut ended with status $status: $(grep -a 'Update failed\|\[E\]' "$dir/update.log" | tail -n 2 | sed 's/\x1b\[[0-9;]*m//g' | tr -d '\r' | tr '\n' ' ')"
    return
  fi
  if ! state "$dir" | cmp -s - "$out/reference.state"; then
    echo "cut $n ($kind): converged to another state: $(state "$dir" | diff - "$out/reference.state" | sed -n 2p)"
    return
  fi
  if [ "$fsck" = 1 ]; then
    local complaint
    complaint=$(ext_fsck "$dir")
    if [ -n "$complaint" ]; then
      echo "cut $n ($kind): fsck.exfat: $complaint"
      return
    fi
  fi
  rm -rf "$dir"
}
export -f one_cut update state ext_fsck
export sim out fsck

failures="$out/failures.txt"
for n in "${cuts[@]}"; do
  for kind in "${kinds[@]}"; do echo "$n $kind"; done
done | xargs -P "$(nproc)" -n 2 bash -c 'one_cut "$0" "$1"' >"$failures"
count=$(( ${#cuts[@]} * ${#kinds[@]} ))
bad=$(wc -l <"$failures")
sort -n "$failures"
echo "$((count - bad)) of $count cuts converged"
[ "$bad" -eq 0 ]
