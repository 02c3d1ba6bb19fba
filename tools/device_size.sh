#!/usr/bin/env bash
# Prints the code and data sizes of the image's libraries as compiled for the
# device: one row per library (text, data, bss in bytes) and the total.
# Usage: tools/device_size.sh BUILD_DIR (a device build: make device)
set -euo pipefail

build=${1:?usage: tools/device_size.sh BUILD_DIR}
list="$build/device_libraries.txt"
size=${SIZE:-arm-none-eabi-size}
[ -f "$list" ] || { echo "device_size: $list missing (configure the device build first)" >&2; exit 1; }

printf '%-28s %10s %10s %10s\n' library text data bss
total_text=0 total_data=0 total_bss=0
while read -r name files; do
  [ -n "$name" ] || continue
  # Berkeley format, one line per object; sum the columns
  read -r text data bss < <($size -B $files | awk 'NR > 1 { t += $1; d += $2; b += $3 } END { print t + 0, d + 0, b + 0 }')
  printf '%-28s %10d %10d %10d\n' "$name" "$text" "$data" "$bss"
  total_text=$((total_text + text)) total_data=$((total_data + data)) total_bss=$((total_bss + bss))
done < "$list"
printf '%-28s %10d %10d %10d\n' total "$total_text" "$total_data" "$total_bss"
