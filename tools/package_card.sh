#!/usr/bin/env bash
# Makes an SD card image that carries a previous update's resources and an
# update package, as a card is found before the update: `sd create`, then the
# contents of OLD (the old resources and their Manifest, if given) and of the
# package folder (as tarvelo-pkg build writes it: laid out as "/ext") put
# onto "/ext".
#
#   tools/package_card.sh BUILD CARD SIZE PACKAGE [OLD]
set -euo pipefail
build=$1
card=$2
size=$3
package=$4
old=${5:-}
sim="$build/sim/program/tarvelo-sim"
[ -x "$sim" ] || { echo "package_card: $sim not built" >&2; exit 1; }
[ -d "$package" ] || { echo "package_card: no package folder $package" >&2; exit 1; }
rm -f "$card"
"$sim" sd create "$card" --size "$size" 2>/dev/null
put_contents() { # every entry of a local folder (hidden ones too) onto /ext
  local entry
  for entry in "$1"/* "$1"/.[!.]*; do
    [ -e "$entry" ] || continue
    "$sim" sd put "$card" "$entry" "/ext/$(basename "$entry")" 2>/dev/null
  done
}
[ -n "$old" ] && put_contents "$old"
put_contents "$package"
