"""The two painted logos of the panel, drawn at twice their size and reduced:

- name_logo.png (1080 x 196): the product's name plate, a black enamelled badge with the
  name "TAVILON" in raised yellow bold italic letters, speed stripes trailing from them;
- logo_yellow.png (727 x 253): the maker's mark, printed in yellow on the dark plate: a tape
  reel in a ring, and "ORVEL AUDIO".

usage: logos.py FONT_DIR OUTDIR
"""

import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import artlib as A

SS = 2  # supersampling
YELLOW = np.array([1.0, 0.80, 0.16], np.float32)          # a little brighter than the frame
PRINT_YELLOW = np.array([0.97, 0.76, 0.13], np.float32)


def text_mask(size, text, font, origin, shear=0.0, tracking=0):
    """Anti-aliased coverage of `text`, optionally sheared to the right (italic lean)."""
    w, h = size
    img = Image.new("L", (w, h), 0)
    d = ImageDraw.Draw(img)
    x, y = origin
    for ch in text:
        d.text((x, y), ch, font=font, fill=255)
        x += font.getlength(ch) + tracking
    if shear:
        img = img.transform(img.size, Image.AFFINE, (1, shear, -shear * h * 0.5, 0, 1, 0), Image.BICUBIC)
    return np.asarray(img).astype(np.float32) / 255.0


def emboss(mask, radius, light=(-0.55, -0.65, 0.52)):
    """Lighting of a raised shape: a soft bevel from the blurred coverage, lit from the upper left.
    Returns (diffuse 0..1.3, specular 0..1)."""
    hgt = A.blur_padded(mask, radius) * radius
    gy, gx = np.gradient(hgt)
    n = np.dstack([-gx, -gy, np.ones_like(hgt)])
    n /= np.linalg.norm(n, axis=2, keepdims=True)
    l = np.array(light, np.float32)
    l /= np.linalg.norm(l)
    ndl = np.clip((n * l).sum(axis=2), 0, 1)
    half = l + np.array([0, 0, 1.0])
    half /= np.linalg.norm(half)
    gloss = np.clip((n * half).sum(axis=2), 0, 1) ** 40
    return ndl / l[2], gloss


def reduce(rgba):
    # Resample premultiplied, so that transparent edges keep their colour.
    a = rgba[..., 3:4]
    pre = np.concatenate([rgba[..., :3] * a, a], axis=2)
    h, w = rgba.shape[:2]
    chans = [np.asarray(Image.fromarray(np.ascontiguousarray(pre[..., k], np.float32), "F").resize((w // SS, h // SS), Image.LANCZOS)) for k in range(4)]
    out = np.dstack(chans)
    alpha = np.clip(out[..., 3:4], 0, 1)
    rgb = np.where(alpha > 1e-4, out[..., :3] / np.maximum(alpha, 1e-4), 0)
    return np.concatenate([np.clip(rgb, 0, 1), alpha], axis=2)


def name_logo(font_dir, out):
    W, H = 1080 * SS, 196 * SS
    rng = np.random.default_rng(7)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32) + 0.5

    # The badge, with room for its shadow at the lower right.
    m, r = 10 * SS, 30 * SS
    bx0, by0, bx1, by1 = m, m, W - m - 6 * SS, H - m - 8 * SS
    d = A.sd_round_rect(xx, yy, bx0, by0, bx1, by1, r)
    badge = np.clip(0.5 - d, 0, 1)
    shade, gloss = emboss(badge, 5 * SS)
    grain = A.streak_noise((H, W), 60 * SS, rng, 0.6 * SS)
    body = np.array([0.055, 0.056, 0.062])[None, None, :] * (1 + 0.18 * grain[..., None])
    # A faint sheen toward the top, as on a glossy enamel plate.
    body *= (1.0 + 0.35 * A.smoothstep(by1, by0, yy))[..., None]
    rgb = body * (0.55 + 0.45 * shade[..., None]) + 0.35 * gloss[..., None]

    # Lettering and stripes.
    font = ImageFont.truetype(f"{font_dir}/Inter-BlackItalic.otf", int(150 * SS))
    text = "TAVILON"
    tracking = 4 * SS
    tw = sum(font.getlength(c) + tracking for c in text) - tracking
    asc_box = font.getbbox("T")
    cap_top, cap_bottom = asc_box[1], asc_box[3]
    cap_h = cap_bottom - cap_top
    tx = bx1 - 34 * SS - tw
    ty = (by0 + by1) / 2 - cap_top - cap_h / 2
    letters = text_mask((W, H), text, font, (tx, ty), tracking=tracking)

    stripes = np.zeros((H, W), np.float32)
    band_top, band_bot = ty + cap_top, ty + cap_top + cap_h
    n_stripes = 4
    gap = cap_h * 0.10
    sh = (cap_h - gap * (n_stripes - 1)) / n_stripes
    left_limit = bx0 + 26 * SS
    lean = 0.21  # the italic's slope, so the stripes end parallel to the letters
    for i in range(n_stripes):
        y0 = band_top + i * (sh + gap)
        y1 = y0 + sh
        x_end = tx + 2 * SS + (band_bot - (y0 + y1) / 2) * lean
        length = (x_end - left_limit) * (1.0, 0.80, 0.62, 0.45)[i]
        x0 = x_end - length
        core = A.sd_round_rect(xx, yy, x0, y0, x_end + 40 * SS, y1, sh / 2)
        # Tapered tail: thinner toward the left.
        taper = A.smoothstep(x0, x0 + length * 0.55, xx)
        mid = (y0 + y1) / 2
        half = sh / 2 * (0.35 + 0.65 * taper)
        stripe = np.clip(np.minimum(0.5 - core, half - np.abs(yy - mid) + 0.5), 0, 1) * (xx < x_end - 8 * SS)
        stripes = np.maximum(stripes, stripe)
    mark = np.maximum(letters, stripes) * badge
    mshade, mgloss = emboss(mark, 2.2 * SS)
    ink = YELLOW[None, None, :] * (0.62 + 0.45 * mshade[..., None]) + 0.45 * mgloss[..., None]
    ink *= (1 + 0.03 * A.value_noise((H, W), 8 * SS, rng)[..., None])
    rgb = rgb * (1 - mark[..., None]) + ink * mark[..., None]
    # A dark line round the letters where they rise from the enamel.
    rim = np.clip(A.blur_padded(mark, 1.5 * SS) - mark, 0, 1)
    rgb *= (1 - 0.5 * rim[..., None])

    # The plate's shadow on the frame, down and to the right.
    sh_alpha = A.blur_padded(np.roll(np.roll(badge, 5 * SS, axis=0), 4 * SS, axis=1), 4 * SS) * 0.55
    alpha = badge + sh_alpha * (1 - badge)
    rgb = np.where(alpha[..., None] > 0, rgb * (badge / np.maximum(alpha, 1e-6))[..., None], 0)
    A.save_rgba(f"{out}/name_logo.png", reduce(np.dstack([rgb, alpha])))


def maker_logo(font_dir, out):
    W, H = 727 * SS, 253 * SS
    rng = np.random.default_rng(11)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32) + 0.5
    ink = np.zeros((H, W), np.float32)

    # Emblem: a ring with a tape reel inside it, and a tangent of tape running off the reel.
    cx, cy, R = 120 * SS, H / 2, 112 * SS
    rr = np.hypot(xx - cx, yy - cy)
    ang = np.arctan2(yy - cy, xx - cx)
    ring = np.clip(np.minimum(R - rr, rr - (R - 13 * SS)) + 0.5, 0, 1)
    reel_r = 78 * SS
    reel = np.clip(reel_r - rr + 0.5, 0, 1)
    # Six round windows in the flange, and a groove where the wound tape ends.
    win = np.zeros_like(rr)
    for k in range(6):
        a0 = -np.pi / 2 + k * np.pi / 3
        hx, hy = cx + 47 * SS * np.cos(a0), cy + 47 * SS * np.sin(a0)
        win = np.maximum(win, np.clip(15 * SS - np.hypot(xx - hx, yy - hy) + 0.5, 0, 1))
    groove = np.clip(2.2 * SS - np.abs(rr - 68 * SS) + 0.5, 0, 1)
    hub = np.clip(np.minimum(rr - 9 * SS, 20 * SS - rr) + 0.5, 0, 1)  # the ring round the spindle
    reel = reel * (1 - win) * (1 - groove)
    reel = np.where(rr < 22 * SS, hub, reel)
    ink = np.maximum(ring, reel)

    font_big = ImageFont.truetype(f"{font_dir}/Inter-ExtraBold.otf", int(128 * SS))
    font_small = ImageFont.truetype(f"{font_dir}/Inter-SemiBold.otf", int(50 * SS))
    tx = 262 * SS
    big_box = font_big.getbbox("ORVEL")
    track_big = 3 * SS
    orvel_w = sum(font_big.getlength(c) + track_big for c in "ORVEL") - track_big
    cap_top = big_box[1]
    y_big = 26 * SS - cap_top
    ink = np.maximum(ink, text_mask((W, H), "ORVEL", font_big, (tx, y_big), tracking=track_big))
    small_box = font_small.getbbox("AUDIO")
    small_plain = sum(font_small.getlength(c) for c in "AUDIO")
    track_small = (orvel_w - small_plain) / 4
    y_small = H - 30 * SS - small_box[3]
    ink = np.maximum(ink, text_mask((W, H), "AUDIO", font_small, (tx + 2 * SS, y_small), tracking=track_small))
    # A thin rule between the two words.
    rule_y = (26 * SS + big_box[3] - cap_top + y_small + small_box[1]) / 2
    rule = np.clip(np.minimum(2.5 * SS - np.abs(yy - rule_y) + 0.5, 1), 0, 1) * (xx > tx + 2 * SS) * (xx < tx + orvel_w)
    ink = np.maximum(ink, rule)

    # Silk-screen print: slightly uneven ink, edges a touch soft.
    ink = A.blur_padded(ink, 0.5 * SS)
    tone = 1 + 0.05 * A.value_noise((H, W), 14 * SS, rng, octaves=3)
    speck = A.smoothstep(1.2, 1.8, A.value_noise((H, W), 1.5 * SS, rng)) * 0.3
    rgb = PRINT_YELLOW[None, None, :] * tone[..., None]
    alpha = ink * (1 - speck) * 0.97
    A.save_rgba(f"{out}/logo_yellow.png", reduce(np.dstack([rgb, alpha])))


if __name__ == "__main__":
    name_logo(sys.argv[1], sys.argv[2])
    maker_logo(sys.argv[1], sys.argv[2])
