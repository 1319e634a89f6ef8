#!/usr/bin/env bash
# Makes the panel artwork again, from the layout table and the scene files in this folder, and
# writes it into resources/: panel_bg.jpg, name_logo.png, logo_yellow.png, knob_big.png,
# knob_shadow.png, ArtworkGeometry.h, and the panel typeface Inter-Medium.otf with its licence.
#
#   tools/artwork/make-artwork.sh            # everything (about two minutes on two cores)
#   tools/artwork/make-artwork.sh knob       # the knob cap, its shadow and ArtworkGeometry.h only
#   OVERLAY=/tmp/panel-overlay.png tools/artwork/make-artwork.sh
#                                            # also draws the layout's rectangles over the panel
#
# Needs Debian's povray, imagemagick, python3-numpy, python3-pil, python3-fonttools, fonts-inter,
# fonts-dejavu-core and g++; installs whichever is missing (tools/dependencies.sh).

set -euo pipefail

only="${1:-all}"
case "$only" in
    all | knob) ;;
    *) echo "usage: $0 [knob]" >&2; exit 2 ;;
esac

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$root/resources"
start=$(date +%s)

# The renderer, the image tools and the fonts, with the build's own packages.
"$root/tools/dependencies.sh" povray imagemagick python3-numpy python3-pil python3-fonttools fonts-inter fonts-dejavu-core

# Debian's own interpreter and ImageMagick, whatever else is first on PATH.
python=/usr/bin/python3
convert=/usr/bin/convert
fonts=/usr/share/fonts/opentype/inter
export PYTHONPATH="$here" PYTHONDONTWRITEBYTECODE=1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

povray_render() { # scene output width height [extra options]
    nice -n 10 povray -D +I"$1" +O"$2" +W"$3" +H"$4" +FN8 +Q9 +A0.1 +AM2 +R3 "${@:5}" \
        +L"$here" -GA >/dev/null 2>povray.log || { cat povray.log; exit 1; }
}

panel() {
    echo "layout"
    g++ -std=c++17 -O1 -Wall -Wextra "$here/export_layout.cpp" -o export_layout
    ./export_layout >layout.json

    echo "panel"
    "$python" "$here/panel_maps.py" layout.json .
    povray_render "$here/panel.pov" panel.png 2000 667
    "$python" "$here/photo_finish.py" panel.png panel_photo.png
    "$convert" panel_photo.png -strip -sampling-factor 1x1 -quality 92 "$out/panel_bg.jpg"
    if [[ -n "${OVERLAY:-}" ]]; then
        "$python" "$here/overlay.py" layout.json panel.png "$OVERLAY"
    fi
}

knob() {
    echo "knob"
    povray_render "$here/knob.pov" knob.png 608 608 +UA
    "$convert" knob.png -strip PNG32:"$out/knob_big.png"
    "$python" "$here/knob_shadow.py" shadow.png >shadow.txt
    "$convert" shadow.png -strip PNG32:"$out/knob_shadow.png"

    echo "geometry"
    read -r cap disc < <(awk '/^cap/ { print $2, $4 }' shadow.txt)
    "$python" "$here/measure.py" "$out/knob_big.png" "$out/knob_shadow.png" \
        "$("$python" -c "import sys; print(float(sys.argv[1]) / float(sys.argv[2]))" "$cap" "$disc")" \
        "$out/ArtworkGeometry.h"
}

logos() {
    echo "logos"
    "$python" "$here/logos.py" "$fonts" .
    "$convert" name_logo.png -strip PNG32:"$out/name_logo.png"
    "$convert" logo_yellow.png -strip PNG32:"$out/logo_yellow.png"
}

typeface() {
    echo "typeface"
    cp "$fonts/Inter-Medium.otf" "$out/Inter-Medium.otf"
    "$python" "$here/ofl_text.py" /usr/share/doc/fonts-inter/copyright >"$out/Inter-OFL.txt"

    # Inter has no undo and redo arrows; the panel takes those two from DejaVu Sans, cut down to them.
    "$python" -m fontTools.subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
        --unicodes=U+21B6,U+21B7 --output-file="$out/TavilonSymbols.ttf"
    cp /usr/share/doc/fonts-dejavu-core/copyright "$out/DejaVu-LICENSE.txt"
}

if [[ "$only" == knob ]]; then
    knob
else
    panel
    knob
    logos
    typeface
fi

echo "done in $(($(date +%s) - start)) s"
