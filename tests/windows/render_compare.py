#!/usr/bin/env python3
"""The Windows renderer under Wine against the Linux renderer, on the same machine: the demo
phrase, every factory preset and a table of saved states must render the same sound (the
difference's RMS at least 100 dB below the signal's), except the presets whose feedback runs
away into self-oscillation, which amplifies the last-bit differences of the two systems' maths
libraries; those must keep the same level envelope. Bad input must fail on Windows with the
same one line and exit code as on Linux.

Both renderers run with a home folder of their own and Wine with a prefix of its own, both
made for this run in a temporary folder and removed with it: the user's own presets and
documents are neither read nor written.

usage: render_compare.py LINUX_RENDER WINDOWS_RENDER STATE_CORPUS [--report]
Wine needs a display (the caller's DISPLAY)."""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

linux_render, windows_render, corpus = (os.path.abspath(p) for p in sys.argv[1:4])
report = "--report" in sys.argv[4:]

# Feedback beyond unity gain: the loop grows until the saturation holds it.
RUNAWAY = {"Runaway Loop", "Siren Spiral"}
STATES = ["00-slotB.state", "07-slotA.state", "16-slotA.state", "23-slotB.state", "36-slotA.state", "40-slotB.state"]
LIMIT_DB = -100.0
ENVELOPE_DB = 1.0  # largest difference of the 50 ms level envelopes where the signal is above -60 dBFS

failures = []


env = None  # the environment of every command: this run's own home folder and Wine prefix


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=600)


def make_own_home_and_prefix(scratch):
    """A home folder and a new Wine prefix inside scratch, as the environment to run in. Wine
    links the user's folders of a new prefix (Documents, Desktop, ...) to the home folder's;
    here each becomes a real folder inside the prefix, so that nothing the Windows renderer
    writes there can reach a folder outside it."""
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    result = dict(os.environ, HOME=home, WINEPREFIX=os.path.join(scratch, "wineprefix"), WINEDEBUG="-all")
    result.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"):
        result.pop(name, None)
    subprocess.run(["wineboot", "-i"], env=result, capture_output=True, timeout=600)
    subprocess.run(["wineserver", "-w"], env=result, capture_output=True, timeout=600)
    users = os.path.join(result["WINEPREFIX"], "drive_c", "users")
    for user in os.listdir(users):
        for name in os.listdir(os.path.join(users, user)):
            path = os.path.join(users, user, name)
            if os.path.islink(path):
                os.remove(path)
                os.makedirs(path)
    return result


def inside(path, folder):
    """Whether path, with every link followed, lies inside folder."""
    return os.path.realpath(path).startswith(os.path.realpath(folder) + os.sep)


def render_both(args, work):
    """Renders with both renderers into work/linux.wav and work/windows.wav (paths relative to
    the work folder, so that both systems read the same names)."""
    for name in ("linux.wav", "windows.wav"):
        path = os.path.join(work, name)
        if os.path.exists(path):
            os.remove(path)
    a = run([linux_render, *args, "linux.wav"], work)
    b = run(["wine", windows_render, *args, "windows.wav"], work)
    return a, b


def read_samples(path):
    """The samples of a WAV file as floats, interleaved, with the channel count."""
    with open(path, "rb") as f:
        data = f.read()
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate, _, align, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, bits)
        elif cid == b"data":
            tag, channels, bits = fmt
            count = size // (bits // 8)
            if tag == 3 and bits == 32:
                samples = struct.unpack("<%df" % count, body[:count * 4])
            elif tag == 1 and bits == 16:
                samples = [v / 32768.0 for v in struct.unpack("<%dh" % count, body[:count * 2])]
            elif tag == 1 and bits == 24:
                samples = [int.from_bytes(body[i:i + 3], "little", signed=True) / 8388608.0 for i in range(0, count * 3, 3)]
            elif tag == 1 and bits == 32:
                samples = [v / 2147483648.0 for v in struct.unpack("<%di" % count, body[:count * 4])]
            else:
                raise ValueError("unexpected WAV format %s" % (fmt,))
        pos += 8 + size + (size & 1)
    return samples, fmt[1]


def db(x):
    return 20.0 * math.log10(x) if x > 0 else -math.inf


def difference_db(a, b):
    signal = math.sqrt(sum(v * v for v in a) / max(1, len(a)))
    diff = math.sqrt(sum((x - y) ** 2 for x, y in zip(a, b)) / max(1, len(a)))
    if signal == 0.0:
        return -math.inf if diff == 0.0 else math.inf
    return db(diff) - db(signal)


def envelope(samples, channels, rate=48000, window_s=0.05):
    step = int(rate * window_s) * channels
    return [db(math.sqrt(sum(v * v for v in samples[i:i + step]) / step)) for i in range(0, len(samples) - step + 1, step)]


def compare(label, args, work, runaway=False):
    a, b = render_both(args, work)
    if a.returncode != 0 or b.returncode != 0:
        failures.append("%s: exit codes %d (Linux) and %d (Windows): %s %s" % (
            label, a.returncode, b.returncode, a.stderr.decode(errors="replace").strip(), b.stderr.decode(errors="replace").strip()))
        return
    x, cx = read_samples(os.path.join(work, "linux.wav"))
    y, cy = read_samples(os.path.join(work, "windows.wav"))
    if cx != cy or len(x) != len(y):
        failures.append("%s: %d x %d samples on Linux, %d x %d on Windows" % (label, cx, len(x), cy, len(y)))
        return
    d = difference_db(x, y)
    if runaway:
        ex, ey = envelope(x, cx), envelope(y, cy)
        worst = max((abs(p - q) for p, q in zip(ex, ey) if max(p, q) > -60.0), default=0.0)
        line = "%-28s difference %7.1f dB   envelope within %.2f dB (runaway)" % (label, d, worst)
        if worst > ENVELOPE_DB:
            failures.append("%s: level envelopes differ by %.2f dB" % (label, worst))
    else:
        line = "%-28s difference %7.1f dB" % (label, d)
        if not d <= LIMIT_DB:
            failures.append("%s: the renders differ by %.1f dB of the signal" % (label, d))
    if report:
        print(line, flush=True)


def one_line(text):
    return text.decode(errors="replace").replace("\r\n", "\n").strip()


with tempfile.TemporaryDirectory(prefix="tavilon-wincompare-") as scratch:
    work = os.path.join(scratch, "work")
    os.makedirs(work)
    env = make_own_home_and_prefix(scratch)
    try:
        # The list of presets: the same names in the same order.
        a = run([linux_render, "--list-presets"], work)
        b = run(["wine", windows_render, "--list-presets"], work)
        names = one_line(a.stdout).split("\n")
        if a.returncode != 0 or b.returncode != 0 or one_line(b.stdout).split("\n") != names:
            failures.append("--list-presets differs:\n%s\n---\n%s" % (one_line(a.stdout), one_line(b.stdout)))
        if len(names) != 41:
            failures.append("%d factory presets listed" % len(names))

        compare("demo, default settings", [], work)
        for name in names:
            compare("preset " + name, ["--preset", name, "--tail", "2"], work, runaway=name in RUNAWAY)
        for state in STATES:
            shutil.copy(os.path.join(corpus, state), os.path.join(work, state))
            compare("state " + state, ["--state-in", state, "--tail", "2"], work)
        compare("96 kHz, Dub Spiral", ["--rate", "96000", "--preset", "Dub Spiral", "--tail", "1"], work)

        # A user preset is found by name in Documents\ORVEL AUDIO\TapeEcho Presets on Windows, and
        # sounds as the same file given by its path on Linux.
        profile = one_line(run(["wine", "cmd", "/c", "echo %USERPROFILE%"], work).stdout)
        folder = one_line(run(["winepath", "-u", profile + "\\Documents\\ORVEL AUDIO\\TapeEcho Presets"], work).stdout)
        if not inside(folder, env["WINEPREFIX"]):
            failures.append("the Windows documents folder %r is not a folder of this run's Wine prefix" % folder)
        else:
            os.makedirs(folder, exist_ok=True)
            preset = os.path.join(folder, "Wine Check.ovpreset")
            with open(preset, "w") as f:
                f.write('<?xml version="1.0" encoding="UTF-8"?><OrvelPreset product="TapeEcho" version="1">'
                        '<param id="mode" value="6"/><param id="feedback" value="6"/><param id="reverb" value="4"/></OrvelPreset>')
            try:
                a = run([linux_render, "--preset", preset, "--tail", "1", "linux.wav"], work)
                b = run(["wine", windows_render, "--preset", "Wine Check", "--tail", "1", "windows.wav"], work)
                if a.returncode != 0 or b.returncode != 0:
                    failures.append("user preset in %s: exit codes %d (Linux, by path) and %d (Windows, by name): %s" % (
                        folder, a.returncode, b.returncode, one_line(b.stderr)))
                else:
                    x, _ = read_samples(os.path.join(work, "linux.wav"))
                    y, _ = read_samples(os.path.join(work, "windows.wav"))
                    d = difference_db(x, y) if len(x) == len(y) else math.inf
                    if not d <= LIMIT_DB:
                        failures.append("user preset by name on Windows differs from the file on Linux by %.1f dB" % d)
                    elif report:
                        print("%-28s difference %7.1f dB (%s)" % ("user preset by name", d, folder), flush=True)
            finally:
                os.remove(preset)

        bad = [
            ["--bogus"],
            ["--set", "feedback=99"],
            ["--set", "feedback=loud"],
            ["--set", "feedback"],
            ["--set", "nosuch=1"],
            ["--rate", "fast"],
            ["--block", "0"],
            ["--channels", "2:1"],
            ["--preset", "No Such Preset"],
            ["--state-in", "missing.state"],
            ["--state-in"],
            ["missing.wav"],
        ]
        for args in bad:
            a = run([linux_render, *args, "x.wav"], work)
            b = run(["wine", windows_render, *args, "x.wav"], work)
            la, lb = one_line(a.stderr), one_line(b.stderr)
            if a.returncode == 0 or a.returncode != b.returncode or la != lb or "\n" in lb:
                failures.append("bad input %s: Linux %d %r, Windows %d %r" % (args, a.returncode, la, b.returncode, lb))
            if os.path.exists(os.path.join(work, "x.wav")):
                failures.append("bad input %s left an output file" % args)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)

for f in failures:
    print("FAILED:", f)
print("render comparison: %s" % ("%d failure(s)" % len(failures) if failures else "Windows and Linux agree"))
sys.exit(1 if failures else 0)
