#!/usr/bin/env python3
"""Command-line checks of tavilon-render: good renders, and every kind of bad input failing
with one line, a non-zero exit and no output file left behind."""

import os
import struct
import subprocess
import sys
import tempfile

render = sys.argv[1]
failures = []
checks = 0


def run(*args, cwd):
    return subprocess.run([render, *args], cwd=cwd, capture_output=True, text=True, timeout=600)


def read_wav(path):
    """Returns (format tag, channels, rate, bits, number of frames) of a WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[0:4] == b"RIFF" and data[8:12] == b"WAVE", "not a RIFF/WAVE file"
    pos, fmt, frames = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate, _, align, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:  # extensible: the sub-format's first two bytes are the tag
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits, align)
        elif cid == b"data":
            frames = size // fmt[4]
        pos += 8 + size + (size & 1)
    return fmt[0], fmt[1], fmt[2], fmt[3], frames


def write_pcm16(path, channels, rate, frames):
    with open(path, "wb") as f:
        data = bytearray()
        for i in range(frames):
            for c in range(channels):
                data += struct.pack("<h", 8000 if i % 4800 == 0 else 0)
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels * 2, channels * 2, 16))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def check(condition, message):
    global checks
    checks += 1
    if not condition:
        failures.append(message)


with tempfile.TemporaryDirectory() as d:
    # The demo phrase: 4 s plus the default 2 s tail, stereo 32-bit float, identical every run.
    r = run("demo.wav", cwd=d)
    check(r.returncode == 0, f"demo render failed: {r.stderr}")
    tag, ch, rate, bits, frames = read_wav(os.path.join(d, "demo.wav"))
    check((tag, ch, rate, bits) == (3, 2, 48000, 32), f"demo format {(tag, ch, rate, bits)}")
    check(frames == 6 * 48000, f"demo length {frames}")
    r = run("demo2.wav", cwd=d)
    with open(os.path.join(d, "demo.wav"), "rb") as a, open(os.path.join(d, "demo2.wav"), "rb") as b:
        check(a.read() == b.read(), "two demo renders differ")

    # Options: rate, tail, block, tempo, preset, set and a mono layout.
    r = run("--rate", "44100", "--tail", "0.5", "--block", "100", "--tempo", "0", "--preset", "Dub Spiral",
            "--set", "feedback=6.5", "--set", "mode=10", "--channels", "1:1", "mono.wav", cwd=d)
    check(r.returncode == 0, f"options render failed: {r.stderr}")
    tag, ch, rate, bits, frames = read_wav(os.path.join(d, "mono.wav"))
    check((tag, ch, rate) == (3, 1, 44100) and frames == 4 * 44100 + 22050, f"mono render {(tag, ch, rate, frames)}")

    # An input file keeps its own rate; 1:2 spreads a mono file to two outputs.
    write_pcm16(os.path.join(d, "in.wav"), 1, 96000, 9600)
    r = run("--channels", "1:2", "--tail", "1", "--rate", "48000", "in.wav", "out.wav", cwd=d)
    check(r.returncode == 0, f"file render failed: {r.stderr}")
    tag, ch, rate, bits, frames = read_wav(os.path.join(d, "out.wav"))
    check((ch, rate, frames) == (2, 96000, 9600 + 96000), f"file render {(ch, rate, frames)}")

    # Bad input: one line on stderr, non-zero exit, no output file, an old file kept as it was.
    with open(os.path.join(d, "notwav.wav"), "w") as f:
        f.write("this is not audio\n")
    with open(os.path.join(d, "keep.wav"), "wb") as f:
        f.write(b"keep")
    os.makedirs(os.path.join(d, "folder.wav"))
    bad = [
        (["--bogus", "x.wav"], "unknown option"),
        (["--set", "nosuch=1", "x.wav"], "unknown parameter ID"),
        (["--set", "feedback=loud", "x.wav"], "not a number"),
        (["--set", "feedback", "x.wav"], "ID=VALUE"),
        (["--rate", "fast", "x.wav"], "not a sample rate"),
        (["--block", "0", "x.wav"], "block size"),
        (["--channels", "2:1", "x.wav"], "not supported"),
        (["--preset", "No Such Preset", "x.wav"], "unknown preset"),
        (["missing.wav", "x.wav"], "cannot read input"),
        (["notwav.wav", "x.wav"], "not a readable WAV"),
        (["nosuchdir/x.wav"], "cannot write output"),
        (["folder.wav"], "is a folder"),
        ([], "no output file"),
        (["a.wav", "b.wav", "x.wav"], "too many files"),
        (["--set", "nosuch=1", "keep.wav"], "unknown parameter ID"),
    ]
    for args, expected in bad:
        r = run(*args, cwd=d)
        lines = r.stderr.strip().splitlines()
        check(r.returncode != 0, f"{args}: exit code 0")
        check(len(lines) == 1 and expected in lines[0], f"{args}: stderr {r.stderr!r}")
        check(not os.path.exists(os.path.join(d, "x.wav")), f"{args}: left x.wav behind")
    with open(os.path.join(d, "keep.wav"), "rb") as f:
        check(f.read() == b"keep", "a failed render changed an existing output file")
    leftovers = [n for n in os.listdir(d) if n.startswith(".") or "temp" in n.lower()]
    check(not leftovers, f"temporary files left behind: {leftovers}")

print(f"{checks - len(failures)} passed, {len(failures)} failed")
for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
