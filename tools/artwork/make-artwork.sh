#!/usr/bin/env bash
# Draws the page's images and the application icon from scratch:
#   dist/kelmor-emblem.png        1254x1254, 8-bit RGBA
#   dist/tavisk.png               1684x1041, 8-bit RGBA
#   dist/quib.webp                1560x878, lossy WebP
#   dist/ossriventa-preview.png   960x540, 4-bit palette
#   icons/icon.ico                16, 24, 32, 48, 64, 128 and 256 px, each a 32-bit PNG entry
# Needs ImageMagick (convert), cwebp and Python 3. Run it after changing the drawings and commit the
# script together with its output.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

draw() { python3 "$here/scenes.py" "$@"; }

draw emblem "$root/dist/kelmor-emblem.png"
draw tavisk "$root/dist/tavisk.png"
draw ossriventa "$root/dist/ossriventa-preview.png"
draw quib "$work/quib.png"
cwebp -quiet -q 78 -m 6 -metadata none "$work/quib.png" -o "$root/dist/quib.webp"

icons=()
for size in 16 24 32 48 64 128 256; do
  draw icon "$root/dist/kelmor-emblem.png" "$size" "$work/icon-$size.png"
  icons+=("$work/icon-$size.png")
done
mkdir -p "$root/icons"
python3 "$here/ico.py" "$root/icons/icon.ico" "${icons[@]}"
