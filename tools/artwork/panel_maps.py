"""Builds the maps from which POV-Ray renders the panel: a height map of the frame with its
button slots and section plates, the paint colour (with wear), a material index, and the
screw positions, all in panel-grid pixels (2000 x 667) read from the layout table.

usage: panel_maps.py LAYOUT.json OUTDIR
"""

import json
import sys

import numpy as np

import artlib as A

# Depths in grid pixels (the frame's top face is 0, up is positive).
SLOT_DEPTH = 7.0      # black channel under each row of buttons
LIP_RADIUS = 2.6      # rounded edge of the frame where it drops into a slot or window
WINDOW_DEPTH = 12.0   # floor of the gap around a section plate
PLATE_TOP = -2.4      # section plates sit a little below the frame
PLATE_EDGE = 2.2      # rounded edge of a plate
DISPLAY_DEPTH = 3.5   # the mode display window sits below the slot floor

MARGIN_Y = 4.0        # slot edge around the tallest control of a row
ROW_LEFT, ROW_RIGHT = 72.0, 1944.0   # slots and plate windows share one left and one right edge
PLATE_GAP = 2.0       # dark gap between a plate and the frame around it

MATERIALS = {"paint": 0, "slot": 1, "plate": 2, "display": 3, "bezel": 4}
MATERIAL_STEP = 50  # grey level per material in material.png; panel.pov's texture map matches


def bounds(controls, group, names=None):
    sel = [c for c in controls if c["group"] == group and (names is None or c["name"] in names)]
    x0 = min(c["x"] for c in sel)
    y0 = min(c["y"] for c in sel)
    x1 = max(c["x"] + c["w"] for c in sel)
    y1 = max(c["y"] + c["h"] for c in sel)
    return x0, y0, x1, y1


def layout_shapes(layout):
    """Slots, plates and the keep-out areas of everything the editor paints, in grid pixels."""
    controls = layout["controls"]
    by_name = {c["name"]: c for c in controls}
    pills = {"topRow", "headRow", "tapeRow"}

    slots = []
    for group in ("topRow", "headRow", "tapeRow"):
        x0, y0, x1, y1 = bounds(controls, group)
        left = x0 - 6.0 if group == "topRow" else ROW_LEFT
        slots.append({"group": group, "rect": (left, y0 - MARGIN_Y, ROW_RIGHT, y1 + MARGIN_Y), "radius": 9.0})

    md = by_name["modedisplay"]
    display = (md["x"], md["y"], md["x"] + md["w"], md["y"] + md["h"])

    # Section plates: one per knob section and one for the bottom strip, between the tape row
    # slot and the bottom edge, split where the sections meet.
    tape_bottom = slots[2]["rect"][3]
    echo = bounds(controls, "echoSection")
    tone = bounds(controls, "toneSection")
    strip = bounds(controls, "bottomStrip")
    top = tape_bottom + 8.0
    split_y = 0.5 * (max(echo[3], tone[3] - 8.0) + strip[1]) + 0.5
    split_x = 0.5 * (1232.0 + tone[0])
    plates = [
        {"name": "echo", "rect": (ROW_LEFT + PLATE_GAP, top, split_x - 14.0, split_y - 5.0)},
        {"name": "tone", "rect": (split_x + 14.0, top, ROW_RIGHT - PLATE_GAP, split_y - 5.0)},
        {"name": "strip", "rect": (ROW_LEFT + PLATE_GAP, split_y + 5.0, ROW_RIGHT - PLATE_GAP, 657.0)},
    ]

    keep_out = []
    for c in controls:
        if c["group"] not in pills:
            keep_out.append((c["x"], c["y"], c["x"] + c["w"], c["y"] + c["h"]))
    # Pan captions and the L / R marks beside the faders (reference: cx +- 72, y 271 .. 310).
    for cx in layout["panCentres"]:
        keep_out.append((cx - 117.0, 271.0 * 667 / 400, cx + 117.0, 310.0 * 667 / 400))
    ml = layout["makerLogo"]
    logo_h = ml["width"] * 253.0 / 727.0
    keep_out.append((ml["left"], ml["centreY"] - logo_h / 2, ml["left"] + ml["width"], ml["centreY"] + logo_h / 2))
    return slots, display, plates, keep_out


def overlaps(rect, keep_out, pad):
    x0, y0, x1, y1 = rect
    for k in keep_out:
        if x0 < k[2] + pad and x1 > k[0] - pad and y0 < k[3] + pad and y1 > k[1] - pad:
            return True
    return False


def plate_screws(plates, keep_out, radius, inset):
    """Screws near the corners of the knob plates, each pair along an edge slid inward together
    until both clear every control; two on the bottom strip in the free space beside its knobs."""
    screws = []
    for p in plates:
        if p["name"] == "strip":
            continue
        x0, y0, x1, y1 = p["rect"]
        for y_edge, step in ((y0 + inset, 2.0), (y1 - inset, -2.0)):
            cy = y_edge
            for _ in range(200):
                clear = all(not overlaps((cx - radius, cy - radius, cx + radius, cy + radius), keep_out, 1.0)
                            for cx in (x0 + inset, x1 - inset))
                if clear:
                    break
                cy += step
            screws += [(x0 + inset, cy), (x1 - inset, cy)]
    x0, y0, x1, y1 = next(p["rect"] for p in plates if p["name"] == "strip")
    ym = 0.5 * (y0 + y1)
    row = sorted((k for k in keep_out if k[1] >= y0 - 12 and k[3] <= y1 + 12), key=lambda k: k[0])
    for a, b in zip(row, row[1:]):
        if b[0] - a[2] > 8 * radius + 10:
            screws.append((0.5 * (a[2] + b[0]), ym))
    return screws


def rounded_edge(d, radius):
    """Height of a convex rounded edge: 0 at distance >= radius from the drop, -radius at it."""
    t = np.clip(radius - d, 0.0, radius)
    return -(radius - np.sqrt(np.maximum(radius * radius - t * t, 0.0)))


def main():
    layout_path, out = sys.argv[1], sys.argv[2]
    layout = json.load(open(layout_path))
    W, H = layout["gridWidth"], layout["gridHeight"]
    rng = np.random.default_rng(1971)

    slots, display, plates, keep_out = layout_shapes(layout)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32) + 0.5

    height = np.zeros((H, W), np.float32)
    material = np.zeros((H, W), np.uint8)
    edge_wear_zone = np.zeros((H, W), np.float32)   # where the paint rubs off first
    recess_dist = np.full((H, W), 1e3, np.float32)  # distance from the frame into any recess

    def cut(rect, radius, depth, floor_material):
        d = A.sd_round_rect(xx, yy, *rect, radius)
        lip = np.where(d >= 0, rounded_edge(d, LIP_RADIUS), -depth)
        # A small fillet where the floor meets the wall.
        fillet = np.where(d < 0, -depth + 1.2 * np.exp(np.clip(d, -30.0, 0.0) / 1.2), 0.0)
        h = np.where(d >= 0, lip, fillet)
        np.minimum(height, h, out=height)
        inside = d < -0.3
        material[inside] = floor_material
        np.maximum(edge_wear_zone, A.smoothstep(LIP_RADIUS + 3.0, 0.5, np.abs(d)) * (d > -0.5), out=edge_wear_zone)
        np.minimum(recess_dist, np.maximum(d, 0), out=recess_dist)
        return d

    for s in slots:
        cut(s["rect"], s["radius"], SLOT_DEPTH, MATERIALS["slot"])

    # Mode display: a window of dark glass sunk below the slot floor, in a thin raised bezel.
    dd = A.sd_round_rect(xx, yy, *display, 6.0)
    bezel_h = -SLOT_DEPTH + 1.4 * np.sqrt(np.clip(1 - ((dd - 1.6) / 2.0) ** 2, 0, 1))
    disp_h = np.where(dd < 0, -SLOT_DEPTH - DISPLAY_DEPTH * A.smoothstep(0.0, -1.2, dd), bezel_h)
    in_disp = dd < 3.6
    height[in_disp] = disp_h[in_disp]
    material[(dd >= -0.4) & (dd < 3.6)] = MATERIALS["bezel"]
    material[dd < -0.4] = MATERIALS["display"]

    plate_d = []
    for p in plates:
        x0, y0, x1, y1 = p["rect"]
        window = (x0 - PLATE_GAP, y0 - PLATE_GAP, x1 + PLATE_GAP, y1 + PLATE_GAP)
        cut(window, 10.0 + PLATE_GAP, WINDOW_DEPTH, MATERIALS["slot"])
        d = A.sd_round_rect(xx, yy, x0, y0, x1, y1, 10.0)
        plate_h = PLATE_TOP + rounded_edge(-d, PLATE_EDGE) * 1.6
        inside = d < 0
        height[inside] = np.maximum(height[inside], np.maximum(plate_h[inside], -WINDOW_DEPTH))
        material[d < -0.2] = MATERIALS["plate"]
        plate_d.append(d)

    # ---- Colour -----------------------------------------------------------------------------
    albedo = np.zeros((H, W, 3), np.float32)

    # Painted yellow: a warm chrome yellow, mottled, with grime gathered along the recesses
    # and the paint rubbed through to the primer and bare metal on the edges.
    base = np.array([0.965, 0.735, 0.115], np.float32)
    mott = A.value_noise((H, W), 140, rng, octaves=4, persistence=0.55)
    fine = A.value_noise((H, W), 3, rng, octaves=2)
    paint = base[None, None, :] * (1.0 + 0.045 * mott[..., None] + 0.018 * fine[..., None])
    # A slight shift toward orange in the darker patches, as old paint goes.
    paint[..., 1] *= 1.0 + 0.03 * mott
    grime = np.exp(-recess_dist / 5.0) * 0.22 + np.exp(-recess_dist / 22.0) * 0.06
    grime *= 0.7 + 0.3 * A.value_noise((H, W), 30, rng, octaves=2)
    paint *= (1.0 - grime)[..., None]
    # Handling wear: the paint rubbed thin along the edges (a little darker and browner), and
    # here and there chipped through to the primer or the bare steel, more toward the bottom of
    # the frame and its outer corners, where hands rest.
    wear_bias = 0.55 + 0.45 * (yy / H) + 0.3 * A.smoothstep(600, 980, np.abs(xx - W / 2))
    rub = edge_wear_zone * (0.5 + 0.5 * A.value_noise((H, W), 14, rng, octaves=2)) * wear_bias
    paint *= (1.0 - 0.16 * np.clip(rub, 0, 1))[..., None]
    paint[..., 2] *= 1.0 - 0.25 * np.clip(rub, 0, 1)
    wear_noise = A.value_noise((H, W), 6, rng, octaves=3, persistence=0.6)
    chip_field = wear_noise * 0.5 + edge_wear_zone * wear_bias * 0.55
    chips = A.smoothstep(0.70, 0.78, chip_field) * (edge_wear_zone > 0.2)
    bare = A.smoothstep(0.84, 0.90, chip_field)
    primer = np.array([0.24, 0.16, 0.07], np.float32)
    metal = np.array([0.46, 0.42, 0.35], np.float32)
    worn = primer[None, None, :] * (1 - bare)[..., None] + metal[None, None, :] * bare[..., None]
    paint = paint * (1 - chips[..., None]) + worn * chips[..., None]
    # A few fine scratches in the paint.
    scratch = np.zeros((H, W), np.float32)
    for _ in range(70):
        x0, y0 = rng.uniform(0, W), rng.uniform(0, H)
        ang = rng.uniform(-0.5, 0.5) + (0 if rng.uniform() < 0.7 else np.pi / 2)
        length = rng.uniform(8, 60)
        t = np.linspace(0, 1, int(length * 2))
        bend = rng.uniform(-0.15, 0.15)
        px = (x0 + np.cos(ang + bend * t) * length * t).astype(int)
        py = (y0 + np.sin(ang + bend * t) * length * t).astype(int)
        ok = (px >= 0) & (px < W) & (py >= 0) & (py < H)
        scratch[py[ok], px[ok]] = rng.uniform(0.3, 0.8)
    scratch = A.blur_padded(scratch, 0.6) * 1.6
    paint = paint * (1 - 0.5 * scratch[..., None]) + np.array([0.55, 0.47, 0.30])[None, None, :] * 0.5 * scratch[..., None]

    # Slot floors and gaps: black, slightly uneven satin.
    slot_col = np.array([0.040, 0.041, 0.045], np.float32)[None, None, :] \
        * (1 + 0.12 * A.value_noise((H, W), 20, rng, octaves=3))[..., None]

    # Plates: black anodised aluminium brushed along x.
    grain = A.streak_noise((H, W), 90, rng, 0.45)
    grain2 = A.streak_noise((H, W), 400, rng, 1.2)
    plate_col = np.array([0.082, 0.085, 0.092], np.float32)[None, None, :] \
        * (1 + 0.30 * grain[..., None] + 0.10 * grain2[..., None] + 0.05 * mott[..., None])

    # Display glass: near black with a green cast, and a faint reflection across its upper half.
    dy0, dy1 = display[1], display[3]
    sheen = A.smoothstep(dy0 + (dy1 - dy0) * 0.55, dy0 + 2, yy) * (0.6 + 0.4 * A.smoothstep(display[2], display[0], xx))
    disp_col = np.array([0.016, 0.022, 0.020], np.float32)[None, None, :] + 0.10 * sheen[..., None]
    bezel_col = np.array([0.16, 0.16, 0.17], np.float32)[None, None, :] * np.ones((H, W, 1), np.float32)

    for name, col in (("paint", paint), ("slot", slot_col), ("plate", plate_col), ("display", disp_col), ("bezel", bezel_col)):
        m = material == MATERIALS[name]
        albedo[m] = col[m]

    # ---- Output -----------------------------------------------------------------------------
    lo, hi = -WINDOW_DEPTH - 1.0, 1.0
    A.save_gray16(f"{out}/height.png", height, lo, hi)
    A.save_rgb(f"{out}/albedo.png", albedo)
    from PIL import Image
    Image.fromarray((material * MATERIAL_STEP).astype(np.uint8), "L").save(f"{out}/material.png")

    frame_screws = [(36, 36), (W - 28, 36), (36, H - 36), (W - 28, H - 36), (36, 0.5 * H + 20), (W - 28, 0.5 * H + 20)]
    p_screws = plate_screws(plates, keep_out, 9.5, 15.0)
    with open(f"{out}/panel_heights.inc", "w") as f:
        f.write("// Written by panel_maps.py from the panel layout table.\n")
        f.write(f"#declare HeightLow = {lo};\n#declare HeightHigh = {hi};\n")
        f.write(f"#declare PlateTop = {PLATE_TOP};\n")
    with open(f"{out}/panel_screws.inc", "w") as f:
        f.write("// Written by panel_maps.py from the panel layout table.\n")
        for i, (x, y) in enumerate(frame_screws):
            f.write(f"FrameScrew({x:.2f}, {H - y:.2f}, {rng.uniform(0, 90):.1f})\n")
        for x, y in p_screws:
            f.write(f"PlateScrew({x:.2f}, {H - y:.2f}, {rng.uniform(0, 60):.1f})\n")
    json.dump({"slots": slots, "display": display, "plates": plates, "keepOut": keep_out,
               "frameScrews": frame_screws, "plateScrews": p_screws},
              open(f"{out}/panel_shapes.json", "w"), indent=1)


if __name__ == "__main__":
    main()
