"""Draws the layout table's rectangles over the rendered panel, to check by eye that slots,
plates and screws sit where the editor puts its controls.

usage: overlay.py LAYOUT.json PANEL_IMAGE OUT.png
"""

import json
import sys

from PIL import Image, ImageDraw

COLOURS = {
    "topRow": (255, 0, 255), "headRow": (0, 255, 255), "tapeRow": (0, 255, 0),
    "echoSection": (255, 60, 60), "toneSection": (60, 140, 255), "bottomStrip": (255, 255, 255),
}


def main():
    layout = json.load(open(sys.argv[1]))
    img = Image.open(sys.argv[2]).convert("RGB")
    draw = ImageDraw.Draw(img)
    for c in layout["controls"]:
        x0, y0 = c["x"], c["y"]
        draw.rectangle((x0, y0, x0 + c["w"] - 1, y0 + c["h"] - 1), outline=COLOURS[c["group"]])
    n = layout["nameLogo"]
    w = n["height"] * 1080 / 196
    draw.rectangle((n["centreX"] - w / 2, n["top"], n["centreX"] + w / 2, n["top"] + n["height"]), outline=(255, 0, 0))
    m = layout["makerLogo"]
    h = m["width"] * 253 / 727
    draw.rectangle((m["left"], m["centreY"] - h / 2, m["left"] + m["width"], m["centreY"] + h / 2), outline=(255, 0, 0))
    img.save(sys.argv[3])


if __name__ == "__main__":
    main()
