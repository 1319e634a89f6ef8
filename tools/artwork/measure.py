"""Measures the knob cap and its shadow in the finished images and writes ArtworkGeometry.h,
so that the numbers the editor uses are the images' own.

usage: measure.py KNOB.png SHADOW.png CAP_OVER_DISC OUT.h
  CAP_OVER_DISC: how much larger the cap is than the grey disc drawn in the shadow image.
"""

import sys

import numpy as np
from PIL import Image


def crossings(profile, level=0.5):
    """Sub-pixel positions where a 0..1 profile first and last crosses `level` (pixel edges at
    integers, so a pixel i covers i .. i + 1 and its value belongs to i + 0.5)."""
    idx = np.nonzero(profile >= level)[0]
    first, last = idx[0], idx[-1]
    def at(i0, i1):
        a, b = profile[i0], profile[i1]
        t = (level - a) / (b - a) if b != a else 0.5
        return i0 + 0.5 + t * (i1 - i0)
    lo = at(first - 1, first) if first > 0 else 0.0
    hi = at(last, last + 1) if last + 1 < profile.size else float(profile.size)
    return lo, hi


def extent(alpha, centre_row, centre_col):
    x0, x1 = crossings(alpha[int(centre_row), :])
    y0, y1 = crossings(alpha[:, int(centre_col)])
    return x0, x1, y0, y1


def main():
    knob = np.asarray(Image.open(sys.argv[1]).convert("RGBA")).astype(np.float64) / 255.0
    shadow = np.asarray(Image.open(sys.argv[2]).convert("RGBA")).astype(np.float64) / 255.0
    cap_over_disc = float(sys.argv[3])

    h, w = knob.shape[:2]
    a = knob[..., 3]
    # Two passes: the rows and columns through the centre found by the first.
    cx, cy = w / 2, h / 2
    for _ in range(2):
        x0, x1, y0, y1 = extent(a, cy, cx)
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    cap_diameter = ((x1 - x0) + (y1 - y0)) / 2

    # The pointer must point straight up from that centre: the white stripe's middle, in rows
    # between the centre and the rim, lies on the centre column.
    lum = knob[..., :3].mean(axis=2) * a
    rows = range(int(cy - cap_diameter * 0.4), int(cy - cap_diameter * 0.2))
    mids = []
    for r in rows:
        row = lum[r]
        band = np.nonzero(row > 0.6)[0]
        band = band[np.abs(band - cx) < 30]
        wgt = row[band]
        mids.append(((band + 0.5) * wgt).sum() / wgt.sum())
    pointer_x = float(np.mean(mids))
    if abs(pointer_x - cx) > 0.3:
        sys.exit(f"pointer at x {pointer_x:.2f} is not above the centre {cx:.2f}")

    # Shadow: the grey disc is the opaque light region; its centre is the knob's place.
    grey = (shadow[..., 3] > 0.99) & (shadow[..., :3].mean(axis=2) > 0.5)
    g = grey.astype(np.float64)
    sh, sw = g.shape
    scx, scy = sw / 2, sh / 2
    for _ in range(2):
        gx0, gx1, gy0, gy1 = extent(g, scy, scx)
        scx, scy = (gx0 + gx1) / 2, (gy0 + gy1) / 2
    disc = ((gx1 - gx0) + (gy1 - gy0)) / 2
    shadow_diameter = disc * cap_over_disc

    with open(sys.argv[4], "w") as f:
        f.write(f"""#pragma once

// Geometry of the knob photographs in knob_big.png and knob_shadow.png, measured from their
// pixels by tools/artwork/measure.py when the artwork is made. Image pixels; a pixel (i, j)
// covers i .. i + 1 and j .. j + 1.

namespace artwork
{{
// Diameter of the cap's outline (its round foot) in knob_big.png.
constexpr float capDiameter = {cap_diameter:.2f}f;
// Rotation centre of the cap in knob_big.png, x; the pointer runs straight up from it.
constexpr float capCentreX = {cx:.2f}f;
// Rotation centre of the cap in knob_big.png, y.
constexpr float capCentreY = {cy:.2f}f;
// Length in knob_shadow.png that equals the cap's diameter.
constexpr float shadowDiameter = {shadow_diameter:.2f}f;
// Point of knob_shadow.png that lies under the knob's centre, x (centre of the grey disc).
constexpr float shadowCentreX = {scx:.2f}f;
// Point of knob_shadow.png that lies under the knob's centre, y.
constexpr float shadowCentreY = {scy:.2f}f;
}} // namespace artwork
""")
    print(f"cap diameter {cap_diameter:.2f} centre ({cx:.2f}, {cy:.2f}); pointer x {pointer_x:.2f}; "
          f"shadow diameter {shadow_diameter:.2f} centre ({scx:.2f}, {scy:.2f}), grey disc {disc:.2f}")


if __name__ == "__main__":
    main()
