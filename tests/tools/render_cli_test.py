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


def run(*args, cwd, home=None):
    env = dict(os.environ)
    env["HOME"] = home or cwd  # the user presets folder lies under the home folder's documents
    env.pop("XDG_CONFIG_HOME", None)
    return subprocess.run([render, *args], cwd=cwd, env=env, capture_output=True, text=True, timeout=600)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_preset(path, values):
    params = "".join(f'<param id="{k}" value="{v}"/>' for k, v in values.items())
    with open(path, "w") as f:
        f.write(f'<?xml version="1.0" encoding="UTF-8"?><OrvelPreset product="TapeEcho" version="1">{params}</OrvelPreset>')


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

    # Presets: the 41 factory presets in table order, then the user preset files by name,
    # ignoring letter case; files in subfolders and with other extensions are not presets.
    home = os.path.join(d, "home")
    folder = os.path.join(home, "Documents", "ORVEL AUDIO", "TapeEcho Presets")
    os.makedirs(os.path.join(folder, "sub"))
    write_preset(os.path.join(folder, "bright Room.ovpreset"), {"mode": 3, "treble": 8})
    write_preset(os.path.join(folder, "All Wet.ovpreset"), {"mode": 1, "mix": 100, "feedback": 6})
    write_preset(os.path.join(folder, "sub", "Hidden.ovpreset"), {"mode": 2})
    write_preset(os.path.join(folder, "Other.xml"), {"mode": 2})
    r = run("--list-presets", cwd=d, home=home)
    names = r.stdout.splitlines()
    check(r.returncode == 0 and r.stderr == "", f"--list-presets failed: {r.stderr}")
    check(len(names) == 43 and names[0] == "Default" and "Dub Spiral" in names[:41], f"preset list {names}")
    check(names[41:] == ["All Wet", "bright Room"], f"user presets listed as {names[41:]}")
    check(len(set(names[:41])) == 41, "factory preset names repeat")
    r = run("--list-presets", cwd=d, home=os.path.join(d, "nohome"))
    check(r.returncode == 0 and len(r.stdout.splitlines()) == 41, f"list without a presets folder: {r.stdout!r} {r.stderr!r}")

    # A user preset by name renders exactly as the same preset by path.
    r = run("--tail", "0.5", "--preset", "All Wet", "byname.wav", cwd=d, home=home)
    check(r.returncode == 0, f"user preset by name failed: {r.stderr}")
    r = run("--tail", "0.5", "--preset", os.path.join(folder, "All Wet.ovpreset"), "bypath.wav", cwd=d, home=home)
    check(r.returncode == 0 and read_bytes(os.path.join(d, "byname.wav")) == read_bytes(os.path.join(d, "bypath.wav")),
          f"user preset by name and by path differ: {r.stderr}")

    # State: what one render saves, another restores as a host restores its project: the same
    # sound, and the same state saved again.
    settings = ["--tail", "0.5", "--preset", "Dub Spiral", "--set", "feedback=6.5", "--set", "echopan=-40"]
    r = run(*settings, "--state-out", "saved.state", "set.wav", cwd=d)
    check(r.returncode == 0, f"--state-out failed: {r.stderr}")
    saved = read_bytes(os.path.join(d, "saved.state"))
    check(saved[:4] == b"VC2!" and b"<TapeEcho" in saved and b"Dub Spiral" in saved and saved.endswith(b"\0"),
          f"saved state {saved[:80]!r}")
    r = run("--tail", "0.5", "--state-in", "saved.state", "--state-out", "again.state", "restored.wav", cwd=d)
    check(r.returncode == 0, f"--state-in failed: {r.stderr}")
    check(read_bytes(os.path.join(d, "restored.wav")) == read_bytes(os.path.join(d, "set.wav")),
          "a render from the saved state differs from the render that saved it")
    check(read_bytes(os.path.join(d, "again.state")) == saved, "a restored state is saved differently")
    r = run("--tail", "0.5", "--set", "feedback=6.5", "--set", "echopan=-40", "default.wav", cwd=d)
    check(read_bytes(os.path.join(d, "default.wav")) != read_bytes(os.path.join(d, "set.wav")),
          "the preset made no difference to the render")
    # A state restored first, then a --set on top of it.
    r = run("--tail", "0.5", "--state-in", "saved.state", "--set", "feedback=0", "over.wav", cwd=d)
    check(r.returncode == 0 and read_bytes(os.path.join(d, "over.wav")) != read_bytes(os.path.join(d, "set.wav")),
          f"--set after --state-in changed nothing: {r.stderr}")

    # --set values inside the range, at its ends, are taken as they are.
    r = run("--tail", "0", "--set", "feedback=10", "--set", "echopan=-100", "--set", "mode=11", "ends.wav", cwd=d)
    check(r.returncode == 0, f"--set at the ends of the ranges failed: {r.stderr}")

    # Bad input: one line on stderr, no output file, an old file kept as it was, and the exit
    # code scripts can tell apart: 2 for a command line that does not parse (before anything is
    # loaded), 1 for everything found while rendering: parameter IDs and ranges, presets,
    # unreadable or refused files, outputs that cannot be written.
    with open(os.path.join(d, "notwav.wav"), "w") as f:
        f.write("this is not audio\n")
    with open(os.path.join(d, "keep.wav"), "wb") as f:
        f.write(b"keep")
    os.makedirs(os.path.join(d, "folder.wav"))
    with open(os.path.join(d, "garbage.state"), "wb") as f:
        f.write(b"VC2!\x10\x00\x00\x00<NotTapeEcho/>\x00\x00\x00\x00")
    with open(os.path.join(d, "empty.state"), "wb") as f:
        pass
    os.makedirs(os.path.join(d, "folder.state"))
    bad = [
        (["--bogus", "x.wav"], "unknown option", 2),
        (["--set", "feedback=99", "x.wav"], "outside the range of feedback, 0 to 10", 1),
        (["--set", "echopan=-101", "x.wav"], "outside the range of echopan, -100 to 100", 1),
        (["--set", "mode=12", "x.wav"], "outside the range of mode, 0 to 11", 1),
        (["--set", "bypass=2", "x.wav"], "outside the range of bypass, 0 to 1", 1),
        (["--state-in", "garbage.state", "x.wav"], "is not a Tavilon state", 1),
        (["--state-in", "empty.state", "x.wav"], "is not a Tavilon state", 1),
        (["--state-in", "notwav.wav", "x.wav"], "is not a Tavilon state", 1),
        (["--state-in", "missing.state", "x.wav"], "cannot read state", 1),
        (["--state-in", "folder.state", "x.wav"], "cannot read state", 1),
        (["--state-out", "folder.state", "x.wav"], "state output 'folder.state' is a folder", 1),
        (["--state-out", "nosuchdir/x.state", "x.wav"], "cannot write state output", 1),
        (["--state-out", "x.state", "--set", "nosuch=1", "x.wav"], "unknown parameter ID", 1),
        (["--state-out", "x.state", "--state-in", "garbage.state", "x.wav"], "is not a Tavilon state", 1),
        (["--state-out", "x.state", "missing.wav", "x.wav"], "cannot read input", 1),
        (["--state-in"], "needs a value", 2),
        (["--list-presets", "x.wav"], "takes no files", 2),
        (["--set", "nosuch=1", "x.wav"], "unknown parameter ID", 1),
        (["--set", "feedback=loud", "x.wav"], "not a number", 2),
        (["--set", "feedback", "x.wav"], "ID=VALUE", 2),
        (["--rate", "fast", "x.wav"], "not a sample rate", 2),
        (["--block", "0", "x.wav"], "block size", 2),
        (["--channels", "2:1", "x.wav"], "not supported", 2),
        (["--preset", "No Such Preset", "x.wav"], "unknown preset", 1),
        (["missing.wav", "x.wav"], "cannot read input", 1),
        (["notwav.wav", "x.wav"], "not a readable WAV", 1),
        (["nosuchdir/x.wav"], "cannot write output", 1),
        (["folder.wav"], "is a folder", 1),
        ([], "no output file", 2),
        (["a.wav", "b.wav", "x.wav"], "too many files", 2),
        (["--set", "nosuch=1", "keep.wav"], "unknown parameter ID", 1),
    ]
    for args, expected, code in bad:
        r = run(*args, cwd=d)
        lines = r.stderr.strip().splitlines()
        check(r.returncode == code, f"{args}: exit code {r.returncode}, not {code}")
        check(len(lines) == 1 and expected in lines[0], f"{args}: stderr {r.stderr!r}")
        check(not os.path.exists(os.path.join(d, "x.wav")), f"{args}: left x.wav behind")
        check(not os.path.exists(os.path.join(d, "x.state")), f"{args}: left x.state behind")
    with open(os.path.join(d, "keep.wav"), "rb") as f:
        check(f.read() == b"keep", "a failed render changed an existing output file")
    leftovers = [n for n in os.listdir(d) if n.startswith(".") or "temp" in n.lower()]
    check(not leftovers, f"temporary files left behind: {leftovers}")

print(f"{checks - len(failures)} passed, {len(failures)} failed")
for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
