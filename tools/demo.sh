#!/usr/bin/env bash
# make demo: a whole update on the simulated board, from files a user has.
#
# Makes sample inputs (tools/demo_inputs.py), builds the update package with
# tarvelo-pkg, makes an SD card that carries the previous update's resources,
# puts the package with its pointer and session files on it, runs
# `tarvelo-sim update` with a flash file and a co-processor folder, and checks
# the outcome from the outside: the flash file, the co-processor's images and
# the card's "/ext" tree. Outputs stay in out/demo.
set -euo pipefail
build=${1:-build}
sim="$build/sim/program/tarvelo-sim"
pkg="$build/tools/pkg/tarvelo-pkg"
overview="$build/tools/overview/tarvelo-overview"
for tool in "$sim" "$pkg" "$overview"; do
  [ -x "$tool" ] || { echo "demo: $tool not built" >&2; exit 1; }
done
out=out/demo
in="$out/inputs"
rm -rf "$out"

echo "== sample inputs, the package (tarvelo-pkg) and the card"
tools/demo_card.sh "$build" "$out"
"$pkg" check "$out/package"
"$sim" sd ls "$out/card.img" /ext

echo "== tarvelo-sim update (log: $out/update.log)"
status=0
mkdir -p "$out/frames"
"$sim" update --card "$out/card.img" --flash "$out/flash.bin" --coproc "$out/coproc" --frames "$out/frames" \
  >"$out/update.log" || status=$?
grep -a 'UpdExecWorker\] .*Stage' "$out/update.log" | tail -n 6
[ $status -eq 0 ] || { echo "demo: update ended with status $status" >&2; exit 1; }

echo "== checking the outcome"
fail=0
check() { if "$@"; then :; else echo "demo: check failed: $*" >&2; fail=1; fi; }
check python3 - "$out/flash.bin" "$in/fw_a.bin@0x08000000" "$in/fw_b.bin@0x08100000" <<'PY'
import sys
flash = open(sys.argv[1], "rb").read()
expected = bytearray(b"\xff" * len(flash))
for arg in sys.argv[2:]:
    name, address = arg.split("@")
    data = open(name, "rb").read()
    offset = int(address, 16) - 0x08000000
    expected[offset:offset + len(data)] = data
sys.exit(0 if flash == expected else 1)
PY
check cmp -s "$in/nwp.rps" "$out/coproc/nwp.rps"
check cmp -s "$in/m4.rps" "$out/coproc/m4.rps"
mkdir -p "$out/got"
(cd "$in/resources" && find . -type f | sed 's|^\./||' | sort) | while read -r rel; do
  "$sim" sd get "$out/card.img" "/ext/$rel" "$out/got/file" && cmp -s "$in/resources/$rel" "$out/got/file" ||
    { echo "demo: /ext/$rel differs" >&2; exit 1; }
done || fail=1
check "$sim" sd get "$out/card.img" /ext/Manifest "$out/got/Manifest"
# the previous resources and the session file are gone
gone() { ! "$sim" sd ls "$out/card.img" "$1" >/dev/null 2>&1; }
check gone /ext/apps_assets/old_app
check gone /ext/.update_session.json
rm -rf "$out/got"
[ $fail -eq 0 ] || exit 1

echo "== the update as a person sees it: both displays side by side"
"$overview" "$out/frames" "$out/overview.gif"
last_front=$(ls "$out/frames"/front-*.png | tail -n 1)
last_back=$(ls "$out/frames"/back-*.png | tail -n 1)

cat <<EOT
== demo: updated and checked
card image          $out/card.img   (resources and their Manifest on /ext)
flash file          $out/flash.bin  (firmware at 0x08000000 and 0x08100000, 0xFF elsewhere)
co-processor folder $out/coproc     (nwp.rps, m4.rps)
log                 $out/update.log
frames              $out/frames     ($(ls "$out/frames" | wc -l) pictures: front-T.png 72 x 16, back-T.png 160 x 80, T in us)
last frames         $last_front, $last_back
overview            $out/overview.gif (both displays, real timing, still stretches shortened to 1 s)
EOT
