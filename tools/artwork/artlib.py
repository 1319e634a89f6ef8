"""Small image helpers shared by the artwork scripts: blur, noise, distance fields, file output.

Everything works on float32 numpy arrays indexed [row, column] with values in 0..1 unless said.
"""

import numpy as np
from PIL import Image


def gaussian_blur(a, sigma_x, sigma_y=None):
    """Separable gaussian blur through the FFT; edges wrap, so pad first where that matters."""
    if sigma_y is None:
        sigma_y = sigma_x
    out = a.astype(np.float32)
    for axis, sigma in ((1, sigma_x), (0, sigma_y)):
        if sigma <= 0:
            continue
        n = out.shape[axis]
        f = np.fft.rfftfreq(n)
        kernel = np.exp(-2.0 * (np.pi * f * sigma) ** 2)
        spectrum = np.fft.rfft(out, axis=axis)
        shape = [1, 1]
        shape[axis] = kernel.size
        out = np.fft.irfft(spectrum * kernel.reshape(shape), n=n, axis=axis).astype(np.float32)
    return out


def blur_padded(a, sigma_x, sigma_y=None, pad=None):
    """Gaussian blur with edge padding, so nothing wraps around."""
    if sigma_y is None:
        sigma_y = sigma_x
    if pad is None:
        pad = int(3 * max(sigma_x, sigma_y)) + 2
    p = np.pad(a, pad, mode="edge")
    return gaussian_blur(p, sigma_x, sigma_y)[pad:-pad, pad:-pad]


def value_noise(shape, cell, rng, octaves=1, persistence=0.5):
    """Smooth fractal noise in about -1..1: random lattices of size `cell` resampled bicubically."""
    h, w = shape
    total = np.zeros(shape, np.float32)
    amp, norm, c = 1.0, 0.0, float(cell)
    for _ in range(octaves):
        gh, gw = int(h / c) + 3, int(w / c) + 3
        grid = rng.standard_normal((gh, gw)).astype(np.float32)
        img = Image.fromarray(grid, mode="F").resize((int(gw * c), int(gh * c)), Image.BICUBIC)
        total += amp * np.asarray(img)[:h, :w]
        norm += amp
        amp *= persistence
        c = max(c / 2.0, 1.0)
    return total / norm


def streak_noise(shape, length, rng, width=1.0):
    """Noise stretched along x: the grain of brushed metal."""
    h, w = shape
    n = rng.standard_normal(shape).astype(np.float32)
    n = blur_padded(n, length, width)
    return n / (n.std() + 1e-6)


def sd_round_rect(xx, yy, x0, y0, x1, y1, r):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) * 0.5, (y0 + y1) * 0.5
    hx, hy = (x1 - x0) * 0.5 - r, (y1 - y0) * 0.5 - r
    qx = np.abs(xx - cx) - hx
    qy = np.abs(yy - cy) - hy
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return outside + inside - r


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def save_gray16(path, a, lo, hi):
    v = np.clip((a - lo) / (hi - lo), 0.0, 1.0)
    Image.fromarray(np.round(v * 65535).astype(np.uint16)).save(path)


def save_rgb(path, rgb, **kwargs):
    Image.fromarray(np.round(np.clip(rgb, 0, 1) * 255).astype(np.uint8), "RGB").save(path, **kwargs)


def save_rgba(path, rgba):
    Image.fromarray(np.round(np.clip(rgba, 0, 1) * 255).astype(np.uint8), "RGBA").save(path)


def load_rgba(path):
    return np.asarray(Image.open(path).convert("RGBA")).astype(np.float32) / 255.0
