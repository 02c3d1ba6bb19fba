#!/usr/bin/env bash
# Makes the demo's card: sample inputs (tools/demo_inputs.py), the update
# package built with tarvelo-pkg, and an SD card image that carries the
# previous update's resources and then the package with its pointer and
# session files.
#
#   tools/demo_card.sh BUILD OUT [--large]
#
# OUT/inputs, OUT/package and OUT/card.img; nothing else is touched.
set -euo pipefail
build=$1
out=$2
shift 2
sim="$build/sim/program/tarvelo-sim"
pkg="$build/tools/pkg/tarvelo-pkg"
for tool in "$sim" "$pkg"; do
  [ -x "$tool" ] || { echo "demo: $tool not built" >&2; exit 1; }
done
in="$out/inputs"
mkdir -p "$out"
rm -rf "$in" "$out/package" "$out/card.img"

python3 "$(dirname "$0")/demo_inputs.py" "$in" "$@"
# the updater's own animations, made by the build (tools/assets)
for anim in "$build"/assets/animations/*.anim; do
  [ -f "$anim" ] || { echo "demo: $build/assets/animations not built" >&2; exit 1; }
  cp "$anim" "$in/resources/apps_assets/shared/animations/"
done
# and its pictures (the checkmarks)
mkdir -p "$in/resources/apps_assets/shared/images"
for image in "$build"/assets/images/*.image; do
  [ -f "$image" ] || { echo "demo: $build/assets/images not built" >&2; exit 1; }
  cp "$image" "$in/resources/apps_assets/shared/images/"
done
# and the fonts its scenes and themes name (made by the build)
for font in "$build"/fonts/*.font; do
  [ -f "$font" ] || { echo "demo: $build/fonts not built" >&2; exit 1; }
  cp "$font" "$in/resources/apps_assets/shared/fonts/"
done
firmware=(--firmware "$in/fw_a.bin@0x08000000")
[ -f "$in/fw_b.bin" ] && firmware+=(--firmware "$in/fw_b.bin@0x08100000")
"$pkg" build "$out/package" --name demo --timestamp 1765800000 --stage "$in/stage.bin" "${firmware[@]}" \
  --sil-radio-fw "$in/nwp.rps" --sil-fw "$in/m4.rps" --resources "$in/resources" \
  --session u5,917,radio,resources >/dev/null
"$pkg" check "$out/package" >/dev/null

size=512M
[ "${1:-}" = --large ] && size=1G
"$(dirname "$0")/package_card.sh" "$build" "$out/card.img" "$size" "$out/package" "$in/old"
