#!/usr/bin/env bash
# make powercut: cuts the power at every write operation of the demo update
# (a flash page erase or program, an SD block write command, a Kermit packet to
# the co-processor), plainly and torn, runs the update again without a cut,
# and checks that the device converges: the same flash file, co-processor
# images and "/ext" tree as an uninterrupted run.
#
#   tools/powercut.sh [BUILD] [--sample N] [--plain-only]
#
# --sample N cuts at N operations spread evenly over the run instead of at
# every one (the test suite's sample). Prints "k of N cuts converged" and a
# line for each cut that did not; exits 1 if any did not.
set -euo pipefail
build=build
sample=0
kinds=(plain torn)
while [ $# -gt 0 ]; do
  case "$1" in
    --sample) sample=$2; shift 2 ;;
    --plain-only) kinds=(plain); shift ;;
    *) build=$1; shift ;;
  esac
done
sim="$build/sim/program/tarvelo-sim"
out=${POWERCUT_OUT:-out/powercut}
rm -rf "$out"
mkdir -p "$out"
"$(dirname "$0")/demo_card.sh" "$build" "$out"
cp "$out/card.img" "$out/pristine.img"

# The state a run leaves, as text: flash, co-processor images, the /ext tree.
state() { # DIR
  {
    cksum <"$1/flash.bin"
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

ref="$out/reference"
mkdir -p "$ref"
cp "$out/pristine.img" "$ref/card.img"
update "$ref" --count-writes || { echo "powercut: the uninterrupted run failed" >&2; exit 1; }
total=$(sed -n 's/^write operations: \([0-9]*\)$/\1/p' "$ref/update.err")
state "$ref" >"$out/reference.state"
echo "write operations of the run: $total"
grep '^write operations: [a-z]' "$ref/update.err" | sed 's/^/  /'

cuts=()
if [ "$sample" -gt 0 ]; then
  for i in $(seq 0 $((sample - 1))); do cuts+=($((1 + i * (total - 1) / (sample > 1 ? sample - 1 : 1)))); done
else
  cuts=($(seq 1 "$total"))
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
    echo "cut $n ($kind): the run after the cut ended with status $status: $(grep -a 'Update failed' "$dir/update.log" | tail -n 1 | tr -d '\r')"
    return
  fi
  if ! state "$dir" | cmp -s - "$out/reference.state"; then
    echo "cut $n ($kind): converged to another state: $(state "$dir" | diff - "$out/reference.state" | sed -n 2p)"
    return
  fi
  rm -rf "$dir"
}
export -f one_cut update state
export sim out

failures="$out/failures.txt"
for n in "${cuts[@]}"; do
  for kind in "${kinds[@]}"; do echo "$n $kind"; done
done | xargs -P "$(nproc)" -n 2 bash -c 'one_cut "$0" "$1"' >"$failures"
count=$(( ${#cuts[@]} * ${#kinds[@]} ))
bad=$(wc -l <"$failures")
sort -n "$failures"
echo "$((count - bad)) of $count cuts converged"
[ "$bad" -eq 0 ]
