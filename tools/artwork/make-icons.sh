#!/usr/bin/env bash
# The application icon of the Standalone: the panel's emblem (the tape reel in its ring, from
# the maker's mark in resources/logo_yellow.png) on a dark plate, at the sizes of the hicolor
# icon theme. Writes resources/icons/tavilon-SIZE.png; the output is committed.
#   usage: tools/artwork/make-icons.sh   (needs ImageMagick's convert)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$root/resources/icons"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The emblem is the left square of the mark, 253 pixels high.
convert "$root/resources/logo_yellow.png" -crop 253x253+0+0 +repage "$work/emblem.png"
convert -size 512x512 xc:none -fill '#1c1b19' -draw 'roundrectangle 8,8 503,503 88,88' "$work/plate.png"
convert "$work/plate.png" \( "$work/emblem.png" -resize 420x420 \) -gravity center -composite "$work/icon.png"
for size in 16 22 24 32 48 64 128 256; do
    convert "$work/icon.png" -filter Lanczos -resize "${size}x${size}" -strip "$out/tavilon-$size.png"
done
