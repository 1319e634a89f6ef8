"""Gives the rendered panel the look of a photograph: the light falls off a little toward the
lower right and the corners, and a fine grain lies over everything.

usage: photo_finish.py IN.png OUT.png
"""

import sys

import numpy as np
from PIL import Image


def main():
    img = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(np.float32) / 255.0
    h, w = img.shape[:2]
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    u, v = xx / w, yy / h
    # Brightest a little left of centre and high, as under the lamp at the upper left.
    falloff = 1.0 - 0.07 * ((u - 0.38) ** 2 * 1.6 + (v - 0.3) ** 2 * 1.2)
    corners = 1.0 - 0.05 * (np.abs(2 * u - 1) ** 4 + np.abs(2 * v - 1) ** 4) / 2
    rng = np.random.default_rng(5)
    grain = rng.normal(0.0, 0.006, (h, w, 1)).astype(np.float32)
    out = img * (falloff * corners)[..., None] + grain * np.sqrt(np.clip(img, 0, 1))
    Image.fromarray(np.round(np.clip(out, 0, 1) * 255).astype(np.uint8), "RGB").save(sys.argv[2])


if __name__ == "__main__":
    main()
