"""The soft shadow under a knob: a light grey disc (hidden under the cap) and the cap's shadow
falling to the lower right, as from the panel's light at the upper left.

usage: knob_shadow.py OUT.png  (prints the sizes it drew: "cap CAP disc DISC", in pixels)
"""

import sys

import numpy as np

import artlib as A

WIDTH, HEIGHT = 1109, 1119
CENTRE = (492.0, 490.0)     # where the knob's axis stands
CAP = 1040.0                # the cap's diameter at this image's scale
DISC = 980.0                # the grey disc under the cap


def main():
    yy, xx = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32) + 0.5
    cx, cy = CENTRE

    def disc(dx, dy, diameter):
        r = np.hypot(xx - cx - dx, yy - cy - dy)
        return np.clip(diameter / 2 - r + 0.5, 0, 1)

    # A tight contact shadow right at the foot and a broad one further out, both offset down
    # and to the right.
    contact = A.blur_padded(disc(7, 9, CAP), 7) * 0.85
    broad = A.blur_padded(disc(26, 32, CAP * 0.98), 20) * 0.55
    shadow = 1 - (1 - contact) * (1 - broad)

    grey = disc(0, 0, DISC)
    alpha = grey + shadow * (1 - grey)
    colour = np.where(alpha > 0, grey * 0.80 / np.maximum(alpha, 1e-6), 0)
    rgba = np.dstack([colour, colour, colour, alpha])
    A.save_rgba(sys.argv[1], rgba)
    print(f"cap {CAP} disc {DISC}")


if __name__ == "__main__":
    main()
